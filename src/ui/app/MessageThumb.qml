import QtQuick
import Qt5Compat.GraphicalEffects
import Kivo.App

// A picture in a bubble: 160 × 160, cropped to cover, decoded off the interface thread at 320 pixels wide. A file
// that cannot be decoded, or has gone, collapses to nothing.
Item {
    id: root

    property string path: ""
    readonly property bool shown: path !== "" && image.status !== Image.Error

    objectName: "thumb"
    visible: shown
    width: shown ? 160 : 0
    height: shown ? 160 : 0

    Image {
        id: image
        anchors.fill: parent
        source: root.path !== "" ? Desktop.urlFromPath(root.path) : ""
        sourceSize.width: 320
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: false
        // The software renderer has no shader effects; it shows the picture with square corners.
        visible: root.squareCorners
    }

    readonly property bool squareCorners: GraphicsInfo.api === GraphicsInfo.Software

    OpacityMask {
        anchors.fill: parent
        visible: !root.squareCorners && image.status === Image.Ready
        source: image
        maskSource: Rectangle {
            width: root.width
            height: root.height
            radius: 8
        }
    }
}
