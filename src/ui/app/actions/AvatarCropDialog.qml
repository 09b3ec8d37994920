pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// Frames a new avatar: the picture fills a square at cover scale and the user zooms (wheel or pinch, 1 to 5
// times) and drags it under the circle. "Use photo" writes the part under the square to `target`; whichever way the
// dialog closes, `finished(path, failed)` tells of it once ("" when nothing was written).
PopupFrame {
    id: root
    objectName: "avatarCropDialog"

    property string source: ""
    property string target: ""
    // Upright, orientation tag applied: the viewer lays the picture out at this size.
    property size picture: Qt.size(1, 1)
    // Once, when the dialog has closed: the path written ("" when nothing was), and whether writing failed.
    signal finished(string written, bool failed)

    readonly property real viewport: 300
    readonly property real cover: viewport / Math.max(1, Math.min(picture.width, picture.height))
    readonly property real minimumZoom: 1
    readonly property real maximumZoom: 5
    property real zoom: 1
    // The viewport's top-left corner inside the zoomed picture.
    property real panX: 0
    property real panY: 0
    property bool busy: false
    property string written: ""
    property bool failed: false

    veilOpacity: 0.87
    padding: 22
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape

    Component.onCompleted: panTo((picture.width * cover - viewport) / 2, (picture.height * cover - viewport) / 2)
    onClosed: finished(written, failed)

    // Never past the picture's edges: the square always shows picture.
    function panTo(x, y) {
        panX = Math.max(0, Math.min(x, picture.width * cover * zoom - viewport))
        panY = Math.max(0, Math.min(y, picture.height * cover * zoom - viewport))
    }

    // Zooms about a point of the viewport, which keeps the same part of the picture under it.
    function zoomAt(factor, x, y) {
        const next = Math.max(minimumZoom, Math.min(maximumZoom, factor))
        const pictureX = (panX + x) / zoom
        const pictureY = (panY + y) / zoom
        zoom = next
        panTo(pictureX * next - x, pictureY * next - y)
    }

    // Runs once the busy state has been drawn: the crop holds the thread while it decodes and encodes.
    function confirm() {
        busy = true
        cropAfterThisFrame.start()
    }

    Timer {
        id: cropAfterThisFrame
        interval: 0
        onTriggered: {
            root.written = Format.cropAvatar(root.source, root.zoom, root.panX, root.panY, root.target)
            root.failed = root.written === ""
            root.busy = false
            root.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 14

        KitLabel {
            text: L10n.avatarCropTitle
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.bold: true
        }

        KitLabel {
            text: L10n.avatarCropHint
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }

        Rectangle {
            id: square
            objectName: "avatarCropViewport"
            Layout.preferredWidth: root.viewport
            Layout.preferredHeight: root.viewport
            Layout.alignment: Qt.AlignHCenter
            radius: 12
            color: "black"
            clip: true

            Image {
                objectName: "avatarCropImage"
                x: -root.panX
                y: -root.panY
                width: root.picture.width * root.cover * root.zoom
                height: root.picture.height * root.cover * root.zoom
                source: Desktop.urlFromPath(root.source)
                // Enough for the square at full zoom, without holding a huge photo at full size.
                sourceSize.width: root.viewport * root.maximumZoom
                sourceSize.height: root.viewport * root.maximumZoom
                autoTransform: true
                asynchronous: true
                cache: false
                smooth: true
                mipmap: true
            }

            // Darkens all but the largest centred circle, the part an avatar shows.
            Canvas {
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const r = width / 2
                    ctx.fillStyle = Qt.rgba(0, 0, 0, 0.55)
                    ctx.fillRule = Qt.OddEvenFill
                    ctx.beginPath()
                    ctx.rect(0, 0, width, height)
                    ctx.arc(r, r, r, 0, 2 * Math.PI, false)
                    ctx.fill()
                    ctx.strokeStyle = Theme.withAlpha(Theme.accent, 0.8)
                    ctx.lineWidth = 2
                    ctx.beginPath()
                    ctx.arc(r, r, r - 1, 0, 2 * Math.PI, false)
                    ctx.stroke()
                }
            }

            DragHandler {
                id: drag
                property real startX: 0
                property real startY: 0
                target: null
                enabled: !root.busy
                onActiveChanged: {
                    startX = root.panX
                    startY = root.panY
                }
                onTranslationChanged: if (active) root.panTo(startX - translation.x, startY - translation.y)
            }

            PinchHandler {
                property real startZoom: 1
                target: null
                enabled: !root.busy
                onActiveChanged: startZoom = root.zoom
                onActiveScaleChanged: {
                    if (active)
                        root.zoomAt(startZoom * activeScale, centroid.position.x, centroid.position.y)
                }
            }

            WheelHandler {
                target: null
                enabled: !root.busy
                onWheel: event => root.zoomAt(root.zoom * Math.pow(1.2, event.angleDelta.y / 120), event.x, event.y)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            GhostButton {
                objectName: "avatarCropCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: !root.busy
                action: Action {
                    text: L10n.cancel
                    onTriggered: root.close()
                }
            }

            PrimaryButton {
                objectName: "avatarCropConfirm"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                busy: root.busy
                action: Action {
                    text: L10n.avatarCropConfirm
                    onTriggered: root.confirm()
                }
            }
        }
    }
}
