import QtQuick
import Kivo.Kit
import Kivo.App

// The chat panel's header: sidebar toggle, the channel's name or the search field, the sync toggle, jump to
// date and the search switch.
Item {
    id: root

    property bool sidebarShown: true
    property bool searchOpen: false
    signal toggleSidebar()
    signal toggleSearch()
    signal jumpToDay(string key)

    implicitHeight: 56

    Row {
        id: leading
        x: 10
        anchors.verticalCenter: parent.verticalCenter

        RoundIconButton {
            objectName: "sidebarToggle"
            iconName: root.sidebarShown ? "menuOpen" : "menu"
            toolTipText: root.sidebarShown ? L10n.hideSidebar : L10n.showSidebar
            onClicked: root.toggleSidebar()
        }
    }

    Item {
        id: middle
        anchors.left: leading.right
        anchors.leftMargin: 8
        anchors.right: trailing.left
        anchors.rightMargin: 8
        height: parent.height

        KitLabel {
            objectName: "panelTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            visible: !root.searchOpen
            text: Chat.hasSelection ? Chat.selectedChannelName : "Transfers"
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }

        Loader {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            active: root.searchOpen
            sourceComponent: GlassField {
                id: search
                objectName: "messageSearch"
                placeholderText: L10n.searchHistory
                leadingIcon: "search"
                text: Chat.searchText
                onTextChanged: if (text !== Chat.searchText) Chat.setSearch(text)
                Component.onCompleted: input.forceActiveFocus()

                RoundIconButton {
                    objectName: "clearSearch"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: Chat.searchText !== ""
                    padding: 5
                    iconName: "closeSmall"
                    onClicked: {
                        search.text = ""
                        Chat.setSearch("")
                    }
                }
            }
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        SyncToggle {
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.searchOpen && Chat.hasSelection
            channelId: Chat.selectedChannelId
        }

        RoundIconButton {
            id: jumpButton
            objectName: "jumpToDate"
            iconName: "calendar"
            toolTipText: L10n.jumpToDate
            enabled: Chat.messageCount > 0
            onClicked: dayMenu.popUpDays()
        }

        RoundIconButton {
            objectName: "searchToggle"
            iconName: root.searchOpen ? "close" : "search"
            toolTipText: root.searchOpen ? L10n.closeSearch : L10n.search
            enabled: Chat.hasSelection
            onClicked: root.toggleSearch()
        }
    }

    DayJumpMenu {
        id: dayMenu
        onJumpToDay: key => root.jumpToDay(key)
    }
}
