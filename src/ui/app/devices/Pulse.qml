import QtQuick
import Kivo.Kit

// A small dot that keeps fading in and out while the panel searches.
Rectangle {
    id: root

    width: 7
    height: 7
    radius: 3.5
    color: Theme.success

    SequentialAnimation on opacity {
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 900; easing.type: Easing.InOutSine }
        NumberAnimation { from: 1; to: 0; duration: 900; easing.type: Easing.InOutSine }
    }
}
