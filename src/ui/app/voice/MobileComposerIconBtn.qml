import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// A 44-pixel touch target with a line icon, for the compact composer's leading actions.
AbstractButton {
    id: control

    property string iconName: ""
    property string toolTipText: ""

    implicitWidth: 44
    implicitHeight: 44
    hoverEnabled: true

    background: Rectangle {
        radius: width / 2
        color: control.pressed ? Theme.withAlpha(Theme.textPrimary, 0.14) : "transparent"
    }

    contentItem: Item {
        KitIcon {
            anchors.centerIn: parent
            name: control.iconName
            size: 22
            color: Theme.textSecondary
        }
    }

    KitToolTip {
        text: control.toolTipText
        visible: control.hovered && control.toolTipText !== ""
    }
}
