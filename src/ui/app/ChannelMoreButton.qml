import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// The channel's "more" button: a menu below it with the channel settings and the export.
RoundIconButton {
    id: root
    objectName: "channelMore"

    readonly property alias menu: menu

    signal editRequested()
    signal exportRequested()

    iconName: "more"
    toolTipText: L10n.moreOptions
    onClicked: menu.open()

    component Entry: MenuItem {
        id: entry

        implicitHeight: 48
        implicitWidth: Math.max(180, implicitContentWidth + leftPadding + rightPadding)
        leftPadding: 16
        rightPadding: 16

        background: Rectangle {
            radius: 6
            color: entry.highlighted ? Theme.withAlpha(Theme.textPrimary, 0.08) : "transparent"
        }
        contentItem: KitLabel {
            text: entry.text
            verticalAlignment: Text.AlignVCenter
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
    }

    Menu {
        id: menu
        objectName: "channelMoreMenu"
        y: root.height
        padding: 4

        background: Rectangle {
            implicitWidth: 180
            radius: 10
            color: Theme.surface
            border.color: Theme.hairline
        }

        Entry {
            objectName: "channelMoreSettings"
            text: L10n.channelSettings
            onTriggered: root.editRequested()
        }
        Entry {
            objectName: "channelMoreExport"
            text: L10n.exportChannel
            onTriggered: root.exportRequested()
        }
    }
}
