import QtQuick
import Kivo.Kit

// The frame of the status screens: the title bar above a centred card of glass that fades and slides in.
Item {
    id: root

    default property alias content: column.data
    property real maxCardWidth: 420
    property int enterDuration: 300

    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: GlassConfig.reduceEffects ? Theme.background : "transparent"
    }

    WindowTitleBar {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
    }

    Flickable {
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(height, card.height + 48)
        clip: true

        GlassSurface {
            id: card
            source: backdrop
            width: Math.min(root.maxCardWidth, parent.width - 48)
            x: (parent.width - width) / 2
            y: (Math.max(parent.height, height + 48) - height) / 2 + slide
            padding: 32
            opacity: 0

            property real slide: height * 0.04

            Column {
                id: column
                width: card.availableWidth
                spacing: 12
            }

            Component.onCompleted: enter.start()

            ParallelAnimation {
                id: enter
                NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: root.enterDuration; easing.type: Easing.OutCubic }
                NumberAnimation { target: card; property: "slide"; to: 0; duration: root.enterDuration; easing.type: Easing.OutCubic }
            }
        }
    }
}
