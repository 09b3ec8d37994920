pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window

// The grips along the edges and corners of a frameless window. A press hands the resize to the window manager, so
// the minimum size, snapping and multi-monitor moves behave as with a native frame. Put it over everything else in
// the window; only the thin bands at the border take presses, so the content stays reachable right up to them.
Item {
    id: root

    // How far into the window an edge can be grabbed, and the side of the square grip at each corner.
    property real grip: 6
    property real cornerGrip: 14
    readonly property bool active: Window.visibility === Window.Windowed

    // A press on a grip, with the edges it moves (Qt.TopEdge | Qt.LeftEdge, ...).
    signal resizeRequested(int edges)

    anchors.fill: parent
    // A maximised or full-screen window has no border to drag.
    visible: active

    // Sides first, then corners, so that a corner lies over the ends of its two sides.
    Repeater {
        model: [Qt.LeftEdge, Qt.RightEdge, Qt.TopEdge, Qt.BottomEdge,
                Qt.TopEdge | Qt.LeftEdge, Qt.TopEdge | Qt.RightEdge,
                Qt.BottomEdge | Qt.LeftEdge, Qt.BottomEdge | Qt.RightEdge]

        MouseArea {
            required property int modelData
            readonly property int edges: modelData
            readonly property bool horizontal: (edges & (Qt.LeftEdge | Qt.RightEdge)) !== 0
            readonly property bool vertical: (edges & (Qt.TopEdge | Qt.BottomEdge)) !== 0
            readonly property bool corner: horizontal && vertical
            readonly property real thickness: corner ? root.cornerGrip : root.grip

            objectName: "resizeGrip_" + edges
            x: (edges & Qt.LeftEdge) ? 0 : (edges & Qt.RightEdge) ? root.width - thickness : root.cornerGrip
            y: (edges & Qt.TopEdge) ? 0 : (edges & Qt.BottomEdge) ? root.height - thickness : root.cornerGrip
            width: horizontal ? thickness : root.width - 2 * root.cornerGrip
            height: vertical ? thickness : root.height - 2 * root.cornerGrip
            acceptedButtons: Qt.LeftButton
            cursorShape: !corner ? (horizontal ? Qt.SizeHorCursor : Qt.SizeVerCursor)
                       : (edges === (Qt.TopEdge | Qt.LeftEdge) || edges === (Qt.BottomEdge | Qt.RightEdge))
                         ? Qt.SizeFDiagCursor : Qt.SizeBDiagCursor

            onPressed: {
                root.resizeRequested(edges)
                const w = root.Window.window
                if (w)
                    w.startSystemResize(edges)
            }
        }
    }
}
