import QtQuick
import Kivo.Kit

// A day's label between two thin lines.
Item {
    id: root

    required property string dayKey
    required property string dayLabel

    objectName: "day_" + dayKey
    implicitHeight: label.implicitHeight + 24

    Rectangle {
        anchors.left: parent.left
        anchors.right: label.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.divider
    }

    KitLabel {
        id: label
        anchors.centerIn: parent
        text: root.dayLabel
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.Medium
    }

    Rectangle {
        anchors.left: label.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.divider
    }
}
