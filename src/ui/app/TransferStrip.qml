import QtQuick
import Kivo.Kit
import Kivo.App

// A file on its way, under its bubble: how far it has got, how fast it moves, and a way to stop it.
Item {
    id: root

    // 0..1
    property real fraction: 0
    // Bytes a second; 0 until it is known.
    property real speed: 0

    signal stopRequested()

    objectName: "transferStrip"
    implicitWidth: 220
    implicitHeight: Math.max(stop.height, label.height + bar.height + 4)

    Rectangle {
        id: bar
        objectName: "transferBar"
        anchors.left: parent.left
        anchors.right: stop.left
        anchors.rightMargin: 8
        anchors.top: parent.top
        anchors.topMargin: 4
        height: 4
        radius: 2
        color: Theme.withAlpha(Theme.textPrimary, 0.12)

        Rectangle {
            objectName: "transferFill"
            width: parent.width * Math.max(0, Math.min(1, root.fraction))
            height: parent.height
            radius: parent.radius
            color: Theme.accentText
            Behavior on width { NumberAnimation { duration: 90 } }
        }
    }

    KitLabel {
        id: label
        objectName: "transferText"
        anchors.left: parent.left
        anchors.top: bar.bottom
        anchors.topMargin: 4
        text: Math.floor(root.fraction * 100) + "%" + (root.speed > 0 ? " · " + Format.byteRate(root.speed) : "")
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 11
    }

    RoundIconButton {
        id: stop
        objectName: "transferStop"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        iconName: "closeSmall"
        toolTipText: L10n.transferCancel
        onClicked: root.stopRequested()
    }
}
