import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions

// Switches a channel's sync on and off. The very first tap anywhere explains the feature instead of switching.
RoundIconButton {
    id: root
    objectName: "syncToggle"

    property double channelId: -1

    // Reading a Chat property ties this to Chat.changed, so the flag follows the store.
    readonly property bool syncOn: Chat.hasChannels && Chat.channel(channelId).syncEnabled === true
    readonly property int syncingDevices: Chat.trustedSyncDeviceCount

    iconName: syncOn ? "sync" : "syncOff"
    toolTipText: {
        void L10n.languageCode
        return !syncOn ? L10n.syncChannelOff
             : syncingDevices === 0 ? L10n.syncOnNoDevices
             : L10n.syncingToDevices(syncingDevices)
    }

    background: Rectangle {
        radius: width / 2
        color: root.hovered ? Theme.withAlpha(Theme.background, 0.75) : "transparent"
        Behavior on color { ColorAnimation { duration: 140 } }
    }

    contentItem: KitIcon {
        name: root.iconName
        size: 18
        color: root.syncOn ? Theme.accent : Theme.textMuted
    }

    onClicked: {
        if (Settings.syncGuideSeen) {
            Chat.setChannelSyncEnabled(channelId, !syncOn)
            return
        }
        const id = channelId
        // The dialog opens on the window, which outlives this toggle (the user may switch channels meanwhile).
        const windowItem = ChannelPopups.windowItem(root)
        ChannelPopups.showFeatureGuide(root, {
            icon: "sync",
            title: L10n.syncGuideTitle,
            body: L10n.syncGuideBody,
            actionLabel: L10n.syncGuideOpenSettings,
            onAction: () => ChannelPopups.showChannelDialog(windowItem, id),
            onClosed: () => Settings.markSyncGuideSeen()
        })
    }
}
