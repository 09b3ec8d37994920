import QtQuick
import Kivo.App

// What a composer holds until it is sent, and the order of a send, shared by the composers of both layouts: the
// files waiting to go (kept in the picker's order, unreadable ones dropped) go first, then the text.
QtObject {
    id: draft

    property var pendingFiles: []
    // The notice when nothing picked can be read.
    property string unreadableNotice: L10n.fileReadError

    function addPickedFiles(paths) {
        const kept = paths.filter(p => p.trim() !== "" && Desktop.fileExists(p))
        if (kept.length === 0) {
            Notices.show(unreadableNotice, 4000)
            return
        }
        pendingFiles = pendingFiles.concat(kept)
    }

    // A paste of files copied in a file manager or of a picture attaches them; false when the clipboard holds
    // neither, so that the text field pastes its text as usual.
    function pasteAttachments() {
        if (!Desktop.clipboardHoldsAttachments())
            return false
        const pasted = Desktop.pasteAttachments()
        if (pasted.error !== "")
            Notices.show(L10n.pastePictureFailed(pasted.error), 4000)
        else
            addPickedFiles(pasted.files)
        return true
    }

    function removePendingAt(index) {
        const copy = pendingFiles.slice()
        copy.splice(index, 1)
        pendingFiles = copy
    }

    // Sends the waiting files (for review when asked), then the text; false when there was nothing to send.
    function send(text, review) {
        const hasText = text.trim() !== ""
        const hasFiles = pendingFiles.length > 0
        if (!hasText && !hasFiles)
            return false
        if (hasFiles) {
            Chat.sendFiles(pendingFiles.slice(), review)
            pendingFiles = []
        }
        if (hasText)
            Chat.sendText(text)
        return true
    }
}
