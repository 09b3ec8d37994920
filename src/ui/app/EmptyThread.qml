import QtQuick
import Kivo.Kit
import Kivo.App

// A selected channel without visible messages (including a search or filter that matches nothing).
Item {
    Column {
        anchors.centerIn: parent
        spacing: 14

        Rectangle {
            id: badge
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.withAlpha(Theme.accent, 0.16)
            border.color: Theme.withAlpha(Theme.accent, 0.4)

            KitIcon {
                anchors.centerIn: parent
                name: "chat"
                size: 30
                color: Theme.accentText
            }

            SequentialAnimation on scale {
                running: badge.visible
                loops: Animation.Infinite
                NumberAnimation { from: 1.0; to: 1.05; duration: 2200; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.05; to: 1.0; duration: 2200; easing.type: Easing.InOutQuad }
            }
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
