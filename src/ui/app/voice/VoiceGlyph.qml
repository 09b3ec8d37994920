import QtQuick
import QtQuick.Shapes

// The few solid glyphs the voice views need beside the kit's line icons: play, pause and the upward send arrow,
// on the kit's 24 × 24 grid.
Item {
    id: root

    // "play", "pause" or "arrowUp".
    property string name: "play"
    property color color: "white"
    property real size: 20

    implicitWidth: size
    implicitHeight: size

    readonly property string pathData: name === "pause" ? "M7 5h3.5v14H7ZM13.5 5H17v14h-3.5Z"
                                     : name === "arrowUp" ? "M12 4.5l6.5 6.5-1.6 1.6-3.8-3.8V19.5h-2.2V8.8"
                                                            + "l-3.8 3.8L5.5 11Z"
                                     : "M8 5.2v13.6a0.8 0.8 0 0 0 1.2 0.7l10.6-6.8a0.8 0.8 0 0 0 0-1.4L9.2 4.5"
                                       + "A0.8 0.8 0 0 0 8 5.2Z"

    Shape {
        width: Math.min(root.width, root.height)
        height: width
        anchors.centerIn: parent
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: -1
            fillColor: root.color
            scale: Qt.size(root.size / 24, root.size / 24)
            PathSvg { path: root.pathData }
        }
    }
}
