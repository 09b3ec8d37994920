pragma Singleton
import QtQuick
import QtQuick.Dialogs
import Kivo.Kit
import Kivo.App

// What the user can do with one message: the action menu, the note dialog, opening its file in a viewer or with
// the system, and the text-to-image export. Every function that shows something returns it (null when nothing
// was shown), so that callers and tests can follow it.
QtObject {
    readonly property Component menuComponent: Component { MessageMenu {} }
    readonly property Component noteComponent: Component { NoteDialog {} }
    readonly property Component imageViewerComponent: Component { ImageViewer {} }
    readonly property Component textViewerComponent: Component { TextViewer {} }
    readonly property Component exportComponent: Component { TextImageExportDialog {} }
    readonly property Component saveCopyComponent: Component {
        FileDialog {
            fileMode: FileDialog.SaveFile
        }
    }

    // A destroyed object keeps its JavaScript wrapper but loses every property.
    function isAlive(item) {
        return !!item && item.objectName !== undefined
    }

    function openPopup(host, component, properties) {
        if (!isAlive(host) || !host.Window.window)
            return null
        const popup = component.createObject(host.Window.window.contentItem, properties)
        popup.open()
        return popup
    }

    function showMessageContextMenu(host, messageId) {
        const message = Chat.message(messageId)
        if (!message.valid)
            return null
        const offer = Chat.menuFor(messageId)
        const rows = []
        if (offer.copy)
            rows.push({ key: "copy", icon: "copy", text: L10n.copyText })
        if (offer.exportImage)
            rows.push({ key: "exportImage", icon: "image", text: L10n.exportAsImage })
        if (offer.save)
            rows.push({ key: "save", icon: "save", text: L10n.saveTo })
        rows.push(offer.isFavorite
                  ? { key: "favorite", icon: "star", text: L10n.removeFromFavorites, iconColor: Theme.accentText }
                  : { key: "favorite", icon: "starOutline", text: L10n.addToFavorites })
        rows.push({ key: "note", icon: "note", text: offer.hasNote ? L10n.editNote : L10n.addNote })
        rows.push({ key: "delete", icon: "delete", text: L10n.delete, color: Theme.danger })
        if (message.outgoing)
            rows.push(...deliveryRows(messageId))

        const sheet = openPopup(host, menuComponent, { rows: rows })
        if (sheet)
            sheet.chosen.connect(key => runMenuAction(host, sheet, message, offer.localPath, key))
        return sheet
    }

    // One row for each device the message is meant for, with where it stands; after a failed one, a row to retry it.
    function deliveryRows(messageId) {
        const rows = []
        for (const delivery of Chat.deliveries(messageId)) {
            const state = delivery.state === "delivered" ? L10n.deliveryDelivered
                        : delivery.state === "failed" ? L10n.deliveryFailed
                        : L10n.deliveryWaiting
            const when = delivery.deliveredAtMs > 0 ? " " + Format.hhmm(delivery.deliveredAtMs) : ""
            rows.push({
                key: "delivery_" + delivery.deliveryId,
                icon: delivery.state === "delivered" ? "check" : delivery.state === "failed" ? "error" : "clock",
                text: delivery.device + " · " + state + when,
                iconColor: delivery.state === "delivered" ? Theme.success
                         : delivery.state === "failed" ? Theme.danger : Theme.textMuted
            })
            if (delivery.state === "failed")
                rows.push({ key: "retry_" + delivery.deliveryId, icon: "update", text: L10n.retrySendingTo(delivery.device) })
        }
        return rows
    }

    function runMenuAction(host, sheet, message, localPath, key) {
        if (key.startsWith("retry_")) {
            Chat.retryDelivery(Number(key.slice("retry_".length)))
            sheet.close()
            return
        }
        if (key.startsWith("delivery_")) {
            sheet.close()
            return
        }
        switch (key) {
        case "copy":
            Desktop.copyText(message.body)
            sheet.close()
            Notices.show(L10n.copied, 1000)
            break
        case "exportImage":
            sheet.close()
            showTextImageExport(host, message.id)
            break
        case "save":
            sheet.close()
            askWhereToSave(host, localPath)
            break
        case "favorite":
            Chat.toggleFavorite(message.id)
            sheet.close()
            break
        case "note":
            sheet.close()
            showNoteDialog(host, message.id)
            break
        case "delete":
            // No confirmation: the row is explicit and the menu was opened on purpose.
            sheet.close()
            Chat.deleteMessage(message.id)
            break
        }
    }

    function askWhereToSave(host, path) {
        if (!isAlive(host) || !host.Window.window)
            return null
        const dialog = saveCopyComponent.createObject(host.Window.window.contentItem) as FileDialog
        // Set once the dialog knows it saves: before that it refuses a file that does not exist yet.
        const folder = Desktop.downloadsFolderUrl()
        dialog.currentFolder = folder
        dialog.selectedFile = Desktop.urlFromPath(Desktop.pathFromUrl(folder) + "/" + Format.fileName(path))
        dialog.accepted.connect(() => {
            saveCopy(path, Desktop.pathFromUrl(dialog.selectedFile))
            dialog.destroy()
        })
        dialog.rejected.connect(() => dialog.destroy())
        dialog.open()
        return dialog
    }

    // After the save dialog: a copy of the message's file at the chosen place, replacing what is there. A failed
    // copy leaves nothing to undo, so it passes silently.
    function saveCopy(fromPath, toPath) {
        if (toPath !== "")
            Desktop.copyFile(fromPath, toPath)
    }

    function showNoteDialog(host, messageId) {
        return openPopup(host, noteComponent, { messageId: messageId })
    }

    function openMessageAttachment(host, messageId) {
        const opening = Chat.openAttachment(messageId)
        // Burn after read happens once the viewer is closed, and only while the screen that opened it is there.
        const finish = () => {
            if (isAlive(host))
                Chat.finishViewing(messageId)
        }
        if (opening.action === OpenAction.Image)
            return showImagePreview(host, opening.path, finish)
        if (opening.action === OpenAction.Text)
            return showTextFilePreview(host, opening.path, finish)
        return null
    }

    function showImagePreview(host, path, onClosed) {
        const viewer = openPopup(host, imageViewerComponent, { path: path })
        if (viewer && onClosed)
            viewer.closed.connect(onClosed)
        return viewer
    }

    function showTextFilePreview(host, path, onClosed) {
        const viewer = openPopup(host, textViewerComponent, { path: path })
        if (viewer && onClosed)
            viewer.closed.connect(onClosed)
        return viewer
    }

    function showTextImageExport(host, messageId) {
        return openPopup(host, exportComponent, { messageId: messageId })
    }
}
