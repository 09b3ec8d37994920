import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// An icon button of the compact layout: a 44 × 44 touch area around a 22-pixel icon. Disabled, it fades to 35 %
// and does not react.
AbstractButton {
    id: control

    property string iconName: ""
    property string toolTipText: ""

    implicitWidth: 44
    implicitHeight: 44
    padding: 11
    hoverEnabled: true
    opacity: enabled ? 1 : 0.35

    background: Rectangle {
        radius: width / 2
        color: control.pressed ? Theme.withAlpha(Theme.textPrimary, 0.14)
             : control.hovered ? Theme.withAlpha(Theme.textPrimary, 0.06)
             : "transparent"
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: KitIcon {
        name: control.iconName
        size: 22
        color: Theme.textSecondary
    }

    KitToolTip {
        text: control.toolTipText
        visible: control.hovered && control.enabled && text !== ""
    }
}
