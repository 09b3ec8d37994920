pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions
import Kivo.App.Devices
import Kivo.App.Onboarding

// The compact layout's menu, sliding in at the leading edge over a dimmed page: the account, the channels with
// their filter, and the entries to favourites and devices. Each opening starts with an empty channel filter.
Popup {
    id: root
    objectName: "compactDrawer"

    // What the dialogs opened from here belong to; it outlives the drawer's closing.
    required property Item host

    signal settingsRequested()
    signal channelActionsRequested(double channelId)

    // The name the user chose, else the account's address, else a plain "signed in".
    readonly property string shownName: {
        const chosen = Settings.displayName.trim()
        if (chosen !== "")
            return chosen
        if (Bootstrap.accountConfigured && Auth.email.trim() !== "")
            return Auth.email.trim()
        return L10n.signedIn
    }
    property real slide: 0

    parent: T.Overlay.overlay
    x: slide
    y: 0
    width: parent ? parent.width * 0.8 : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    font.family: Theme.fontFamily

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    // The channel list's filter is the one the sidebar uses; it is cleared when the drawer opens and when it goes,
    // so neither a later opening nor the desktop layout starts filtered.
    onAboutToShow: {
        filter.text = ""
        Chat.channels.filterQuery = ""
    }
    onClosed: Chat.channels.filterQuery = ""
    Component.onDestruction: Chat.channels.filterQuery = ""

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.OutCubic }
        NumberAnimation { property: "slide"; from: -root.width * 0.04; to: 0; duration: 250; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 28
            color: Theme.surface
        }
        // Only the right-hand corners are round: the drawer sits on the window's left edge.
        Rectangle {
            width: 28
            height: parent.height
            color: Theme.surface
        }
    }

    function closeThen(action) {
        close()
        action()
    }

    contentItem: Item {
        Column {
            id: top
            x: 16
            y: 16
            width: parent.width - 32

            Item {
                objectName: "drawerAccount"
                width: parent.width
                height: 48

                TapHandler {
                    onTapped: root.closeThen(() => root.settingsRequested())
                }

                UserAvatarCircle {
                    id: avatar
                    anchors.verticalCenter: parent.verticalCenter
                    size: 38
                }
                KitLabel {
                    objectName: "drawerAccountName"
                    anchors.left: avatar.right
                    anchors.leftMargin: 12
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.shownName
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                MobileIconBtn {
                    id: closeButton
                    objectName: "drawerClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    toolTipText: L10n.close
                    onClicked: root.close()
                }
            }

            Item { width: 1; height: 20 }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.divider
            }
            Item { width: 1; height: 12 }

            Item {
                width: parent.width
                height: 44

                KitLabel {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.chats
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.bold: true
                    font.letterSpacing: 1.4
                }
                MobileIconBtn {
                    objectName: "drawerNewChannel"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "plus"
                    toolTipText: L10n.newChannel
                    onClicked: root.closeThen(() => ChannelPopups.showChannelDialog(root.host, -1))

                    GuideAnchor { key: Onboarding.newChannelKey }
                }
            }

            GlassField {
                id: filter
                objectName: "drawerChannelFilter"
                width: parent.width
                visible: Chat.hasChannels
                placeholderText: L10n.searchChannels
                leadingIcon: "search"
                onTextChanged: Chat.channels.filterQuery = text
            }
        }

        Item {
            id: channelArea
            anchors.top: top.bottom
            anchors.topMargin: 10
            anchors.bottom: actions.top
            anchors.bottomMargin: 8
            x: 16
            width: parent.width - 32

            Column {
                objectName: "drawerNoChannels"
                anchors.centerIn: parent
                visible: !Chat.hasChannels
                spacing: 8

                KitIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "forum"
                    size: 32
                    color: Theme.textMuted
                }
                KitLabel {
                    objectName: "drawerNoChannelsText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.noChannelsYet
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
            }

            KitLabel {
                objectName: "noChannelMatches"
                anchors.centerIn: parent
                visible: Chat.hasChannels && Chat.channels.count === 0
                text: L10n.noChannelMatches
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }

            ListView {
                objectName: "drawerChannelList"
                anchors.fill: parent
                // The model's count: a hidden view does not lay out, so its own would not tell that rows came back.
                visible: Chat.channels.count > 0
                clip: true
                spacing: 4
                model: Chat.channels
                boundsBehavior: Flickable.StopAtBounds
                delegate: MobileRecentChannel {
                    id: tile
                    width: ListView.view.width
                    onTapped: {
                        Chat.selectChannel(tile.channelId)
                        root.close()
                    }
                    onLongPressed: root.channelActionsRequested(tile.channelId)
                }
            }
        }

        Column {
            id: actions
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            x: 16
            width: parent.width - 32

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.divider
            }
            Item { width: 1; height: 6 }
            MobileDrawerAction {
                objectName: "drawerFavorites"
                width: parent.width
                iconName: "star"
                text: L10n.favorites
                onClicked: root.closeThen(() => ShellPopups.showFavoritesDialog(root.host))
            }
            MobileDrawerAction {
                objectName: "drawerDevices"
                width: parent.width
                iconName: "devices"
                text: L10n.devicesSync
                onClicked: root.closeThen(() => DevicePopups.showDevicesSyncSheet(root.host))

                GuideAnchor { key: Onboarding.devicesKey }
            }
        }
    }
}
