pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// A picture over the whole window: pinch or wheel to zoom, drag to pan, a tap anywhere to close, a long press on the
// picture for the sheet that saves it to the Downloads folder.
PopupFrame {
    id: root
    objectName: "imageViewer"

    required property string path

    readonly property real minimumZoom: 1
    readonly property real maximumZoom: 8
    readonly property alias zoom: picture.scale

    veilOpacity: 0.87
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    closePolicy: Popup.CloseOnEscape
    background: Item {}

    // Scales the picture by `factor` about the point (x, y) of the viewer, which stays where it is on screen.
    function zoomAt(x, y, factor) {
        const from = picture.scale
        const to = Math.max(minimumZoom, Math.min(maximumZoom, from * factor))
        if (to === from)
            return
        // The picture scales about its centre; shift it so the point under the pointer does not move.
        const p = picture.mapFromItem(stage, x, y)
        picture.x += (from - to) * (p.x - picture.width / 2)
        picture.y += (from - to) * (p.y - picture.height / 2)
        picture.scale = to
        if (to === minimumZoom) {
            picture.x = 0
            picture.y = 0
        }
    }

    // Whether the point (x, y) of the viewer lies on the drawn picture rather than the veil around it.
    function isOnPicture(x, y) {
        const p = picture.mapFromItem(stage, x, y)
        return Math.abs(p.x - picture.width / 2) <= picture.paintedWidth / 2
            && Math.abs(p.y - picture.height / 2) <= picture.paintedHeight / 2
    }

    function openSaveSheet() {
        (saveSheet.createObject(stage) as MessageMenu).open()
    }

    // Copies the picture into the Downloads folder and says how that went, unless the viewer has been closed since.
    function saveToGallery() {
        const error = Desktop.saveToDownloads(path)
        if (!opened)
            return
        Notices.show(error === "" ? L10n.imageSaved : L10n.saveFailedBecause(error), 3000)
    }

    contentItem: Item {
        id: stage
        clip: true

        Image {
            id: picture
            objectName: "viewerImage"
            width: stage.width
            height: stage.height
            source: Desktop.urlFromPath(root.path)
            fillMode: Image.PreserveAspectFit
            autoTransform: true
            asynchronous: true
            smooth: true
            mipmap: true
        }

        PinchHandler {
            target: picture
            minimumScale: root.minimumZoom
            maximumScale: root.maximumZoom
            minimumRotation: 0
            maximumRotation: 0
        }

        DragHandler {
            target: picture
        }

        WheelHandler {
            target: null
            onWheel: event => root.zoomAt(event.x, event.y, Math.pow(1.2, event.angleDelta.y / 120))
        }

        TapHandler {
            onTapped: root.close()
            onLongPressed: {
                if (root.isOnPicture(point.position.x, point.position.y))
                    root.openSaveSheet()
            }
        }

        AbstractButton {
            id: closeButton
            objectName: "viewerClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 28
            anchors.rightMargin: 20
            width: 28
            height: 28
            padding: 0
            hoverEnabled: true
            background: Rectangle {
                radius: width / 2
                color: Qt.rgba(1, 1, 1, closeButton.hovered ? 0.12 : 0)
                Behavior on color { ColorAnimation { duration: 120 } }
            }
            contentItem: KitIcon {
                name: "close"
                size: 28
                color: "white"
            }
            onClicked: root.close()
        }
    }

    Component {
        id: saveSheet

        MessageMenu {
            objectName: "imageSaveSheet"
            cornerRadius: 20
            rows: [{ key: "saveToGallery", icon: "download", text: L10n.saveToGallery }]
            onChosen: {
                close()
                root.saveToGallery()
            }
        }
    }
}
