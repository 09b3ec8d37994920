import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// Gives a paired device a nickname. A blank name changes nothing.
PopupFrame {
    id: root
    objectName: "renameDeviceDialog"

    required property double deviceId
    required property string currentName
    readonly property alias field: field

    width: Math.min(380, parent ? parent.width - 48 : 380)
    padding: 22

    function save() {
        const name = field.text.trim()
        if (name !== "")
            Devices.renameDevice(deviceId, name)
        close()
    }

    onOpened: field.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 16

        Text {
            text: L10n.deviceNickname
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }

        GlassField {
            id: field
            objectName: "nicknameField"
            Layout.fillWidth: true
            text: root.currentName
            placeholderText: L10n.nickname
            onSubmitted: root.save()
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10

            GhostButton {
                objectName: "renameCancel"
                implicitHeight: 38
                action: Action {
                    text: L10n.cancel
                    onTriggered: root.close()
                }
            }
            PrimaryButton {
                objectName: "renameSave"
                implicitHeight: 38
                action: Action {
                    text: L10n.save
                    onTriggered: root.save()
                }
            }
        }
    }
}
