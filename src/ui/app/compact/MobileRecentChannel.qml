import QtQuick
import Kivo.Kit

// One channel in the drawer: its initial in a circle, its name and, when scripts may read it, a robot mark. A tap
// opens it, a long press its actions.
Rectangle {
    id: root

    required property double channelId
    required property string name
    required property string initial
    required property bool publicApi
    required property bool selected

    signal tapped()
    signal longPressed()

    objectName: "drawerChannel_" + name
    implicitHeight: 48
    radius: 12
    color: selected ? Theme.withAlpha(Theme.accent, 0.14) : "transparent"
    border.width: 1
    border.color: selected ? Theme.withAlpha(Theme.accent, 0.35) : "transparent"

    Behavior on color { ColorAnimation { duration: 140 } }
    Behavior on border.color { ColorAnimation { duration: 140 } }

    TapHandler {
        onTapped: root.tapped()
        onLongPressed: root.longPressed()
    }

    Rectangle {
        id: circle
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        radius: 16
        color: Theme.withAlpha(Theme.accent, 0.22)

        KitLabel {
            objectName: "channelInitial"
            anchors.centerIn: parent
            text: root.initial
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }

    KitLabel {
        anchors.left: circle.right
        anchors.leftMargin: 12
        anchors.right: robot.visible ? robot.left : parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: root.name
        elide: Text.ElideRight
        maximumLineCount: 1
        color: root.selected ? Theme.textPrimary : Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 15
        font.weight: root.selected ? Font.DemiBold : Font.Medium
    }

    KitIcon {
        id: robot
        objectName: "automationMark"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: root.publicApi
        name: "robot"
        size: 15
        color: Theme.accentText
    }
}
