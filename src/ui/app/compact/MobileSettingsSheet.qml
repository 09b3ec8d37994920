import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions

// The settings as a sheet rising from the bottom: 92 % of the window's height, and dragged by its handle or
// heading down to half of it at the least. Closing drops unsaved profile edits, as the desktop card does.
Popup {
    id: root
    objectName: "compactSettingsSheet"

    // The share of the window's height the sheet takes, between 0.5 and 0.92.
    property real extent: 0.92
    // How much of the sheet has risen into view, 0..1; the enter and exit transitions move it.
    property real risen: 1
    readonly property real windowHeight: parent ? parent.height : 0

    parent: T.Overlay.overlay
    x: 0
    y: windowHeight - height * risen
    width: parent ? parent.width : 0
    height: windowHeight * extent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    font.family: Theme.fontFamily

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
    }

    enter: Transition {
        NumberAnimation { property: "risen"; from: 0; to: 1; duration: 240; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "risen"; from: 1; to: 0; duration: 180; easing.type: Easing.InCubic }
    }

    onClosed: destroy()

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 24
            color: Theme.surface
        }
        // Only the top corners are round: the sheet sits on the window's bottom edge.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 24
            color: Theme.surface
        }
    }

    contentItem: Item {
        Item {
            id: grip
            width: parent.width
            height: heading.y + heading.height + 10

            // Dragging the top of the sheet changes how much of the window it takes; it never grows past 92 %.
            DragHandler {
                id: drag
                target: null
                xAxis.enabled: false
                property real startExtent: 0.92
                onActiveChanged: if (active) startExtent = root.extent
                onTranslationChanged: {
                    if (active && root.windowHeight > 0)
                        root.extent = Math.max(0.5, Math.min(0.92, startExtent - translation.y / root.windowHeight))
                }
            }

            Rectangle {
                objectName: "dragHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 10
                width: 36
                height: 4
                radius: 2
                color: Theme.hairline
            }

            Item {
                id: heading
                y: 22
                width: parent.width
                height: closeButton.height

                KitLabel {
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.settingsTitle
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 20
                    font.bold: true
                }
                RoundIconButton {
                    id: closeButton
                    objectName: "closeSettings"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    toolTipText: L10n.close
                    onClicked: root.close()
                }
            }
        }

        Rectangle {
            id: divider
            anchors.top: grip.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }

        SettingsBody {
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            onCloseRequested: root.close()
        }
    }
}
