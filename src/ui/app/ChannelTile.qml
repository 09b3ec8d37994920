import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions

// One channel in the sidebar list. Tapping selects it; the "more" button appears while it is selected or hovered.
Rectangle {
    id: root

    required property double channelId
    required property string name
    required property string initial
    required property string avatarPath
    required property bool publicApi
    required property string retentionLabel
    required property bool selected

    objectName: "channelTile_" + name
    implicitHeight: 52
    radius: 10
    color: selected ? Theme.withAlpha(Theme.accent, 0.18)
         : hover.hovered ? Theme.withAlpha(Theme.textPrimary, 0.06)
         : "transparent"
    border.width: 1
    border.color: selected ? Theme.accent : "transparent"

    Behavior on color { ColorAnimation { duration: 120 } }
    Behavior on border.color { ColorAnimation { duration: 120 } }

    HoverHandler {
        id: hover
    }

    TapHandler {
        onTapped: ChannelPopups.openChannel(root.channelId)
    }

    KivoAvatar {
        id: avatar
        x: 9
        anchors.verticalCenter: parent.verticalCenter
        size: 34
        imagePath: root.avatarPath
        initials: root.initial
        backgroundColor: Theme.deepViolet
    }

    Column {
        anchors.left: avatar.right
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        KitLabel {
            width: parent.width
            text: root.name
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.selected ? Theme.textPrimary : Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: root.selected ? Font.DemiBold : Font.Normal
        }
        KitLabel {
            objectName: "retentionLabel"
            width: parent.width
            visible: root.retentionLabel !== ""
            // The list's label is English; the catalogue words the channel's rule in the interface language. The label
            // still says when the rule changed, and L10n.languageCode when the language did.
            text: {
                void L10n.languageCode
                if (root.retentionLabel === "")
                    return ""
                const channel = Chat.channel(root.channelId)
                const value = Number(channel.retentionValue)
                return channel.retentionKind === "byCount" ? L10n.retentionKeepLastN(value)
                                                           : L10n.retentionClearAfterDays(value)
            }
            elide: Text.ElideRight
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 11
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        KitIcon {
            objectName: "automationMark"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.publicApi
            name: "robot"
            size: 15
            color: Theme.accentText

            HoverHandler { id: robotHover }
            KitToolTip {
                text: L10n.automationEnabled
                visible: robotHover.hovered
            }
        }

        ChannelMoreButton {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.selected || hover.hovered
            onEditRequested: ChannelPopups.showChannelDialog(root, root.channelId)
            onExportRequested: ChannelPopups.exportChannel(root, root.channelId)
        }
    }
}
