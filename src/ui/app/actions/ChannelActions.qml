pragma Singleton
import QtQuick
import QtQuick.Dialogs
import Kivo.Kit
import Kivo.App

// Channel-level actions reachable from any screen: the channel dialog, the delete confirmation, the export, the
// feature guide and the short "not yet" notice. Each function that opens something returns it, so callers (and
// tests) can follow it.
QtObject {
    readonly property Component channelDialog: Component { ChannelDialog {} }
    readonly property Component deleteChannelDialog: Component { DeleteChannelDialog {} }
    readonly property Component featureGuide: Component { FeatureGuide {} }

    readonly property Component exportPicker: Component {
        FileDialog {
            title: L10n.exportChannel
            fileMode: FileDialog.SaveFile
            nameFilters: ["Zip archive (*.zip)"]
            acceptLabel: "Export"
        }
    }

    // Reports the outcome of one export. Owned by the screen that started it: when that screen goes, this goes
    // with it and the outcome is dropped unseen.
    readonly property Component exportOutcome: Component {
        Connections {
            id: outcome
            target: Chat
            function onExportFinished(notice) {
                Notices.show(notice, 4000)
                outcome.destroy()
            }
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
                Text {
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

    // channelId -1 makes a new channel.
    function showChannelDialog(host, channelId) {
        return open(channelDialog, host, { channelId: channelId })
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

    // What follows the save dialog: writes the archive at `path` (".zip" is added when missing) and reports the
    // outcome to `host` while it still exists.
    function exportTo(host, channelId, path) {
        // A running export keeps its own pill and outcome; a second one would not start.
        if (!host || path === "" || Chat.exporting)
            return
        exportOutcome.createObject(host)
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
