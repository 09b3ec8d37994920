pragma Singleton
import QtQuick
import QtQuick.Dialogs
import Kivo.Kit
import Kivo.App

// Channel-level actions reachable from any screen: the channel dialog, the delete confirmation, the export, the
// feature guide and the short "not yet" notice. Each function that opens something returns it, so callers (and
// tests) can follow it.
QtObject {
    // The user picked or made a channel: what they type next belongs in the composer, which answers this.
    signal composeRequested()

    readonly property Component channelDialog: Component { ChannelDialog {} }
    readonly property Component deleteChannelDialog: Component { DeleteChannelDialog {} }
    readonly property Component featureGuide: Component { FeatureGuide {} }

    readonly property Component exportPicker: Component {
        FileDialog {
            title: L10n.exportChannel
            fileMode: FileDialog.SaveFile
            nameFilters: [L10n.zipArchiveFilter]
            acceptLabel: L10n.export
        }
    }

    // Reports how each export ended. The singleton holds it, not the screen that started the export: a channel
    // tile comes and goes as the list scrolls or is filtered, and the outcome must not go with it.
    readonly property Connections exportOutcome: Connections {
        target: Chat
        function onExportFinished(notice) {
            Notices.show(notice, 4000)
        }
    }

    // A small floating pill that turns while the archive is written, with how many files are in.
    readonly property Component exportProgress: Component {
        Rectangle {
            id: pill
            objectName: "exportProgress"

            property int done: 0
            property int total: 0

            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            y: 16
            z: 999
            width: row.implicitWidth + 28
            height: 36
            radius: 18
            color: Theme.surface
            border.color: Theme.hairline

            Connections {
                target: Chat
                function onExportProgress(done, total) {
                    pill.done = done
                    pill.total = total
                }
                function onExportingChanged() {
                    if (!Chat.exporting)
                        pill.destroy()
                }
            }

            Row {
                id: row
                anchors.centerIn: parent
                spacing: 10

                ProgressRing {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                    color: Theme.accentText
                }
                KitLabel {
                    objectName: "exportCount"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: pill.total > 0
                    text: pill.done + " / " + pill.total
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
            }
        }
    }

    // The item popups are placed under; null once the host has left its window (or was destroyed).
    function windowItem(host) {
        if (!host || !host.Window || !host.Window.window)
            return null
        return host.Window.window.contentItem
    }

    function open(component, host, props) {
        const under = windowItem(host)
        if (!under)
            return null
        const popup = component.createObject(under, props)
        popup.open()
        return popup
    }

    function openChannel(channelId) {
        Chat.selectChannel(channelId)
        composeRequested()
    }

    // The new-channel dialog made ahead of its click, hidden, in the window's idle time: built on the click, the
    // first one kept a slow machine busy for long after it, and what the user typed meanwhile was lost. Held for
    // one host (the shell) and its window, with it as parent so that it goes with it; made again after each use.
    property var preparedChannelDialog: null
    property Item preparedChannelDialogHost: null

    function prepareChannelDialog(host) {
        if (!windowItem(host) || (preparedChannelDialog && preparedChannelDialogHost === host))
            return
        preparedChannelDialogHost = host
        // Named apart until shown: a hidden dialog is not the one the user (or a script) looks for.
        preparedChannelDialog = channelDialog.incubateObject(host, {
            channelId: -1,
            objectName: "preparedChannelDialog"
        }, Qt.Asynchronous)
    }

    function channelDialogPrepared() {
        return preparedChannelDialog !== null && preparedChannelDialog.status === Component.Ready
            && preparedChannelDialogHost !== null
    }

    // The prepared dialog when it was made for `host`'s window, finished now if it is still being made; else null.
    function takePreparedChannelDialog(host) {
        const incubator = preparedChannelDialog
        const preparedFor = preparedChannelDialogHost
        if (!incubator || !preparedFor || windowItem(preparedFor) !== windowItem(host))
            return null
        preparedChannelDialog = null
        if (incubator.status === Component.Loading)
            incubator.forceCompletion()
        const dialog = incubator.status === Component.Ready ? incubator.object : null
        if (!dialog)
            return null
        dialog.objectName = "channelDialog"
        // The next one is made once this one has gone.
        dialog.closed.connect(() => prepareChannelDialog(preparedFor))
        return dialog
    }

    // channelId -1 makes a new channel.
    function showChannelDialog(host, channelId) {
        let dialog = channelId < 0 ? takePreparedChannelDialog(host) : null
        if (dialog)
            dialog.open()
        else
            dialog = open(channelDialog, host, { channelId: channelId })
        // Only once closed: closing hands the focus back to where it was before the dialog opened.
        if (dialog && channelId < 0)
            dialog.closed.connect(() => {
                if (dialog.saved)
                    composeRequested()
            })
        return dialog
    }

    function confirmDeleteChannel(host, channelId) {
        const existing = Chat.channel(channelId)
        if (!existing.valid)
            return null
        return open(deleteChannelDialog, host, { channelId: channelId, channelName: existing.name })
    }

    function exportChannel(host, channelId) {
        const under = windowItem(host)
        if (!under)
            return null
        const picker = exportPicker.createObject(under) as FileDialog
        picker.accepted.connect(() => {
            exportTo(host, channelId, Desktop.pathFromUrl(picker.selectedFile))
            picker.destroy()
        })
        picker.rejected.connect(() => picker.destroy())
        // Set once the dialog knows it saves: before that it refuses a file that does not exist yet.
        const folder = Desktop.downloadsFolderUrl()
        picker.currentFolder = folder
        const suggested = Desktop.pathFromUrl(folder) + "/" + Chat.suggestedArchiveName(channelId)
        picker.selectedFile = Desktop.urlFromPath(suggested)
        picker.open()
        return picker
    }

    // What follows the save dialog: writes the archive at `path` (".zip" is added when missing); the outcome shows
    // as a notice even when `host` is gone by then.
    function exportTo(host, channelId, path) {
        // A running export keeps its own pill and outcome; a second one would not start.
        if (!host || path === "" || Chat.exporting)
            return
        Chat.exportChannel(channelId, path)
        const under = windowItem(host)
        if (Chat.exporting && under)
            exportProgress.createObject(under)
    }

    // options: {icon, title, body, actionLabel, onAction, onClosed}; actionLabel and onAction are optional, and
    // onClosed runs once the guide has closed, whichever way.
    function showFeatureGuide(host, options) {
        return open(featureGuide, host, {
            iconName: options.icon || "",
            title: options.title || "",
            body: options.body || "",
            actionLabel: options.actionLabel || "",
            actionCallback: options.onAction || null,
            closedCallback: options.onClosed || null
        })
    }

    function notYet(text) {
        Notices.show(text, 2000)
    }
}
