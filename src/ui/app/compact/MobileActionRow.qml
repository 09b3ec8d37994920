import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// One row of the channel actions sheet: an icon and a 15-pixel label, in the danger colour for what destroys.
AbstractButton {
    id: control

    property string iconName: ""
    property color tone: Theme.textPrimary

    implicitHeight: 52
    leftPadding: 18
    rightPadding: 18

    background: Rectangle {
        color: control.pressed ? Theme.withAlpha(Theme.textPrimary, 0.08) : "transparent"
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: Row {
        spacing: 16

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            size: 20
            color: control.tone
        }
        KitLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            color: control.tone
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
    }
}
