import QtQuick
import Kivo.Kit
import Kivo.App

// A selected channel without visible messages (a search or filter that matches nothing included).
Item {
    objectName: "compactEmpty"

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12

        PulsingBadge {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 64
        }
        KitLabel {
            objectName: "compactEmptyName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Chat.selectedChannelName
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        KitLabel {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.sendMessageToStart
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
    }
}
