import QtQuick
import Kivo.Kit

// No channel is selected.
Item {
    Column {
        anchors.centerIn: parent
        spacing: 8

        KitIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "forum"
            size: 40
            color: Theme.textMuted
        }
        KitLabel {
            objectName: "noChannelTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Select or create a channel"
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        KitLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Channels keep different kinds of transfers apart."
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }
}
