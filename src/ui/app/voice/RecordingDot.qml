import QtQuick
import Kivo.Kit

// The red dot that pulses while a clip records.
Rectangle {
    objectName: "recordingDot"
    width: 10
    height: 10
    radius: 5
    color: Theme.danger

    SequentialAnimation on opacity {
        loops: Animation.Infinite
        NumberAnimation { from: 1; to: 0.25; duration: 600; easing.type: Easing.InOutSine }
        NumberAnimation { from: 0.25; to: 1; duration: 600; easing.type: Easing.InOutSine }
    }
}
