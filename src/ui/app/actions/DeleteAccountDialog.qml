import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// The last question before the account goes. Only the red button answers yes; Escape, a click outside and
// Cancel leave the account alone.
PopupFrame {
    id: root
    objectName: "deleteAccountDialog"

    signal confirmed()

    width: Math.min(400, parent ? parent.width - 48 : 400)
    padding: 22

    contentItem: ColumnLayout {
        spacing: 14

        KitLabel {
            Layout.fillWidth: true
            text: L10n.deleteAccountConfirmTitle
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.bold: true
        }
        KitLabel {
            Layout.fillWidth: true
            text: L10n.deleteAccountConfirmBody
            wrapMode: Text.Wrap
            lineHeight: 1.2
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 10

            GhostButton {
                objectName: "deleteAccountCancel"
                implicitHeight: 38
                action: Action {
                    text: L10n.cancel
                    onTriggered: root.close()
                }
            }
            AbstractButton {
                id: confirm
                objectName: "deleteAccountConfirm"
                implicitHeight: 38
                implicitWidth: implicitContentWidth + 40
                hoverEnabled: true
                text: L10n.deleteAccountConfirmBtn
                onClicked: {
                    root.confirmed()
                    root.close()
                }

                HoverHandler { cursorShape: Qt.PointingHandCursor }

                background: Rectangle {
                    radius: 8
                    color: confirm.pressed ? Qt.darker(Theme.danger, 1.15)
                         : confirm.hovered ? Qt.lighter(Theme.danger, 1.08)
                         : Theme.danger
                }
                contentItem: KitLabel {
                    text: confirm.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.onDanger
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
