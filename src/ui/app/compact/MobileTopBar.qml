import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Onboarding

// The compact layout's top bar: the menu, the channel's name or the search field, jump to date, the search
// switch, the settings and the window's own minimise and close (the window has no frame). The name's area moves the
// window.
Item {
    id: root
    objectName: "compactTopBar"

    property bool searchOpen: false

    signal menuRequested()
    signal searchToggled()
    signal settingsRequested()
    signal jumpToDay(string key)

    implicitHeight: 56

    MobileIconBtn {
        id: menuButton
        objectName: "compactMenu"
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        iconName: "menu"
        toolTipText: L10n.chats
        onClicked: root.menuRequested()

        GuideAnchor { key: Onboarding.menuKey }
    }

    Item {
        id: middle
        anchors.left: menuButton.right
        anchors.leftMargin: 4
        anchors.right: trailing.left
        anchors.rightMargin: 4
        height: parent.height

        WindowDragArea {
            anchors.fill: parent
        }

        KitLabel {
            objectName: "compactTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            visible: !root.searchOpen
            text: Chat.hasSelection ? Chat.selectedChannelName : "Kivo"
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Chat.hasSelection ? Theme.textPrimary : Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        Loader {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            active: root.searchOpen
            sourceComponent: MobileSearchField {}
        }
    }

    Row {
        id: trailing
        anchors.right: captions.left
        anchors.verticalCenter: parent.verticalCenter

        MobileIconBtn {
            objectName: "compactJump"
            visible: !root.searchOpen
            iconName: "calendar"
            toolTipText: L10n.jumpToDate
            enabled: Chat.messageCount > 0
            onClicked: dayMenu.popUpDays()
        }
        MobileIconBtn {
            objectName: "compactSearchToggle"
            iconName: root.searchOpen ? "close" : "search"
            toolTipText: root.searchOpen ? L10n.closeSearch : L10n.searchMessages
            enabled: Chat.hasSelection
            onClicked: root.searchToggled()
        }
        MobileIconBtn {
            objectName: "compactSettings"
            iconName: "person"
            toolTipText: L10n.settingsTitle
            onClicked: root.settingsRequested()
        }
    }

    Row {
        id: captions
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter

        CaptionButton {
            objectName: "minimizeButton"
            captionAction: CaptionButton.Minimize
        }
        CaptionButton {
            objectName: "closeButton"
            captionAction: CaptionButton.Close
        }
    }

    DayJumpMenu {
        id: dayMenu
        onJumpToDay: key => root.jumpToDay(key)
    }
}
