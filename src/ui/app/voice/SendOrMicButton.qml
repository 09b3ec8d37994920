import QtQuick
import Kivo.Kit

// The round button at the composer's right end: it sends when there is something to send and records a voice
// clip while held when there is not. Sliding left while recording arms the cancel, and the button turns into a bin.
Item {
    id: root
    objectName: "sendOrMicButton"

    property bool canSend: false
    property bool recording: false
    property bool cancelArmed: false

    signal sendRequested()
    signal holdHintRequested()
    signal recordStarted()
    // The pointer's horizontal distance from where the press began; negative to the left.
    signal recordDragged(real dx)
    signal recordFinished()

    readonly property string iconName: recording ? (cancelArmed ? "delete" : "mic") : (canSend ? "arrowUp" : "mic")

    width: 40
    height: 40

    Rectangle {
        id: disc
        objectName: "sendOrMicDisc"
        anchors.fill: parent
        radius: width / 2
        scale: root.recording ? 1.15 : 1
        color: Theme.danger
        gradient: root.recording && root.cancelArmed ? null : brand

        Behavior on scale { NumberAnimation { duration: 150 } }

        Gradient {
            id: brand
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.accentText }
            GradientStop { position: 1; color: Theme.deepViolet }
        }

        VoiceGlyph {
            anchors.centerIn: parent
            visible: root.iconName === "arrowUp"
            name: "arrowUp"
            size: 20
            color: "white"
        }

        KitIcon {
            objectName: "sendOrMicIcon"
            anchors.centerIn: parent
            visible: root.iconName !== "arrowUp"
            name: root.iconName === "arrowUp" ? "send" : root.iconName
            size: 20
            color: "white"
        }
    }

    MouseArea {
        id: area
        objectName: "micPressArea"
        anchors.fill: parent
        preventStealing: true
        pressAndHoldInterval: 500
        cursorShape: Qt.PointingHandCursor

        property real pressX: 0
        // The press has lasted long enough to count as holding.
        property bool held: false

        onPressed: mouse => {
            pressX = mouse.x
            held = false
        }
        onClicked: {
            if (root.canSend)
                root.sendRequested()
            else
                root.holdHintRequested()
        }
        onPressAndHold: {
            held = true
            // With text or files waiting, holding does nothing: the button sends.
            if (!root.canSend)
                root.recordStarted()
        }
        onPositionChanged: mouse => {
            if (held && root.recording)
                root.recordDragged(mouse.x - pressX)
        }
        onReleased: {
            if (held && root.recording)
                root.recordFinished()
            held = false
        }
        onCanceled: {
            if (held && root.recording)
                root.recordFinished()
            held = false
        }
    }
}
