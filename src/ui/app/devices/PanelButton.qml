import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// The panel's small round icon button (close, search again, save the name, rename, unpair): an 18-pixel icon on
// a circle that shows under the pointer, with an optional tooltip.
AbstractButton {
    id: control

    property string iconName: ""
    property string toolTipText: ""
    property color iconColor: Theme.textSecondary

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 7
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

    contentItem: PanelIcon {
        name: control.iconName
        size: 18
        color: control.iconColor
    }

    KitToolTip {
        text: control.toolTipText
        visible: control.hovered && control.enabled && text !== ""
    }
}
