import QtQuick
import Qt5Compat.GraphicalEffects
import Kivo.Kit

// The spotlight's explanation: the caption and, under it at the right, the link that skips the whole guide.
Item {
    id: root
    objectName: "captionCard"

    property string text: ""
    property string skipLabel: ""
    // The window is narrow (under 520): a smaller card with rounder corners.
    property bool narrow: false

    signal skipRequested()

    readonly property color panelColor: Theme.over("#EE26222F", "#FF121017")
    readonly property real maxWidth: narrow ? 320 : 340

    implicitWidth: maxWidth
    implicitHeight: column.implicitHeight + 2 * 16

    // A dark drop shadow under a faint accent glow.
    RectangularGlow {
        anchors.fill: card
        anchors.topMargin: 6
        glowRadius: 14
        spread: 0.1
        cornerRadius: card.radius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    RectangularGlow {
        anchors.fill: card
        glowRadius: 10
        cornerRadius: card.radius + glowRadius
        color: Theme.withAlpha(Theme.accent, 0.14)
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: root.narrow ? 18 : 16
        color: root.panelColor
        border.width: 1
        border.color: Theme.withAlpha(Theme.accent, 0.22)
    }

    Column {
        id: column
        x: 18
        y: 16
        width: root.width - 2 * 18
        spacing: 10

        KitLabel {
            objectName: "captionText"
            width: parent.width
            text: root.text
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.4
        }

        Item {
            width: parent.width
            height: skip.implicitHeight

            TextLink {
                id: skip
                objectName: "captionSkip"
                anchors.right: parent.right
                text: root.skipLabel
                font.pixelSize: 13
                contentItem: KitLabel {
                    text: skip.text
                    font: skip.font
                    color: skip.hovered ? Theme.textSecondary : Theme.textMuted
                }
                onClicked: root.skipRequested()
            }
        }
    }
}
