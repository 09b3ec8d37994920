import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions
import Kivo.App.Compact
import Kivo.App.Devices

// The main screen: below 720 pixels of width the compact layout, otherwise the title bar over the sidebar and the
// chat panel. Files dropped anywhere on it are sent to the selected channel at once.
Item {
    id: root
    objectName: "shell"

    readonly property bool compact: width < 720

    // What the glass panels blur: the window's own backdrop, a few soft colour fields on the base colour.
    Item {
        id: backdrop
        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            color: GlassConfig.reduceEffects ? Theme.background : Theme.withAlpha(Theme.background, 0.55)
        }
        Rectangle {
            x: -width * 0.25
            y: parent.height * 0.35
            width: parent.width * 0.6
            height: width
            radius: width / 2
            opacity: 0.16
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.accent }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Rectangle {
            x: parent.width * 0.62
            y: -height * 0.35
            width: parent.width * 0.5
            height: width
            radius: width / 2
            opacity: 0.12
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Theme.deepViolet }
            }
        }
    }

    Item {
        id: scene
        anchors.fill: parent

        Loader {
            anchors.fill: parent
            sourceComponent: root.compact ? compactLayout : wideLayout
        }
    }

    Component.onCompleted: {
        Backdrop.layer = backdrop
        Backdrop.scene = scene
        // The automation interface and the folder watchers run while the main screen is shown, and the first-run
        // guide is shown over it only.
        Automation.shellShown()
        Onboarding.mainScreenShown()
        if (Bootstrap.accountConfigured)
            announcementsAfterFirstFrame.start()
    }

    // The tray's menu opens the devices panel over whichever layout is shown.
    Connections {
        target: Presence
        function onDevicesPanelRequested() {
            DevicePopups.showDevicesSyncSheet(root)
        }
    }

    // Once the shell's first frame is on its way, the new-channel dialog is made ahead, hidden, in the window's idle
    // time, so that the "+" shows it at once and keeps what is typed right after the click.
    Connections {
        id: firstFrame
        target: root.Window.window
        function onAfterAnimating() {
            firstFrame.enabled = false
            ChannelPopups.prepareChannelDialog(root)
        }
    }

    // The maker's announcements are asked for once per shell, after the frame that builds it; what is still queued
    // when the shell goes (sign-out, a forced update) is not shown over the screen that follows.
    Timer {
        id: announcementsAfterFirstFrame
        interval: 0
        onTriggered: Auth.showAnnouncements()
    }

    Component.onDestruction: {
        Automation.shellGone()
        Onboarding.mainScreenGone()
        if (Bootstrap.accountConfigured)
            Auth.forgetAnnouncements()
    }

    Component {
        id: wideLayout

        Item {
            id: wide
            objectName: "wideLayout"

            // Only this layout has a sidebar; after a spell in the compact layout it is shown again.
            property bool sidebarVisible: true

            WindowTitleBar {
                id: titleBar
                anchors.left: parent.left
                anchors.right: parent.right
            }

            Item {
                id: body
                anchors.top: titleBar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.bottomMargin: 12

                Item {
                    id: sidebarSlot
                    objectName: "sidebarSlot"
                    height: parent.height
                    width: wide.sidebarVisible ? 264 + 12 : 0
                    clip: true

                    Behavior on width {
                        NumberAnimation { duration: 240; easing.type: Easing.OutCubic }
                    }

                    Sidebar {
                        width: 264
                        height: parent.height
                    }
                }

                ChatPanel {
                    anchors.left: sidebarSlot.right
                    anchors.right: parent.right
                    height: parent.height
                    sidebarShown: wide.sidebarVisible
                    onToggleSidebar: wide.sidebarVisible = !wide.sidebarVisible
                }
            }
        }
    }

    Component {
        id: compactLayout

        MobileShell {
            objectName: "compactLayout"
        }
    }

    DropArea {
        objectName: "fileDrop"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: drop => {
            const paths = Desktop.pathsFromUrls(drop.urls)
            if (paths.length > 0) {
                Chat.sendFiles(paths, false)
                drop.accept(Qt.CopyAction)
            }
        }
    }
}
