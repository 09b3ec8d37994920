import QtQuick
import Kivo.Kit

// Green with a soft glow while the device is nearby, grey otherwise.
Item {
    id: root

    property bool online: false

    implicitWidth: 10
    implicitHeight: 10

    Rectangle {
        anchors.centerIn: parent
        width: 18
        height: 18
        radius: 9
        color: Theme.withAlpha(Theme.success, 0.22)
        visible: root.online
    }
    Rectangle {
        anchors.fill: parent
        radius: 5
        color: root.online ? Theme.success : Theme.textMuted
        opacity: root.online ? 1 : 0.6
    }
}
