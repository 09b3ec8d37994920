import QtQuick
import Kivo.Kit
import Kivo.App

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
            text: L10n.selectOrCreateChannel
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        KitLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.channelsKeepApart
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }
}
