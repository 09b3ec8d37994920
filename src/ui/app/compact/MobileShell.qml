import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Voice

// The compact layout of the main window: a top bar, the kind filters while searching, the thread or its
// placeholders and, with a channel selected, the composer; the menu drawer and the sheets open over it. Made anew
// each time the window narrows, so the search starts closed.
Rectangle {
    id: root

    property bool searchOpen: false
    readonly property alias drawer: drawer
    // The settings or channel actions sheet while one is showing.
    property var openSheet: null

    color: Theme.background

    // The sheets are children of the layout, so widening the window takes them away with it.
    function showSettingsSheet() {
        return present(settingsSheet.createObject(root) as MobileSettingsSheet)
    }

    function showChannelActions(channelId) {
        return present(channelActions.createObject(root, { host: root, channelId: channelId }) as MobileChannelActions)
    }

    function present(sheet) {
        if (openSheet)
            openSheet.close()
        openSheet = sheet
        sheet.closed.connect(() => {
            // The layout may be gone by the time a sheet closes (the window widened under it).
            if (root && root.openSheet === sheet)
                root.openSheet = null
        })
        sheet.open()
        return sheet
    }

    Component {
        id: settingsSheet
        MobileSettingsSheet {}
    }

    Component {
        id: channelActions
        MobileChannelActions {}
    }

    MobileTopBar {
        id: topBar
        width: parent.width
        searchOpen: root.searchOpen
        onMenuRequested: drawer.open()
        onSettingsRequested: root.showSettingsSheet()
        onSearchToggled: {
            root.searchOpen = !root.searchOpen
            if (!root.searchOpen)
                Chat.setSearch("")
        }
        onJumpToDay: key => thread.scrollToDay(key)
    }

    Item {
        id: filters
        objectName: "compactFilters"
        anchors.top: topBar.bottom
        width: parent.width
        height: root.searchOpen ? filterList.implicitHeight : 0
        clip: true
        visible: height > 0

        Behavior on height {
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }

        FilterList {
            id: filterList
            width: parent.width
            height: implicitHeight
        }
    }

    Item {
        id: body
        anchors.top: filters.bottom
        anchors.bottom: composerSlot.visible ? composerSlot.top : parent.bottom
        width: parent.width

        MobileNoChannelState {
            anchors.fill: parent
            visible: !Chat.hasSelection
        }

        MobileEmptyState {
            anchors.fill: parent
            visible: Chat.hasSelection && Chat.messageCount === 0
        }

        MobileThread {
            id: thread
            anchors.fill: parent
            visible: Chat.hasSelection && Chat.messageCount > 0
        }
    }

    // Where the compact composer goes, while a channel is selected.
    Item {
        id: composerSlot
        objectName: "composerSlot"
        anchors.bottom: parent.bottom
        width: parent.width
        height: composerLoader.item ? (composerLoader.item as Item).implicitHeight : 0
        visible: Chat.hasSelection

        // The compact composer, voice recording included; made while a channel is selected.
        Loader {
            id: composerLoader
            width: parent.width
            active: composerSlot.visible
            sourceComponent: MobileComposer {}
        }
    }

    MobileDrawer {
        id: drawer
        host: root
        // Told once the drawer has slid in, so the guide's next spotlight finds its entries where they stay.
        onOpened: Onboarding.mobileDrawerOpened()
        onSettingsRequested: root.showSettingsSheet()
        onChannelActionsRequested: channelId => root.showChannelActions(channelId)
    }
}
