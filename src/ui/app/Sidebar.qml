import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions
import Kivo.App.Devices
import Kivo.App.Onboarding

// The left column: the account, the channels with their search, and the entries to favourites, devices and
// settings. Fades in while sliding from the left the first time it appears.
GlassSurface {
    id: root
    objectName: "sidebar"

    source: Backdrop.layer
    radius: 10
    blurStrength: 18
    padding: 12
    opacity: 0

    property real slide: -width * 0.04
    transform: Translate { x: root.slide }

    Component.onCompleted: enter.start()

    ParallelAnimation {
        id: enter
        NumberAnimation { target: root; property: "opacity"; from: 0; to: 1; duration: 400; easing.type: Easing.OutCubic }
        NumberAnimation { target: root; property: "slide"; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }

    Column {
        id: top
        width: root.availableWidth
        spacing: 10

        AccountCard {
            width: parent.width
        }

        Item {
            width: parent.width
            height: newChannelButton.height

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: KitText.sectionLabelText(L10n.channelListHeader)
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 0.8
            }

            RoundIconButton {
                id: newChannelButton
                objectName: "newChannelButton"
                anchors.right: parent.right
                iconName: "plus"
                toolTipText: L10n.newChannel
                onClicked: ChannelPopups.showChannelDialog(root, -1)

                GuideAnchor { key: Onboarding.newChannelKey }
            }
        }

        GlassField {
            id: search
            objectName: "channelSearch"
            width: parent.width
            visible: Chat.hasChannels
            placeholderText: L10n.searchChannels
            leadingIcon: "search"
            onTextChanged: Chat.channels.filterQuery = text
            // The filter lives in the shared channel list; a sidebar made later must not inherit a hidden one.
            Component.onDestruction: Chat.channels.filterQuery = ""
        }
    }

    Item {
        id: channelArea
        anchors.top: top.bottom
        anchors.topMargin: 10
        anchors.bottom: actions.top
        anchors.bottomMargin: 8
        width: root.availableWidth

        Column {
            objectName: "noChannels"
            anchors.centerIn: parent
            visible: !Chat.hasChannels
            spacing: 6

            KitIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "forum"
                size: 30
                color: Theme.textMuted
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.sidebarNoChannels
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.createChannelHint
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }

        Text {
            objectName: "noChannelMatches"
            anchors.centerIn: parent
            visible: Chat.hasChannels && Chat.channels.count === 0
            text: L10n.noChannelMatches
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        ListView {
            id: channelList
            objectName: "channelList"
            anchors.fill: parent
            // The model's count, not the view's: a hidden view does not lay out, so its own count would never
            // announce that rows came back.
            visible: Chat.channels.count > 0
            clip: true
            spacing: 2
            model: Chat.channels
            boundsBehavior: Flickable.StopAtBounds
            delegate: ChannelTile {
                width: ListView.view.width
            }
        }
    }

    Column {
        id: actions
        anchors.bottom: parent.bottom
        width: root.availableWidth
        spacing: 2

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.divider
        }
        Item {
            width: 1
            height: 4
        }
        SidebarAction {
            objectName: "favoritesAction"
            width: parent.width
            iconName: "star"
            text: L10n.favorites
            onClicked: ShellPopups.showFavoritesDialog(root)
        }
        SidebarAction {
            objectName: "devicesAction"
            width: parent.width
            iconName: "devices"
            text: L10n.devicesSync
            onClicked: DevicePopups.showDevicesSyncSheet(root)

            GuideAnchor { key: Onboarding.devicesKey }
        }
        SidebarAction {
            objectName: "settingsAction"
            width: parent.width
            iconName: "settings"
            text: L10n.settingsTitle
            onClicked: ShellPopups.showSettingsDialog(root)
        }
    }
}
