import QtQuick
import QtQuick.Templates as T
import Kivo.Kit
import Kivo.App

// Shows the current notice at the bottom centre of the window, above any open dialog or viewer.
Item {
    id: root

    property string text: ""
    readonly property bool showing: bubble.opacity > 0 && text !== ""

    parent: T.Overlay.overlay
    anchors.fill: parent
    z: 1000

    Connections {
        target: Notices
        function onRequested(text, durationMs) {
            root.text = text
            bubble.opacity = 1
            hideTimer.interval = durationMs
            hideTimer.restart()
        }
        function onWithdrawn(text) {
            if (text === root.text)
                bubble.opacity = 0
        }
    }

    Timer {
        id: hideTimer
        onTriggered: bubble.opacity = 0
    }

    Rectangle {
        id: bubble
        objectName: "notice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        width: Math.min(label.implicitWidth + 32, root.width - 48)
        height: label.implicitHeight + 20
        radius: 10
        color: Theme.surface
        border.color: Theme.hairline
        opacity: 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 160 }
        }

        KitLabel {
            id: label
            objectName: "noticeText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, root.width - 80)
            text: root.text
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }
}
