import QtQuick
import Kivo.Kit

// An indeterminate progress ring: three quarters of a circle that turns while it is visible.
Item {
    id: root

    property color color: Theme.onAccent
    property real size: 18
    property real strokeWidth: 2

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: canvas
        anchors.fill: parent
        antialiasing: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height)
            ctx.strokeStyle = root.color
            ctx.lineWidth = root.strokeWidth
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(s / 2, s / 2, s / 2 - root.strokeWidth, 0, 1.5 * Math.PI)
            ctx.stroke()
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: root.visible
        }
    }

    onColorChanged: canvas.requestPaint()
}
