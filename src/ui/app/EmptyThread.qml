import QtQuick
import Kivo.Kit
import Kivo.App

// A selected channel without visible messages (including a search or filter that matches nothing).
Item {
    Column {
        anchors.centerIn: parent
        spacing: 14

        PulsingBadge {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 72
        }

        KitLabel {
            objectName: "emptyThreadText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.sendMessageToStart
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
    }
}
