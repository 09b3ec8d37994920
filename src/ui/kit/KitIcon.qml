import QtQuick
import QtQuick.Shapes
import Kivo.Kit

// The kit's line icons: SVG path data on a 24 × 24 grid, scaled to `size`. Shapes are turned into geometry once
// and then drawn by the scene graph, so an icon in every row of a long list costs no painting per frame.
Item {
    id: root

    property string name: ""
    property color color: Theme.iconColor
    property real size: Theme.iconSize

    // Every name this item draws, for pickers and the gallery.
    readonly property var names: [
        "minimize", "maximize", "restore", "close", "closeSmall", "error", "info",
        "plus", "check", "chevronRight", "more", "menu", "menuOpen", "search", "send",
        "chat", "forum", "star", "starOutline", "devices", "settings", "robot",
        "calendar", "sync", "syncOff", "update", "download", "link", "attach",
        "file", "document", "note", "image", "mic", "copy", "save", "delete",
        "key", "review", "checkbox", "checkboxChecked", "grid", "flame",
        "phone", "lock", "warning", "campaign", "folder", "person", "tune", "archive", "clock",
    ]
    readonly property var glyph: paths(name)
    readonly property bool knownName: glyph !== null

    implicitWidth: size
    implicitHeight: size

    // Strokes are drawn with round caps and joins in `color`; `fill` holds the solid parts (dots, the filled star).
    function paths(iconName) {
        switch (iconName) {
        case "minimize":
            return { stroke: "M5.3 12H18.7", fill: "" }
        case "maximize":
            return { stroke: "M5.8 5.8H18.2V18.2H5.8Z", fill: "" }
        case "restore":
            return { stroke: "M5.8 9.2H14.9V18.2H5.8ZM8.6 5.8H18.2V15.4", fill: "" }
        case "close":
            return { stroke: "M5.3 5.3L18.7 18.7M18.7 5.3L5.3 18.7", fill: "" }
        case "closeSmall":
            return { stroke: "M2.8 12a9.2 9.2 0 1 0 18.4 0a9.2 9.2 0 1 0-18.4 0ZM9.2 9.2l5.6 5.6M14.8 9.2l-5.6 5.6",
                     fill: "" }
        case "error":
            return { stroke: "M1.7 12a10.3 10.3 0 1 0 20.6 0a10.3 10.3 0 1 0-20.6 0ZM12 6.7V13.4",
                     fill: "M10.6 17a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 1 0-2.8 0Z" }
        case "info":
            return { stroke: "M1.7 12a10.3 10.3 0 1 0 20.6 0a10.3 10.3 0 1 0-20.6 0ZM12 10.8V17.3",
                     fill: "M10.6 7.2a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 1 0-2.8 0Z" }
        case "plus":
            return { stroke: "M12 5V19M5 12H19", fill: "" }
        case "check":
            return { stroke: "M5 12.5l4.5 4.5L19 7.5", fill: "" }
        case "clock":
            return { stroke: "M2.5 12a9.5 9.5 0 1 0 19 0a9.5 9.5 0 1 0-19 0ZM12 6.8V12l3.6 2.2", fill: "" }
        case "chevronRight":
            return { stroke: "M9.5 6l6 6-6 6", fill: "" }
        case "more":
            return { stroke: "",
                     fill: "M10.2 5.5a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0-3.6 0Z"
                         + "M10.2 12a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0-3.6 0Z"
                         + "M10.2 18.5a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0-3.6 0Z" }
        case "menu":
            return { stroke: "M4 7H20M4 12H20M4 17H20", fill: "" }
        case "menuOpen":
            return { stroke: "M3.5 7H15.5M3.5 12H12.5M3.5 17H15.5M20.5 8.5L17 12l3.5 3.5", fill: "" }
        case "search":
            return { stroke: "M4.5 10.5a6 6 0 1 0 12 0a6 6 0 1 0-12 0ZM15 15l5 5", fill: "" }
        case "send":
            return { stroke: "M12 19.5V4.5M6 10.5l6-6 6 6", fill: "" }
        case "chat":
            return { stroke: "M11 16.5H17.5a3 3 0 0 0 3-3V7.5a3 3 0 0 0-3-3H6.5a3 3 0 0 0-3 3v6a3 3 0 0 0 3 3H7V20.5Z",
                     fill: "" }
        case "forum":
            return { stroke: "M9 17.5h4a2.5 2.5 0 0 0 2.5-2.5v-4a2.5 2.5 0 0 0-2.5-2.5H5a2.5 2.5 0 0 0-2.5 2.5v4"
                           + "a2.5 2.5 0 0 0 2.5 2.5h0.5V21Z"
                           + "M8.5 8.5V6a2.5 2.5 0 0 1 2.5-2.5h8a2.5 2.5 0 0 1 2.5 2.5v4a2.5 2.5 0 0 1-2.5 2.5"
                           + "h-0.5v3l-3-3",
                     fill: "" }
        case "star":
        case "starOutline": {
            const star = "M12 3.4L14.41 9.28L20.75 9.76L15.9 13.87L17.41 20.04L12 16.7L6.59 20.04L8.1 13.87"
                       + "L3.25 9.76L9.59 9.28Z"
            return { stroke: star, fill: iconName === "star" ? star : "" }
        }
        case "devices":
            return { stroke: "M4 5H12a1.5 1.5 0 0 1 1.5 1.5V14H2.5V6.5A1.5 1.5 0 0 1 4 5ZM1 17.5H14.5"
                           + "M18.5 9h2a1.5 1.5 0 0 1 1.5 1.5v8a1.5 1.5 0 0 1-1.5 1.5h-2a1.5 1.5 0 0 1-1.5-1.5v-8"
                           + "A1.5 1.5 0 0 1 18.5 9Z",
                     fill: "" }
        case "settings":
            return { stroke: "M10.26 5.01L10.42 2.53A9.6 9.6 0 0 1 13.58 2.53L13.74 5.01A7.2 7.2 0 0 1 15.71 5.83"
                           + "L17.57 4.18A9.6 9.6 0 0 1 19.82 6.43L18.17 8.29A7.2 7.2 0 0 1 18.99 10.26"
                           + "L21.47 10.42A9.6 9.6 0 0 1 21.47 13.58L18.99 13.74A7.2 7.2 0 0 1 18.17 15.71"
                           + "L19.82 17.57A9.6 9.6 0 0 1 17.57 19.82L15.71 18.17A7.2 7.2 0 0 1 13.74 18.99"
                           + "L13.58 21.47A9.6 9.6 0 0 1 10.42 21.47L10.26 18.99A7.2 7.2 0 0 1 8.29 18.17"
                           + "L6.43 19.82A9.6 9.6 0 0 1 4.18 17.57L5.83 15.71A7.2 7.2 0 0 1 5.01 13.74"
                           + "L2.53 13.58A9.6 9.6 0 0 1 2.53 10.42L5.01 10.26A7.2 7.2 0 0 1 5.83 8.29"
                           + "L4.18 6.43A9.6 9.6 0 0 1 6.43 4.18L8.29 5.83A7.2 7.2 0 0 1 10.26 5.01Z"
                           + "M9 12a3 3 0 1 0 6 0a3 3 0 1 0-6 0Z",
                     fill: "" }
        case "robot":
            return { stroke: "M7.5 8H16.5a3 3 0 0 1 3 3v5.5a3 3 0 0 1-3 3H7.5a3 3 0 0 1-3-3V11a3 3 0 0 1 3-3Z"
                           + "M12 8V5M2 12.5v3M22 12.5v3M10 16.5h4",
                     fill: "M10.7 3.6a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0-2.6 0Z"
                         + "M7.7 12.7a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0-2.6 0Z"
                         + "M13.7 12.7a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0-2.6 0Z" }
        case "calendar":
            return { stroke: "M6 5H18a2.5 2.5 0 0 1 2.5 2.5V18a2.5 2.5 0 0 1-2.5 2.5H6A2.5 2.5 0 0 1 3.5 18V7.5"
                           + "A2.5 2.5 0 0 1 6 5ZM3.5 10H20.5M8 3V7M16 3V7",
                     fill: "" }
        case "sync":
        case "syncOff": {
            const arrows = "M5.2 8.83A7.5 7.5 0 0 1 18.8 8.83M19.93 5.73L18.8 8.83L15.7 7.7"
                         + "M18.8 15.17A7.5 7.5 0 0 1 5.2 15.17M4.07 18.27L5.2 15.17L8.3 16.3"
            return { stroke: iconName === "sync" ? arrows : arrows + "M3.5 3.5L20.5 20.5", fill: "" }
        }
        case "update":
            return { stroke: "M16.25 4.64A8.5 8.5 0 1 1 7.12 5.04M3.78 4.45L7.12 5.04L6.53 8.39"
                           + "M12 7.5V15.5M8.8 12.3l3.2 3.2 3.2-3.2",
                     fill: "" }
        case "download":
            return { stroke: "M12 3.5V14.5M7.5 10l4.5 4.5 4.5-4.5M4 15.5V18a2 2 0 0 0 2 2H18a2 2 0 0 0 2-2V15.5",
                     fill: "" }
        case "link":
            return { stroke: "M10 7.5H7.5a4.5 4.5 0 0 0 0 9H10M14 7.5h2.5a4.5 4.5 0 0 1 0 9H14M8.5 12h7", fill: "" }
        case "attach":
            return { stroke: "M18.28 10.74L12.17 18.02A4 4 0 0 1 6.04 12.88L12.79 4.83A2.5 2.5 0 0 1 16.62 8.05"
                           + "L10.52 15.32A1 1 0 0 1 8.98 14.04L13.81 8.29",
                     fill: "" }
        case "file":
            return { stroke: "M14 3H7a2 2 0 0 0-2 2V19a2 2 0 0 0 2 2H17a2 2 0 0 0 2-2V8ZM14 3V8H19", fill: "" }
        case "document":
            return { stroke: "M7 3H17a2 2 0 0 1 2 2V19a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2Z"
                           + "M8.5 8H15.5M8.5 12H15.5M8.5 16H12.5",
                     fill: "" }
        case "note":
            return { stroke: "M6.5 4.5H17.5a2 2 0 0 1 2 2V14l-5.5 5.5H6.5a2 2 0 0 1-2-2V6.5a2 2 0 0 1 2-2Z"
                           + "M19.5 14H15.5a1.5 1.5 0 0 0-1.5 1.5v4M8 9H16M8 12.5H12.5",
                     fill: "" }
        case "image":
            return { stroke: "M6 4.5H18a2.5 2.5 0 0 1 2.5 2.5V17a2.5 2.5 0 0 1-2.5 2.5H6A2.5 2.5 0 0 1 3.5 17V7"
                           + "A2.5 2.5 0 0 1 6 4.5ZM3.5 16.5l5-5 7.5 7.5M13.5 15l2.5-2.5 4.5 4.5"
                           + "M7.2 9a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0-3.6 0Z",
                     fill: "" }
        case "mic":
            return { stroke: "M9 6a3 3 0 0 1 6 0v5a3 3 0 0 1-6 0ZM5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21H15.5",
                     fill: "" }
        case "copy":
            return { stroke: "M15.5 8.5V5.5a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3"
                           + "M10.5 8.5H18a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H10.5a2 2 0 0 1-2-2v-8a2 2 0 0 1 2-2Z",
                     fill: "" }
        case "save":
            return { stroke: "M5.5 3.5H16L20.5 8V18.5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2Z"
                           + "M8 3.5V8H15V3.5M7.5 20.5V15a1 1 0 0 1 1-1h7a1 1 0 0 1 1 1v5.5",
                     fill: "" }
        case "delete":
            return { stroke: "M4 6.5H20M9.5 6.5V4.5a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2"
                           + "M6 6.5l0.9 12.2a2 2 0 0 0 2 1.8h6.2a2 2 0 0 0 2-1.8L18 6.5M10 10.5v6M14 10.5v6",
                     fill: "" }
        case "key":
            return { stroke: "M3.5 16.5a4 4 0 1 0 8 0a4 4 0 1 0-8 0ZM10.33 13.67L20 4M17.5 6.5L20 9M15 9l2 2", fill: "" }
        case "folder":
            return { stroke: "M3.5 7.5a2 2 0 0 1 2-2h3.8l2 2h7.2a2 2 0 0 1 2 2v7.5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2Z",
                     fill: "" }
        case "person":
            return { stroke: "M8 7.5a4 4 0 1 0 8 0a4 4 0 1 0-8 0ZM4.5 20.5c0.6-3.9 3.7-6.5 7.5-6.5s6.9 2.6 7.5 6.5",
                     fill: "" }
        case "tune":
            return { stroke: "M4 6.5H10M15 6.5H20M4 12H6.5M11.5 12H20M4 17.5H12.5M17.5 17.5H20"
                           + "M10 6.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0-5 0Z"
                           + "M6.5 12a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0-5 0Z"
                           + "M12.5 17.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0-5 0Z",
                     fill: "" }
        case "archive":
            return { stroke: "M4.5 4H19.5a1 1 0 0 1 1 1V8.5H3.5V5a1 1 0 0 1 1-1ZM5 8.5V18.5a1.5 1.5 0 0 0 1.5 1.5H17.5"
                           + "a1.5 1.5 0 0 0 1.5-1.5V8.5M10 12.5H14",
                     fill: "" }
        case "phone":
            return { stroke: "M9.5 2.5H14.5a2.5 2.5 0 0 1 2.5 2.5V19a2.5 2.5 0 0 1-2.5 2.5H9.5A2.5 2.5 0 0 1 7 19V5"
                           + "a2.5 2.5 0 0 1 2.5-2.5ZM10.5 18.5H13.5",
                     fill: "" }
        case "lock":
            return { stroke: "M7 10.5H17a2 2 0 0 1 2 2V19a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V12.5a2 2 0 0 1 2-2Z"
                           + "M8 10.5V7.5a4 4 0 0 1 8 0V10.5",
                     fill: "M10.7 15.7a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0-2.6 0Z" }
        case "warning":
            return { stroke: "M12 3.8L21.2 19.8H2.8ZM12 9.8V14",
                     fill: "M10.85 16.9a1.15 1.15 0 1 0 2.3 0a1.15 1.15 0 1 0-2.3 0Z" }
        case "campaign":
            return { stroke: "M3.5 10v4a1 1 0 0 0 1 1h3l7 4.5V4.5l-7 4.5h-3a1 1 0 0 0-1 1ZM7.5 15l1.5 5"
                           + "M18 9.5a3.5 3.5 0 0 1 0 5M20.5 7a7.5 7.5 0 0 1 0 10",
                     fill: "" }
        case "review":
            return { stroke: "M2.5 12C5 7.5 8.5 5.5 12 5.5s7 2 9.5 6.5c-2.5 4.5-6 6.5-9.5 6.5s-7-2-9.5-6.5Z"
                           + "M9 12a3 3 0 1 0 6 0a3 3 0 1 0-6 0Z",
                     fill: "" }
        case "checkbox":
        case "checkboxChecked": {
            const box = "M7 4H17a3 3 0 0 1 3 3V17a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3V7a3 3 0 0 1 3-3Z"
            return { stroke: iconName === "checkbox" ? box : box + "M8 12.2l2.8 2.8 5.2-5.6", fill: "" }
        }
        case "grid":
            return { stroke: "M5.5 4H9a1.5 1.5 0 0 1 1.5 1.5V9A1.5 1.5 0 0 1 9 10.5H5.5A1.5 1.5 0 0 1 4 9V5.5"
                           + "A1.5 1.5 0 0 1 5.5 4Z"
                           + "M15 4h3.5A1.5 1.5 0 0 1 20 5.5V9a1.5 1.5 0 0 1-1.5 1.5H15A1.5 1.5 0 0 1 13.5 9V5.5"
                           + "A1.5 1.5 0 0 1 15 4Z"
                           + "M5.5 13.5H9a1.5 1.5 0 0 1 1.5 1.5v3.5A1.5 1.5 0 0 1 9 20H5.5A1.5 1.5 0 0 1 4 18.5V15"
                           + "a1.5 1.5 0 0 1 1.5-1.5Z"
                           + "M15 13.5h3.5A1.5 1.5 0 0 1 20 15v3.5a1.5 1.5 0 0 1-1.5 1.5H15a1.5 1.5 0 0 1-1.5-1.5V15"
                           + "a1.5 1.5 0 0 1 1.5-1.5Z",
                     fill: "" }
        case "flame":
            return { stroke: "M12 21c-3.9 0-6.5-2.7-6.5-6.3 0-3.2 2-5.3 3.5-7 0.3 2 1.3 3.2 2.5 3.8"
                           + "C11.3 7.8 12.3 5 14.8 3c0 3.3 3.7 5.8 3.7 11.7 0 3.6-2.6 6.3-6.5 6.3Z",
                     fill: "" }
        }
        return null
    }

    // One warning per unknown name that is set, not one per binding evaluation.
    QtObject {
        id: internal
        property bool completed: false

        // Looks the name up itself: in a change handler, knownName may not have followed the new name yet.
        function warnIfUnknown() {
            if (root.name !== "" && root.paths(root.name) === null)
                console.warn(`KitIcon: no icon named "${root.name}"`)
        }
    }

    Component.onCompleted: {
        internal.completed = true
        internal.warnIfUnknown()
    }
    onNameChanged: {
        if (internal.completed)
            internal.warnIfUnknown()
    }

    Shape {
        id: shape
        // Square and centred, so a stretched icon keeps its proportions and its stroke width.
        width: Math.min(root.width, root.height)
        height: width
        anchors.centerIn: parent
        visible: root.knownName
        // Shapes on a GPU scene graph have no edge antialiasing of their own; a small multisampled layer per icon
        // gives it, is drawn once and then reused as a texture. The software renderer antialiases by itself.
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
            PathSvg { path: root.knownName ? root.glyph.stroke : "" }
        }

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: -1
            fillColor: root.color
            scale: shape.scaleToSize
            PathSvg { path: root.knownName ? root.glyph.fill : "" }
        }
    }
}
