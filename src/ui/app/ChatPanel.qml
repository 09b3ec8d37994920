import QtQuick
import Kivo.Kit
import Kivo.App

// The right-hand pane: header, kind filters while searching, the thread (or its placeholders) and the composer.
GlassSurface {
    id: root
    objectName: "chatPanel"

    property bool sidebarShown: true
    property bool searchOpen: false
    signal toggleSidebar()

    source: Backdrop.layer
    radius: 10
    blurStrength: 18
    tint: Theme.glassTint
    opacity: 0

    // How far below its place the panel is while it enters. A plain value, not a binding to the height: the
    // entrance animation writes it without removing a binding, which would then move the panel again on a resize.
    property real slide: 0
    transform: Translate { y: root.slide }

    Component.onCompleted: enter.start()

    SequentialAnimation {
        id: enter
        PauseAnimation { duration: 80 }
        ParallelAnimation {
            NumberAnimation { target: root; property: "opacity"; from: 0; to: 1; duration: 450; easing.type: Easing.OutCubic }
            NumberAnimation { target: root; property: "slide"; from: root.height * 0.03; to: 0; duration: 450; easing.type: Easing.OutCubic }
        }
    }

    Column {
        id: top
        width: parent.width

        PanelHeader {
            width: parent.width
            sidebarShown: root.sidebarShown
            searchOpen: root.searchOpen
            onToggleSidebar: root.toggleSidebar()
            onToggleSearch: {
                root.searchOpen = !root.searchOpen
                if (!root.searchOpen)
                    Chat.setSearch("")
            }
            onJumpToDay: key => thread.scrollToDay(key)
        }

        FilterList {
            width: parent.width
            visible: root.searchOpen
        }

        Rectangle {
            width: parent.width
            height: 1
            visible: root.searchOpen
            color: Theme.divider
        }
    }

    Item {
        id: body
        anchors.top: top.bottom
        anchors.bottom: composer.visible ? composer.top : parent.bottom
        width: parent.width

        NoChannelState {
            anchors.fill: parent
            visible: !Chat.hasSelection
        }

        EmptyThread {
            anchors.fill: parent
            visible: Chat.hasSelection && Chat.messageCount === 0
        }

        Thread {
            id: thread
            anchors.fill: parent
            visible: Chat.hasSelection && Chat.messageCount > 0
        }
    }

    Composer {
        id: composer
        anchors.bottom: parent.bottom
        width: parent.width
        visible: Chat.hasSelection
    }
}
