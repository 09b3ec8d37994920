import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// Asks whether another device may pair with this one. Only a button answers (Escape declines); a click beside
// the dialog does nothing, so a request is never answered by accident.
PopupFrame {
    id: root
    objectName: "pairingPrompt"
    // Above the first-run guide, which lies over every other popup.
    z: 2

    required property pairRequest request
    property bool allowed: false

    // Once, when the prompt has closed: true for Allow.
    signal answered(bool allowed)

    function answer(allow) {
        allowed = allow
        close()
    }

    width: Math.min(420, parent ? parent.width - 48 : 420)
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onClosed: answered(allowed)

    contentItem: ColumnLayout {
        spacing: 14

        Text {
            Layout.fillWidth: true
            text: L10n.pairingRequest
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }

        KitLabel {
            objectName: "pairingPromptText"
            Layout.fillWidth: true
            text: L10n.pairingRequestFrom(root.request.name)
            wrapMode: Text.Wrap
            lineHeight: 1.2
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            implicitHeight: codeColumn.implicitHeight + 28
            radius: 10
            color: Theme.fieldFill
            border.color: Theme.hairline

            Column {
                id: codeColumn
                anchors.centerIn: parent
                width: parent.width - 28
                spacing: 6

                KitLabel {
                    objectName: "pairingCode"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.request.verificationCode
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 32
                    font.weight: Font.DemiBold
                    font.letterSpacing: 2
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.checkSameCode
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 10

            GhostButton {
                objectName: "pairingDecline"
                implicitHeight: 38
                action: Action {
                    text: L10n.decline
                    onTriggered: root.answer(false)
                }
            }
            PrimaryButton {
                objectName: "pairingAllow"
                implicitHeight: 38
                action: Action {
                    text: L10n.allow
                    onTriggered: root.answer(true)
                }
            }
        }
    }
}
