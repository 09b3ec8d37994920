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

        WindowDragArea {
            anchors.fill: parent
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
