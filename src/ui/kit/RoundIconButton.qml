import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// A circular icon-only button with a tooltip, for toolbars and headers.
AbstractButton {
    id: control

    // Name of a KitIcon shape or a glyph.
    property string iconName: ""
    property string toolTipText: ""

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 8
    implicitWidth: 18 + leftPadding + rightPadding
    implicitHeight: 18 + topPadding + bottomPadding
    opacity: enabled ? 1 : 0.4

    HoverHandler {
        enabled: control.enabled
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: width / 2
        color: control.pressed ? Theme.withAlpha(Theme.textPrimary, 0.14)
             : control.hovered ? Theme.withAlpha(Theme.textPrimary, 0.07)
             : "transparent"
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: KitIcon {
        name: control.iconName
        size: 18
        color: Theme.textSecondary
    }

    KitToolTip {
        text: control.toolTipText
        visible: control.hovered && control.enabled && text !== ""
    }
}
