import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Kivo.Kit

// The call to action: brand gradient, white label, accent glow. Without an action (an Action object) or while
// busy it is disabled; busy shows a progress ring in place of the label.
AbstractButton {
    id: control

    property bool busy: false
    // Name of a KitIcon shape or a glyph, shown before the label.
    property string iconName: ""
    property bool fullWidth: false

    readonly property real naturalWidth: contentItem.implicitWidth + leftPadding + rightPadding

    enabled: action !== null && !busy
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: 44
    implicitWidth: fullWidth && parent ? parent.width : naturalWidth
    Layout.fillWidth: fullWidth
    leftPadding: 24
    rightPadding: 24
    opacity: enabled ? 1 : 0.55
    scale: enabled && hovered ? 1.02 : 1
    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold

    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }

    HoverHandler {
        enabled: control.enabled
        cursorShape: Qt.PointingHandCursor
    }

    background: Item {
        implicitHeight: 44

        // A glow reaches about half of its blur radius past the edge: blur 14 (20 hovered), pulled in by 2.
        RectangularGlow {
            objectName: "glow"
            anchors.fill: fillRect
            anchors.margins: 2
            visible: control.enabled
            glowRadius: control.hovered ? 10 : 7
            cornerRadius: fillRect.radius + glowRadius
            color: Theme.withAlpha(Theme.accent, control.hovered ? 0.55 : 0.40)
            Behavior on glowRadius { NumberAnimation { duration: 120 } }
        }

        Rectangle {
            id: fillRect
            anchors.fill: parent
            radius: 8
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.brandStart }
                GradientStop { position: 1; color: Theme.brandEnd }
            }
        }
    }

    contentItem: Item {
        implicitWidth: control.busy ? ring.implicitWidth : row.implicitWidth
        implicitHeight: Math.max(row.implicitHeight, ring.implicitHeight)

        Row {
            id: row
            objectName: "content"
            anchors.centerIn: parent
            spacing: 8
            visible: !control.busy

            KitIcon {
                visible: control.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: control.iconName
                size: 17
                color: Theme.onAccent
            }

            KitLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: Theme.onAccent
                elide: Text.ElideRight
            }
        }

        ProgressRing {
            id: ring
            objectName: "busyRing"
            anchors.centerIn: parent
            visible: control.busy
            size: 18
            color: Theme.onAccent
        }
    }
}
