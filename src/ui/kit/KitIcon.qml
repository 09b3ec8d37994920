import QtQuick
import Kivo.Kit

// The kit's few icons, drawn as strokes so they stay sharp at any size and need no image files.
// A name that is not one of the drawn shapes is shown as a text glyph, so callers can pass any symbol.
Item {
    id: root

    property string name: ""
    property color color: Theme.iconColor
    property real size: Theme.iconSize

    readonly property var drawnNames: ["minimize", "maximize", "restore", "close", "error", "info"]
    readonly property bool drawn: drawnNames.indexOf(name) >= 0

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: canvas
        anchors.fill: parent
        visible: root.drawn
        antialiasing: true

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height)
            ctx.strokeStyle = root.color
            ctx.fillStyle = root.color
            ctx.lineWidth = Math.max(1, s / 14)
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            const a = s * 0.22
            const b = s * 0.78
            switch (root.name) {
            case "minimize":
                ctx.beginPath()
                ctx.moveTo(a, s / 2)
                ctx.lineTo(b, s / 2)
                ctx.stroke()
                break
            case "maximize":
                ctx.strokeRect(a + 0.5, a + 0.5, b - a - 1, b - a - 1)
                break
            case "restore": {
                const d = s * 0.14
                ctx.strokeRect(a + 0.5, a + d + 0.5, b - a - d - 1, b - a - d - 1)
                ctx.beginPath()
                ctx.moveTo(a + d, a + 0.5)
                ctx.lineTo(b - 0.5, a + 0.5)
                ctx.lineTo(b - 0.5, b - d)
                ctx.stroke()
                break
            }
            case "close":
                ctx.beginPath()
                ctx.moveTo(a, a)
                ctx.lineTo(b, b)
                ctx.moveTo(b, a)
                ctx.lineTo(a, b)
                ctx.stroke()
                break
            case "error":
            case "info": {
                const r = s / 2 - ctx.lineWidth
                ctx.beginPath()
                ctx.arc(s / 2, s / 2, r, 0, 2 * Math.PI)
                ctx.stroke()
                const top = root.name === "error" ? s * 0.28 : s * 0.45
                const bottom = root.name === "error" ? s * 0.56 : s * 0.72
                ctx.beginPath()
                ctx.moveTo(s / 2, top)
                ctx.lineTo(s / 2, bottom)
                ctx.stroke()
                const dotY = root.name === "error" ? s * 0.71 : s * 0.30
                ctx.beginPath()
                ctx.arc(s / 2, dotY, ctx.lineWidth * 0.8, 0, 2 * Math.PI)
                ctx.fill()
                break
            }
            }
        }
    }

    onNameChanged: canvas.requestPaint()
    onColorChanged: canvas.requestPaint()
    onSizeChanged: canvas.requestPaint()

    Text {
        anchors.centerIn: parent
        visible: !root.drawn && root.name !== ""
        text: root.drawn ? "" : root.name
        color: root.color
        font.pixelSize: root.size
    }
}
