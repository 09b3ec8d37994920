import QtQuick
import QtQuick.Window

// Where a frameless window is held to move it. The window manager does the moving, so snapping and multi-monitor
// moves behave as with a native frame; the move starts only past the drag threshold, so that a double click still
// arrives here.
MouseArea {
    id: area

    property point pressedAt

    acceptedButtons: Qt.LeftButton
    onPressed: mouse => pressedAt = Qt.point(mouse.x, mouse.y)
    onPositionChanged: mouse => {
        const threshold = Qt.styleHints.startDragDistance
        const w = area.Window.window
        if (pressed && w && (Math.abs(mouse.x - pressedAt.x) > threshold
                             || Math.abs(mouse.y - pressedAt.y) > threshold))
            w.startSystemMove()
    }
}
