pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// A sheet of action rows that rises from the bottom of the window: the message menu, and the image viewer's save
// sheet. The caller lists the rows and acts on `chosen`; the sheet itself only draws and reports.
PopupFrame {
    id: root
    objectName: "messageMenu"

    // Each row: {key, icon, text, color (optional, text and icon), iconColor (optional, icon alone)}.
    property var rows: []
    property real cornerRadius: 10
    // How much of the sheet has risen into view, 0..1; the enter and exit transitions move it.
    property real risen: 1

    signal chosen(string key)

    anchors.centerIn: undefined
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - implicitHeight * risen : 0
    width: parent ? Math.min(parent.width, 560) : 0
    topPadding: 10
    bottomPadding: 12

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: root.cornerRadius
            color: Theme.surface
        }
        // Only the top corners are round: the sheet sits on the window's bottom edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(parent.height, root.cornerRadius)
            color: Theme.surface
        }
    }

    enter: Transition {
        NumberAnimation { property: "risen"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "risen"; from: 1; to: 0; duration: 160; easing.type: Easing.InCubic }
    }

    contentItem: Column {
        objectName: "menuRows"
        spacing: 0

        Rectangle {
            objectName: "dragHandle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.hairline
        }

        Item { width: 1; height: 8 }

        Repeater {
            model: root.rows

            delegate: ItemDelegate {
                id: row

                required property var modelData

                objectName: "menuRow_" + modelData.key
                width: root.availableWidth
                height: 48
                leftPadding: 20
                rightPadding: 20
                hoverEnabled: true

                background: Rectangle {
                    color: row.pressed ? Theme.withAlpha(Theme.textPrimary, 0.10)
                         : row.hovered ? Theme.withAlpha(Theme.textPrimary, 0.05)
                         : "transparent"
                    Behavior on color { ColorAnimation { duration: 120 } }
                }

                contentItem: Row {
                    spacing: 16

                    KitIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.modelData.icon
                        size: 20
                        color: row.modelData.iconColor ?? row.modelData.color ?? Theme.textSecondary
                    }

                    KitLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.text
                        color: row.modelData.color ?? Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                    }
                }

                onClicked: root.chosen(modelData.key)
            }
        }
    }
}
