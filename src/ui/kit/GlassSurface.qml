import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Kivo.Kit

// A translucent panel: what lies behind it, blurred and clipped to the rounded shape, under a tint with a
// hairline border. With GlassConfig.reduceEffects the blur is not even built and the tint is composited onto
// the background colour, so slow machines draw a plain opaque box of the same shape and border.
Pane {
    id: root

    // The item whose pixels lie behind this surface, usually the window's backdrop. It must not contain the
    // surface itself, or the blur would sample its own output.
    property Item source: null
    property real radius: 16
    // Standard deviation of the Gaussian blur, in pixels, the same in both directions.
    property real blurStrength: 24
    property color tint: Theme.glassTint

    readonly property bool reduced: GlassConfig.reduceEffects
    readonly property bool blurring: blurLoader.active
    // What is painted over the (possibly blurred) backdrop.
    readonly property color fill: reduced ? Theme.over(tint, Theme.background) : tint

    // The surface's rectangle in the source's coordinates.
    readonly property rect sourceRect: {
        if (!source)
            return Qt.rect(0, 0, 0, 0)
        // mapToItem() records no dependencies: reading the geometry here makes the rectangle follow moves
        // and resizes of the surface and of the source.
        void (x + y + width + height + source.width + source.height)
        const p = mapToItem(source, 0, 0)
        return Qt.rect(p.x, p.y, width, height)
    }

    padding: 0
    font.family: Theme.fontFamily

    background: Item {
        implicitWidth: 2 * root.radius
        implicitHeight: 2 * root.radius

        // Qt 6.4's Loader cannot create a component bound to this file (pragma ComponentBehavior: Bound), so the
        // linter cannot tell that `root` is in scope inside it.
        Loader {
            id: blurLoader
            objectName: "glassBlur"
            anchors.fill: parent
            active: !root.reduced && root.source !== null
            // qmllint disable unqualified
            sourceComponent: Item {
                ShaderEffectSource {
                    id: behind
                    anchors.fill: parent
                    visible: false
                    sourceItem: root.source
                    sourceRect: root.sourceRect
                    recursive: false
                }

                GaussianBlur {
                    id: blur
                    anchors.fill: parent
                    visible: false
                    source: behind
                    deviation: root.blurStrength
                    // The kernel reaches about two deviations; the effect supports at most 63 taps.
                    radius: Math.min(31, Math.ceil(root.blurStrength * 2))
                    samples: 2 * radius + 1
                }

                Rectangle {
                    id: shape
                    anchors.fill: parent
                    radius: root.radius
                    visible: false
                }

                OpacityMask {
                    anchors.fill: parent
                    source: blur
                    maskSource: shape
                }
            }
            // qmllint enable unqualified
        }

        Rectangle {
            objectName: "glassFill"
            anchors.fill: parent
            radius: root.radius
            color: root.fill
            border.width: 1
            border.color: Theme.hairline
        }
    }
}
