import QtQuick
import QtQuick.Dialogs
import QtTest
import Kivo.App
import Kivo.App.Actions
import Kivo.Testing

Item {
    id: root
    width: 1000
    height: 700

    Item {
        id: host
        anchors.fill: parent
    }

    Image {
        id: exported
        visible: false
    }

    TestCase {
        name: "MessagePopups"
        when: windowShown

        property var shown: []

        function init() {
            Fixture.reset()
            Chat.selectChannel(Fixture.addChannel("Notes"))
            exported.source = ""
        }

        function cleanup() {
            for (const popup of shown)
                if (MessagePopups.isAlive(popup))
                    popup.close()
            shown = []
        }

        function track(popup) {
            verify(popup, "nothing was shown")
            shown.push(popup)
            tryCompare(popup, "opened", true)
            return popup
        }

        function lastStoredId() {
            const stored = Fixture.storedMessages()
            return stored[stored.length - 1].id
        }

        function receivedFile(name, exists) {
            const path = exists ? Fixture.writeFile("in/" + name, "content") : Fixture.folder + "/in/" + name
            return { id: Fixture.receiveFile("Notes", "Bob", path, false), path: path }
        }

        function menuRowKeys(sheet) {
            const column = sheet.contentItem
            const keys = []
            for (let i = 0; i < column.children.length; ++i) {
                const name = column.children[i].objectName
                if (name.startsWith("menuRow_"))
                    keys.push(name.substring("menuRow_".length))
            }
            return keys.join(" ")
        }

        function test_menuRows_data() {
            return [
                { tag: "text of 80 characters", kind: "text", rows: "copy favorite note delete",
                  make: () => Chat.sendText("a".repeat(80)) },
                { tag: "text of 81 characters", kind: "text", rows: "copy exportImage favorite note delete",
                  make: () => Chat.sendText("a".repeat(81)) },
                { tag: "long link", kind: "link", rows: "copy favorite note delete",
                  make: () => Chat.sendText("https://example.com/" + "a".repeat(100)) },
                { tag: "file on disk", kind: "file", rows: "save favorite note delete",
                  make: () => receivedFile("report.pdf", true).id },
                { tag: "file gone", kind: "file", rows: "favorite note delete",
                  make: () => receivedFile("gone.pdf", false).id },
            ]
        }

        function test_menuRows(data) {
            const id = data.make()
            compare(Chat.message(id).kind, data.kind)
            const sheet = track(MessagePopups.showMessageContextMenu(host, id))
            compare(menuRowKeys(sheet), data.rows)
        }

        function test_deleteFromMenu_data() {
            return [
                { tag: "incoming picture", fileKept: false,
                  make: () => {
                      const path = Fixture.writeImage("in/sunset.png", 8, 8, "orange")
                      return { id: Fixture.receiveFile("Notes", "Bob", path, false), path: path }
                  } },
                { tag: "outgoing picture", fileKept: true,
                  make: () => {
                      const path = Fixture.writeImage("mine/sunset.png", 8, 8, "orange")
                      Chat.sendFiles([path], false)
                      return { id: lastStoredId(), path: path }
                  } },
                { tag: "received file already gone", fileKept: false,
                  make: () => receivedFile("gone.pdf", false) },
            ]
        }

        function test_deleteFromMenu(data) {
            const made = data.make()
            verify(made.id > 0)
            const sheet = track(MessagePopups.showMessageContextMenu(host, made.id))
            mouseClick(findChild(sheet.contentItem, "menuRow_delete"))
            compare(Chat.message(made.id).valid, false)
            compare(Fixture.storedMessages().length, 0)
            compare(Fixture.fileExists(made.path), data.fileKept)
        }

        function test_savingBlankNoteRemovesIt() {
            const id = Chat.sendText("remember the milk")
            Chat.setNote(id, "oat, not cow")
            verify(Chat.message(id).hasNote)

            const dialog = track(MessagePopups.showNoteDialog(host, id))
            const field = findChild(dialog.contentItem, "noteField")
            compare(field.text, "oat, not cow")
            field.text = "  \n "
            mouseClick(findChild(dialog.contentItem, "noteSave"))

            verify(!Chat.message(id).hasNote)
            tryVerify(() => !MessagePopups.isAlive(dialog), 5000, "the dialog stays open after saving")
        }

        function test_saveCopiesTheFileWhereChosen() {
            const made = receivedFile("report.pdf", true)
            const dialog = MessagePopups.askWhereToSave(host, made.path)
            verify(dialog)
            compare(Desktop.pathFromUrl(dialog.selectedFile).split("/").pop(), "report.pdf")
            // The dialog closes on the file the user chose (its own accept() would read its file name field).
            const target = Fixture.folder + "/report copy.pdf"
            dialog.selectedFile = Desktop.urlFromPath(target)
            dialog.done(FileDialog.Accepted)
            verify(Fixture.fileExists(target))
            verify(Fixture.fileExists(made.path))
        }

        // The favourites dialog reaches MessagePopups through its own module's folder, not through an import.
        function test_favoriteRowOpensItsFile() {
            const made = receivedFile("kept.txt", true)
            Chat.toggleFavorite(made.id)
            const dialog = track(ShellPopups.showFavoritesDialog(host))
            const list = findChild(dialog.contentItem, "favoritesList")
            tryCompare(list, "count", 1)
            mouseClick(list.itemAtIndex(0))
            let viewer = null
            tryVerify(() => (viewer = findChild(host.Window.window.contentItem, "textViewer")) !== null)
            track(viewer)
            compare(findChild(viewer.contentItem, "previewTitle").text, "kept.txt")
        }

        function test_burnAfterReadImageGoesWhenViewerCloses() {
            const path = Fixture.writeImage("in/secret.png", 40, 30, "red")
            const id = Fixture.receiveFile("Notes", "Bob", path, true)
            Chat.toggleFavorite(id)
            compare(Chat.messageCount, 1)
            compare(Chat.favorites.rowCount(), 1)

            const viewer = track(MessagePopups.openMessageAttachment(host, id))
            compare(viewer.objectName, "imageViewer")
            verify(Fixture.fileExists(path), "the picture must stay while it is being looked at")

            mouseClick(findChild(viewer.contentItem, "viewerClose"))
            tryVerify(() => !Fixture.fileExists(path))
            compare(Chat.messageCount, 0)
            compare(Chat.favorites.rowCount(), 0)
        }

        function test_textViewer_data() {
            return [
                { tag: "upper-case extension", name: "notes.MD", content: "# Plan\nship it\n",
                  shown: "# Plan\nship it\n" },
                { tag: "UTF-8 shown byte by byte", name: "menu.txt", content: "café", shown: "caf\u00c3\u00a9" },
                { tag: "1 MB file", name: "big.log", content: "x".repeat(1024 * 1024), shown: "x".repeat(131072) },
            ]
        }

        function test_textViewer(data) {
            const path = Fixture.writeFile("in/" + data.name, data.content)
            const id = Fixture.receiveFile("Notes", "Bob", path, false)

            const viewer = track(MessagePopups.openMessageAttachment(host, id))
            compare(viewer.objectName, "textViewer")
            compare(findChild(viewer.contentItem, "previewTitle").text, data.name)
            const text = findChild(viewer.contentItem, "previewText").text
            compare(text.length, data.shown.length)
            verify(text === data.shown, "the preview differs from the file's first bytes")
        }

        function test_exportedPngIsThreeTimesTheCardWidth() {
            const id = Fixture.receiveText("Notes", "Bob", "a long thought ".repeat(12))
            const dialog = track(MessagePopups.showTextImageExport(host, id))
            const card = findChild(dialog.contentItem, "exportCard")
            compare(card.width, 420)

            let path = ""
            dialog.renderCard(written => path = written)
            tryVerify(() => path !== "")
            exported.source = Desktop.urlFromPath(path)
            tryCompare(exported, "status", Image.Ready)
            compare(exported.sourceSize.width, 1260)
        }
    }
}
