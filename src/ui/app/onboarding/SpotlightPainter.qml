import QtQuick

// Dims everything but the target, a rounded rectangle outlined in the accent colour. Without a target it paints
// nothing. It handles no pointer input, so everything under the dimming, the target included, stays usable.
Canvas {
    id: root
    objectName: "spotlightPainter"

    property bool hasTarget: false
    property rect target: Qt.rect(0, 0, 0, 0)

    readonly property real cornerRadius: 14

    onHasTargetChanged: requestPaint()
    onTargetChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (!hasTarget)
            return
        ctx.beginPath()
        ctx.rect(0, 0, width, height)
        ctx.roundedRect(target.x, target.y, target.width, target.height, cornerRadius, cornerRadius)
        ctx.fillRule = Qt.OddEvenFill
        ctx.fillStyle = Qt.rgba(0, 0, 0, 0.42)
        ctx.fill()

        ctx.beginPath()
        ctx.roundedRect(target.x, target.y, target.width, target.height, cornerRadius, cornerRadius)
        ctx.lineWidth = 2
        ctx.strokeStyle = "#A99CFF"
        ctx.stroke()
    }
}
