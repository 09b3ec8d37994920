import QtQuick
import Kivo.Kit
import Kivo.App

// One paired device: whether it is nearby now, its name, its sync switch, rename and unpair. Unpairing asks
// nothing: pairing again is one tap away while the device is nearby.
Rectangle {
    id: root
    objectName: "paired_" + fingerprint

    required property double deviceId
    required property string fingerprint
    required property string name
    required property string displayName
    required property bool online
    required property bool syncEnabled
    required property bool needsPairing

    // The rename button: the panel opens the nickname dialog.
    signal renameRequested()

    implicitHeight: 62
    radius: 10
    color: Theme.withAlpha(Theme.textPrimary, 0.04)
    border.color: Theme.hairline

    OnlineDot {
        id: dot
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        online: root.online
    }

    Column {
        anchors.left: dot.right
        anchors.leftMargin: 14
        anchors.right: actions.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        KitLabel {
            objectName: "pairedName"
            width: parent.width
            text: root.displayName
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Row {
            spacing: 8

            Text {
                objectName: "pairedStatus"
                text: root.online ? L10n.onlineNow : L10n.offline
                color: root.online ? Theme.success : Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
            Text {
                objectName: "pairAgainNote"
                visible: root.needsPairing
                text: L10n.pairAgainToSync
                color: Theme.danger
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        DeviceSyncSwitch {
            objectName: "syncSwitch"
            anchors.verticalCenter: parent.verticalCenter
            checked: root.syncEnabled
            onToggled: Devices.setSyncEnabled(root.deviceId, checked)
        }
        PanelButton {
            objectName: "renameDevice"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "pencil"
            toolTipText: L10n.rename
            onClicked: root.renameRequested()
        }
        PanelButton {
            objectName: "unpairDevice"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "unlink"
            toolTipText: L10n.unpair
            onClicked: Devices.unpair(root.deviceId)
        }
    }
}
