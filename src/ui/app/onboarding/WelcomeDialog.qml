import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kivo.Kit
import Kivo.App

// Greets a newly signed-in user and offers the guided setup. Only its two actions close it: a click outside does
// nothing. A small window (under 520 wide or 560 high) gets the compact form at the bottom edge.
Popup {
    id: root
    objectName: "welcomeDialog"

    signal startRequested()
    signal skipRequested()

    readonly property Item windowItem: parent
    readonly property real windowWidth: windowItem ? windowItem.width : 800
    readonly property real windowHeight: windowItem ? windowItem.height : 600
    readonly property bool compact: windowWidth < 520 || windowHeight < 560
    readonly property real maxCardHeight: Math.max(280, Math.min(640, windowHeight - (compact ? 24 : 80)))
    readonly property color panelColor: Theme.over("#EE26222F", "#FF121017")

    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    width: Math.min(400, windowWidth - 2 * (compact ? 12 : 40))
    height: Math.min(scroller.contentHeight, maxCardHeight)
    x: (windowWidth - width) / 2
    y: compact ? windowHeight - height - 12 : Math.max(24, (windowHeight - height) / 2)

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.38)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutCubic }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: root.compact ? 28 : 22
            color: root.panelColor
            border.width: 1
            border.color: Theme.withAlpha(Theme.accent, 0.24)
        }

        // The accent light falls in from the top left corner.
        Canvas {
            id: glow
            anchors.fill: parent
            readonly property real cornerRadius: root.compact ? 28 : 22
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onCornerRadiusChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const gradient = ctx.createLinearGradient(0, 0, width, height)
                gradient.addColorStop(0, Qt.rgba(0.66, 0.61, 1, 0.20))
                gradient.addColorStop(0.55, Qt.rgba(0.66, 0.61, 1, 0.04))
                gradient.addColorStop(1, Qt.rgba(0.66, 0.61, 1, 0))
                ctx.beginPath()
                ctx.roundedRect(0, 0, width, height, cornerRadius, cornerRadius)
                ctx.fillStyle = gradient
                ctx.fill()
            }
        }
    }

    contentItem: Flickable {
        id: scroller
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * padding
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        readonly property real padding: root.compact ? 24 : 28

        Column {
            id: content
            x: scroller.padding
            y: scroller.padding
            width: scroller.width - 2 * scroller.padding
            spacing: 14

            KitLabel {
                objectName: "welcomeTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: L10n.onbWelcomeTitle
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: root.compact ? 18 : 20
                font.weight: Font.Bold
            }

            KitLabel {
                objectName: "welcomeBody"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: L10n.onbWelcomeBody
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 14
                lineHeight: 1.4
            }

            Item {
                width: 1
                height: 4
            }

            StartButton {
                objectName: "onboardingStart"
                width: parent.width
                text: L10n.onbStart
                onClicked: root.startRequested()
            }

            TextLink {
                objectName: "onboardingSkip"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.onbSkip
                contentItem: KitLabel {
                    text: L10n.onbSkip
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.textMuted
                }
                onClicked: root.skipRequested()
            }
        }
    }
}
