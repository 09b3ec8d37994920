import QtQuick
import Kivo.Kit

// A round accent badge with an icon that slowly breathes, for the placeholders of an empty thread or screen.
Rectangle {
    id: root

    property string iconName: "chat"
    property real size: 72

    width: size
    height: size
    radius: size / 2
    color: Theme.withAlpha(Theme.accent, 0.16)
    border.color: Theme.withAlpha(Theme.accent, 0.4)

    KitIcon {
        anchors.centerIn: parent
        name: root.iconName
        size: Math.round(root.size * 0.42)
        color: Theme.accentText
    }

    SequentialAnimation on scale {
        running: root.visible
        loops: Animation.Infinite
        NumberAnimation { from: 1.0; to: 1.05; duration: 2200; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1.05; to: 1.0; duration: 2200; easing.type: Easing.InOutQuad }
    }
}
