import QtQuick
import QtQuick.Shapes
import Kivo.Kit

// The kit's icons, plus the few only the devices panel draws (kinds of device, send a file, rename, unpair, search
// again), made the way the kit makes them: SVG path data on a 24 × 24 grid, stroked with round caps.
Item {
    id: root

    property string name: ""
    property color color: Theme.iconColor
    property real size: Theme.iconSize

    readonly property var own: ({
        phone: { stroke: "M8.4 2.8H15.6a1.8 1.8 0 0 1 1.8 1.8V19.4a1.8 1.8 0 0 1-1.8 1.8H8.4a1.8 1.8 0 0 1-1.8-1.8V4.6"
                         + "A1.8 1.8 0 0 1 8.4 2.8ZM10.6 18H13.4", fill: "" },
        desktop: { stroke: "M4.6 4.2H19.4a1.6 1.6 0 0 1 1.6 1.6V14.8a1.6 1.6 0 0 1-1.6 1.6H4.6A1.6 1.6 0 0 1 3 14.8V5.8"
                           + "A1.6 1.6 0 0 1 4.6 4.2ZM12 16.4V19.8M8 19.8H16", fill: "" },
        globe: { stroke: "M2.8 12a9.2 9.2 0 1 0 18.4 0a9.2 9.2 0 1 0-18.4 0ZM2.8 12H21.2M12 2.8a13 13 0 0 1 0 18.4"
                         + "M12 2.8a13 13 0 0 0 0 18.4", fill: "" },
        server: { stroke: "M5 3.6H19a1.5 1.5 0 0 1 1.5 1.5V9.4a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5V5.1"
                          + "A1.5 1.5 0 0 1 5 3.6ZM5 13.1H19a1.5 1.5 0 0 1 1.5 1.5V18.9a1.5 1.5 0 0 1-1.5 1.5H5"
                          + "a1.5 1.5 0 0 1-1.5-1.5V14.6A1.5 1.5 0 0 1 5 13.1Z",
                  fill: "M6.3 7.25a1.1 1.1 0 1 0 2.2 0a1.1 1.1 0 1 0-2.2 0ZM6.3 16.75a1.1 1.1 0 1 0 2.2 0"
                        + "a1.1 1.1 0 1 0-2.2 0Z" },
        terminal: { stroke: "M4.6 4H19.4a1.6 1.6 0 0 1 1.6 1.6V18.4a1.6 1.6 0 0 1-1.6 1.6H4.6A1.6 1.6 0 0 1 3 18.4V5.6"
                            + "A1.6 1.6 0 0 1 4.6 4ZM7.2 9.2l2.8 2.8-2.8 2.8M12.4 15H16.8", fill: "" },
        pencil: { stroke: "M4.2 19.8l1-4.3L15.5 5.2a2 2 0 0 1 2.8 0l.5.5a2 2 0 0 1 0 2.8L8.5 18.8ZM13.7 7l3.3 3.3",
                  fill: "" },
        unlink: { stroke: "M10.2 7.6L11.7 6.1a3.6 3.6 0 0 1 5.1 5.1L15.3 12.7M13.8 16.4L12.3 17.9a3.6 3.6 0 0 1-5.1-5.1"
                          + "L8.7 11.3M4.4 4.4L19.6 19.6", fill: "" },
        refresh: { stroke: "M19.4 12.6a7.5 7.5 0 1 1-2.3-6.1M19.4 4.2V8.6H15", fill: "" },
        chevronDown: { stroke: "M6 9.5l6 6 6-6", fill: "" },
        sendFile: { stroke: "M13.6 3H7a2 2 0 0 0-2 2V19a2 2 0 0 0 2 2H17a2 2 0 0 0 2-2V8.4ZM13.6 3V8.4H19M12 17.6V11.6"
                            + "M9.4 14.2L12 11.6l2.6 2.6", fill: "" }
    })
    readonly property var glyph: own[name] ?? null

    implicitWidth: size
    implicitHeight: size

    KitIcon {
        anchors.fill: parent
        visible: root.glyph === null
        name: root.glyph === null ? root.name : ""
        size: root.size
        color: root.color
    }

    Shape {
        id: shape
        width: Math.min(root.width, root.height)
        height: width
        anchors.centerIn: parent
        visible: root.glyph !== null
        // As in the kit: a small multisampled layer gives GPU-drawn shapes their edge antialiasing.
        layer.enabled: visible && GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        layer.smooth: true

        readonly property size scaleToSize: Qt.size(width / 24, width / 24)

        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.8 * shape.width / 24
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            scale: shape.scaleToSize
            PathSvg { path: root.glyph !== null ? root.glyph.stroke : "" }
        }

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: -1
            fillColor: root.color
            scale: shape.scaleToSize
            PathSvg { path: root.glyph !== null ? root.glyph.fill : "" }
        }
    }
}
