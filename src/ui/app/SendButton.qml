import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Kivo.Kit

// The round gradient send button; full size with a soft glow when it can send, smaller and faded when not.
AbstractButton {
    id: control
    objectName: "sendButton"

    implicitWidth: 38
    implicitHeight: 38
    scale: enabled ? 1 : 0.85
    opacity: enabled ? 1 : 0.4

    Behavior on scale { NumberAnimation { duration: 150 } }
    Behavior on opacity { NumberAnimation { duration: 150 } }

    HoverHandler {
        enabled: control.enabled
        cursorShape: Qt.PointingHandCursor
    }

    background: Item {
        RectangularGlow {
            anchors.fill: disc
            visible: control.enabled
            glowRadius: 7
            spread: 0.1
            cornerRadius: disc.radius + glowRadius
            color: Theme.withAlpha(Theme.accent, 0.5)
        }

        Rectangle {
            id: disc
            anchors.fill: parent
            radius: width / 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.accentText }
                GradientStop { position: 1; color: Theme.deepViolet }
            }
        }
    }

    contentItem: Item {
        KitIcon {
            anchors.centerIn: parent
            name: "send"
            size: 18
            color: "white"
        }
    }
}
