import QtQuick
import Kivo.App

// Points at the element that carries `anchorKey` and explains it in a caption card. The element is measured
// once the frame after this spotlight was made is laid out, and again whenever the host asks (remeasure()); when
// the element is not there (it lives in a closed menu, say) the last target stays, or none, and the caption
// sits at half height over an undimmed window.
Item {
    id: root
    objectName: "spotlight"

    property string anchorKey: ""
    property string caption: ""
    property string skipLabel: ""

    signal skipRequested()

    property bool hasTarget: false
    property rect target: Qt.rect(0, 0, 0, 0)
    readonly property bool narrow: width < 520
    readonly property real sideMargin: narrow ? 14 : 24
    // How close to the window's bottom edge a target may end before the caption goes above it.
    readonly property real bottomRoom: 120
    readonly property real gap: 12
    readonly property alias card: card
    readonly property alias painter: painter

    // A frame is being waited for.
    property bool measuring: false

    // Measures at the next frame, after the scene has been laid out.
    function remeasure() {
        const window = Window.window
        if (!window) {
            measure()
            return
        }
        if (measuring)
            return
        measuring = true
        const once = () => {
            window.afterAnimating.disconnect(once)
            // Each step has a spotlight of its own: this one may have gone with its step.
            if (!root)
                return
            root.measuring = false
            root.measure()
        }
        window.afterAnimating.connect(once)
        window.update()
    }

    function measure() {
        const item = Onboarding.anchor(anchorKey)
        if (!item || item.width <= 0 || item.height <= 0)
            return
        const box = item.mapToItem(root, 0, 0, item.width, item.height)
        const grown = Qt.rect(box.x - 8, box.y - 8, box.width + 16, box.height + 16)
        if (hasTarget && grown.x === target.x && grown.y === target.y && grown.width === target.width
                && grown.height === target.height)
            return
        target = grown
        hasTarget = true
        // A target that moved may still be moving (the compact drawer slides in): look again at the next frame,
        // until two frames agree.
        remeasure()
    }

    function cardY() {
        if (!hasTarget)
            return height / 2
        if (height - (target.y + target.height) <= bottomRoom)
            return target.y - gap - card.height
        return target.y + target.height + gap
    }

    Component.onCompleted: remeasure()

    SpotlightPainter {
        id: painter
        anchors.fill: parent
        hasTarget: root.hasTarget
        target: root.target
    }

    CaptionCard {
        id: card
        narrow: root.narrow
        width: Math.min(maxWidth, root.width - 2 * root.sideMargin)
        x: (root.width - width) / 2
        y: root.cardY()
        text: root.caption
        skipLabel: root.skipLabel
        onSkipRequested: root.skipRequested()
    }
}
