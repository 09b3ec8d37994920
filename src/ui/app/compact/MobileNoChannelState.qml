import QtQuick
import Kivo.Kit
import Kivo.App

// No channel is selected: the way to one is the menu.
Item {
    objectName: "compactNoChannel"

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12

        PulsingBadge {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 72
            iconName: "chat"
        }
        KitLabel {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.openAChat
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        KitLabel {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.tapMenuHint
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }
}
