import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// Asks before a channel and its messages go. Only the delete button deletes; Escape, a click outside and Cancel
// leave the channel alone.
PopupFrame {
    id: root
    objectName: "deleteChannelDialog"

    property double channelId: -1
    property string channelName: ""

    width: Math.min(380, parent ? parent.width - 48 : 380)
    padding: 22

    contentItem: ColumnLayout {
        spacing: 14

        KitLabel {
            Layout.fillWidth: true
            text: L10n.deleteChannelLabel
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.bold: true
        }

        KitLabel {
            objectName: "deleteChannelText"
            Layout.fillWidth: true
            text: L10n.deleteChannelConfirm(root.channelName)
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
                objectName: "deleteCancel"
                implicitHeight: 38
                action: Action {
                    text: L10n.cancel
                    onTriggered: root.close()
                }
            }

            AbstractButton {
                id: confirm
                objectName: "deleteConfirm"
                implicitHeight: 38
                implicitWidth: implicitContentWidth + 40
                hoverEnabled: true
                text: L10n.delete
                onClicked: {
                    Chat.deleteChannel(root.channelId)
                    root.close()
                }

                HoverHandler { cursorShape: Qt.PointingHandCursor }

                background: Rectangle {
                    radius: 8
                    color: confirm.pressed ? Qt.darker(Theme.danger, 1.15)
                         : confirm.hovered ? Qt.lighter(Theme.danger, 1.08)
                         : Theme.danger
                    Behavior on color { ColorAnimation { duration: 120 } }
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
