import QtQuick
import Kivo.App

// Shows the maker's announcements that wait, one at a time, over whatever the window shows. Closing one marks it
// seen and brings the next after the current frame. Only made when an account service is configured.
Item {
    id: root
    objectName: "announcementHost"

    readonly property bool showing: dialog !== null
    property AnnouncementDialog dialog: null

    Component {
        id: dialogComponent
        AnnouncementDialog {}
    }

    // Runs once the current frame is done.
    Timer {
        id: nextDialog
        interval: 0
        onTriggered: root.show()
    }

    Connections {
        target: Auth
        function onAnnouncementChanged() {
            // The queue was dropped (the shell went): the one on screen goes with it.
            if (root.dialog && !Auth.hasAnnouncement) {
                const dropped = root.dialog
                root.dialog = null
                dropped.close()
            }
            root.schedule()
        }
    }

    Component.onCompleted: schedule()

    function schedule() {
        if (showing || !Auth.hasAnnouncement)
            return
        nextDialog.restart()
    }

    function show() {
        if (showing || !Window.window || !Auth.hasAnnouncement)
            return
        // The dialog keeps its own copy: Auth.announcement moves on to the next one as soon as this one closes.
        const announcement = Auth.announcement
        const shown = dialogComponent.createObject(Window.window.contentItem, {
            title: announcement.title,
            body: announcement.body,
            level: announcement.level,
            url: announcement.url,
            dismissible: announcement.dismissible,
        })
        dialog = shown
        shown.learnMore.connect(() => Auth.openAnnouncementLink())
        shown.closed.connect(() => {
            // A dialog whose queue was dropped is not the one Auth would mark seen now.
            if (root.dialog !== shown)
                return
            root.dialog = null
            Auth.closeAnnouncement()
            root.schedule()
        })
        shown.open()
    }
}
