import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// An entry at the foot of the drawer: an icon and a label, 48 pixels high.
AbstractButton {
    id: control

    property string iconName: ""

    implicitHeight: 48
    leftPadding: 14
    rightPadding: 14

    background: Rectangle {
        radius: 10
        color: control.pressed ? Theme.withAlpha(Theme.textPrimary, 0.08) : "transparent"
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: Row {
        spacing: 14

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            size: 20
            color: Theme.textSecondary
        }
        KitLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
    }
}
