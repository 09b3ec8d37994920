import QtQuick
import QtQuick.Window
import Kivo.Kit

// The frameless window's own title bar: brand mark and name on a drag area, caption buttons at the right.
Item {
    id: root

    implicitHeight: 44
    implicitWidth: 320

    function toggleMaximized() {
        maximizeButton.trigger()
    }

    Item {
        id: dragArea
        objectName: "dragArea"
        anchors.left: parent.left
        anchors.right: captions.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        // The window manager does the moving, so snapping and multi-monitor moves behave as with a native frame.
        // The move starts only past the drag threshold, so that a double click still reaches this area.
        MouseArea {
            property point pressedAt

            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onPressed: mouse => pressedAt = Qt.point(mouse.x, mouse.y)
            onPositionChanged: mouse => {
                const threshold = Qt.styleHints.startDragDistance
                const w = root.Window.window
                if (pressed && w && (Math.abs(mouse.x - pressedAt.x) > threshold
                                     || Math.abs(mouse.y - pressedAt.y) > threshold))
                    w.startSystemMove()
            }
            onDoubleClicked: root.toggleMaximized()
        }

        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            BrandOrb {
                size: 18
                anchors.verticalCenter: parent.verticalCenter
            }

            KitLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: "Kivo"
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                font.letterSpacing: 0.5
            }
        }
    }

    Row {
        id: captions
        anchors.right: parent.right
        anchors.top: parent.top

        CaptionButton {
            objectName: "minimizeButton"
            captionAction: CaptionButton.Minimize
        }
        CaptionButton {
            id: maximizeButton
            objectName: "maximizeButton"
            captionAction: CaptionButton.Maximize
        }
        CaptionButton {
            objectName: "closeButton"
            captionAction: CaptionButton.Close
        }
    }
}
