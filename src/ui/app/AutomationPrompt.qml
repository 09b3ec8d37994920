import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// Asks whether a script on this computer may use an automation channel. Only a button answers (Escape denies); a
// click beside the dialog does nothing, so access is never granted or refused by accident.
PopupFrame {
    id: root
    objectName: "automationPrompt"
    // Above the first-run guide, which lies over every other popup.
    z: 2

    required property automationRequestInfo request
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
            text: L10n.automationAccess
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }

        KitLabel {
            objectName: "automationPromptText"
            Layout.fillWidth: true
            text: L10n.automationRequest(root.request.source, root.request.channelName)
            wrapMode: Text.Wrap
            lineHeight: 1.2
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 16

            TextLink {
                objectName: "automationDeny"
                text: L10n.deny
                onClicked: root.answer(false)
            }
            PrimaryButton {
                objectName: "automationAllow"
                implicitHeight: 38
                action: Action {
                    text: L10n.allow
                    onTriggered: root.answer(true)
                }
            }
        }
    }
}
