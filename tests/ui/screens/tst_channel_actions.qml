import QtQuick
import QtQuick.Dialogs
import QtTest
import Kivo.App
import Kivo.App.Actions
import Kivo.Testing

Item {
    id: root
    width: 900
    height: 1000

    readonly property var popupNames: ["channelDialog", "featureGuide", "deleteChannelDialog"]

    SignalSpy {
        id: notices
        target: Notices
        signalName: "requested"
    }

    Component {
        id: toggleComponent
        SyncToggle { x: 40; y: 40 }
    }

    Component {
        id: moreComponent
        ChannelMoreButton { x: 40; y: 40 }
    }

    Component {
        id: hostComponent
        Item {}
    }

    Component {
        id: sidebarComponent
        Sidebar { width: 264; height: 700 }
    }

    TestCase {
        name: "ChannelPopups"
        when: windowShown

        function windowItem() {
            return root.Window.window.contentItem
        }

        function openPopup() {
            for (const name of root.popupNames) {
                const popup = findChild(windowItem(), name)
                if (popup)
                    return popup
            }
            return null
        }

        function init() {
            Fixture.reset()
            notices.clear()
        }

        // Popups destroy themselves once closed; wait until the last one is gone so tests never see each other's.
        function cleanup() {
            tryVerify(() => {
                const popup = openPopup()
                if (popup && popup.opened)
                    popup.close()
                return popup === null
            })
        }

        function part(popup, name) {
            const item = findChild(popup.contentItem, name)
            verify(item, name)
            return item
        }

        // Every text item under `item` whose text holds `marker`.
        function textsShowing(item, marker, found) {
            if (item.textFormat !== undefined && String(item.text).indexOf(marker) >= 0)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                textsShowing(item.children[i], marker, found)
            return found
        }

        function openDialog(channelId) {
            const dialog = ChannelPopups.showChannelDialog(root, channelId)
            verify(dialog)
            tryCompare(dialog, "opened", true)
            return dialog
        }

        // What the user types right after clicking "+" is the new channel's name, whether the dialog is made on the
        // click, was being made ahead when the click came, or was ready (and, once used, is made again).
        function test_keysTypedRightAfterTheClickNameTheChannel_data() {
            return [
                { tag: "made on the click", ahead: false, waitReady: false, openings: 1 },
                { tag: "made ahead, still being made", ahead: true, waitReady: false, openings: 1 },
                { tag: "made ahead and ready, twice", ahead: true, waitReady: true, openings: 2 }
            ]
        }

        function test_keysTypedRightAfterTheClickNameTheChannel(data) {
            const sidebar = createTemporaryObject(sidebarComponent, root)
            if (data.ahead)
                ChannelPopups.prepareChannelDialog(sidebar)
            for (let opening = 0; opening < data.openings; ++opening) {
                if (data.waitReady)
                    tryVerify(() => ChannelPopups.channelDialogPrepared())
                mouseClick(findChild(sidebar, "newChannelButton"))
                for (const letter of "Trip")
                    keyClick(letter)
                const dialog = openPopup()
                verify(dialog, "no channel dialog shown")
                compare(dialog.nameField.text, "Trip")
                tryCompare(dialog, "opened", true)
                compare(dialog.nameField.text, "Trip")
                keyClick(Qt.Key_Escape)
                tryVerify(() => openPopup() === null)
            }
            verify(!Chat.hasChannels)
        }

        function test_blankNameStoresNothing() {
            const dialog = openDialog(-1)
            compare(part(dialog, "channelDialogTitle").text, "New channel")
            dialog.nameField.text = "   "
            mouseClick(part(dialog, "channelConfirm"))
            verify(dialog.opened)
            verify(!Chat.hasChannels)
        }

        function test_retentionValue_data() {
            return [
                { tag: "count not a number", downs: 2, value: "10x", kind: "byCount", stored: "" },
                { tag: "days trimmed", downs: 1, value: " 30 ", kind: "byAgeDays", stored: "30" },
                { tag: "keep all drops the value", downs: 0, value: "12", kind: "none", stored: "" }
            ]
        }

        function test_retentionValue(data) {
            const id = Fixture.addChannel("Notes")
            const dialog = openDialog(id)
            compare(part(dialog, "channelDialogTitle").text, "Channel settings")
            const box = part(dialog, "retentionBox")
            box.forceActiveFocus()
            for (let i = 0; i < data.downs; ++i)
                keyClick(Qt.Key_Down)
            compare(dialog.retentionValueField.visible, data.kind !== "none")
            dialog.retentionValueField.text = data.value
            mouseClick(part(dialog, "channelConfirm"))
            tryCompare(dialog, "opened", false)
            const stored = Chat.channel(id)
            compare(stored.name, "Notes")
            compare(stored.retentionKind, data.kind)
            compare(stored.retentionValue, data.stored)
        }

        function test_createWithDevicesAnnouncesWithoutSyncing() {
            Fixture.pairDevice("fp-laptop", "Laptop", true)
            Fixture.pairDevice("fp-phone", "Phone", true)
            Fixture.pairDevice("fp-tablet", "Tablet", true)
            const before = Fixture.outboxPending()
            const dialog = openDialog(-1)
            verify(!part(dialog, "noPairedDevices").visible)
            dialog.nameField.text = "Projects"
            mouseClick(part(dialog, "syncDevice_fp-laptop"))
            mouseClick(part(dialog, "syncDevice_fp-tablet"))
            mouseClick(part(dialog, "syncDevice_fp-phone"))
            // Unchecking takes a device out again.
            mouseClick(part(dialog, "syncDevice_fp-tablet"))
            mouseClick(part(dialog, "channelConfirm"))
            tryCompare(dialog, "opened", false)

            const stored = Chat.channel(Chat.selectedChannelId)
            compare(stored.name, "Projects")
            compare(stored.syncTargets.slice().sort(), ["fp-laptop", "fp-phone"])
            compare(stored.syncEnabled, false)
            compare(Fixture.outboxPending(), before + 2) // announced to each of the two devices
        }

        function test_watchedFoldersRow_data() {
            return [
                { tag: "new channel", editing: false, automation: true, shown: false },
                { tag: "edited, nothing on", editing: true, automation: false, shown: false },
                { tag: "edited, automation on", editing: true, automation: true, shown: true }
            ]
        }

        function test_watchedFoldersRow(data) {
            const id = Fixture.addChannel("Scripts")
            const dialog = openDialog(data.editing ? id : -1)
            if (data.automation)
                mouseClick(part(dialog, "publicApiSwitch"))
            const row = part(dialog, "watchedFoldersSection")
            compare(row.visible, data.shown)
        }

        function test_firstSyncTapShowsGuide_data() {
            return [
                { tag: "got it", button: "guideGotIt", opensSettings: false },
                { tag: "open channel settings", button: "guideAction", opensSettings: true }
            ]
        }

        function test_firstSyncTapShowsGuide(data) {
            const id = Fixture.addChannel("Notes")
            const toggle = createTemporaryObject(toggleComponent, root, { channelId: id })
            mouseClick(toggle)
            const guide = findChild(windowItem(), "featureGuide")
            verify(guide)
            tryCompare(guide, "opened", true)
            compare(part(guide, "guideTitle").text, "Auto-sync")
            compare(Chat.channel(id).syncEnabled, false)
            verify(!Settings.syncGuideSeen)

            mouseClick(part(guide, data.button))
            tryCompare(Settings, "syncGuideSeen", true)
            const dialog = findChild(windowItem(), "channelDialog")
            compare(dialog !== null, data.opensSettings)
            if (dialog) {
                compare(dialog.channelId, id)
                dialog.close()
            }
            compare(Chat.channel(id).syncEnabled, false)

            tryVerify(() => openPopup() === null)
            mouseClick(toggle)
            compare(Chat.channel(id).syncEnabled, true)
            compare(toggle.iconName, "sync")
            verify(openPopup() === null)
        }

        function test_toolTip_data() {
            return [
                { tag: "two of three syncing", devices: [true, true, false], sync: true,
                  text: "Syncing to 2 paired devices" },
                { tag: "one syncing", devices: [true, false], sync: true, text: "Syncing to 1 paired device" },
                { tag: "none syncing", devices: [false], sync: true,
                  text: "Sync on - pair a device in Devices & sync" },
                { tag: "sync off", devices: [true], sync: false, text: "Sync this channel to paired devices" }
            ]
        }

        function test_toolTip(data) {
            const id = Fixture.addChannel("Notes")
            data.devices.forEach((syncing, i) => Fixture.pairDevice("fp-" + i, "Device " + i, syncing))
            const toggle = createTemporaryObject(toggleComponent, root, { channelId: id })
            Chat.setChannelSyncEnabled(id, data.sync)
            compare(toggle.toolTipText, data.text)
            compare(toggle.iconName, data.sync ? "sync" : "syncOff")
        }

        function test_moreMenu_data() {
            return [
                { tag: "settings", row: 0, edits: 1, exports: 0 },
                { tag: "export", row: 1, edits: 0, exports: 1 }
            ]
        }

        function test_moreMenu(data) {
            const more = createTemporaryObject(moreComponent, root)
            const edits = createTemporaryObject(signalSpy, root, { target: more, signalName: "editRequested" })
            const exports = createTemporaryObject(signalSpy, root, { target: more, signalName: "exportRequested" })
            mouseClick(more)
            tryCompare(more.menu, "opened", true)
            compare(more.menu.count, 2)
            compare(more.menu.itemAt(0).text, "Channel settings")
            compare(more.menu.itemAt(1).text, "Export channel")
            compare(more.menu.itemAt(0).height, 48)
            verify(more.menu.y >= more.height)
            mouseClick(more.menu.itemAt(data.row))
            compare(edits.count, data.edits)
            compare(exports.count, data.exports)
            tryCompare(more.menu, "visible", false)
        }

        function test_deleteNeedsConfirmation_data() {
            return [
                { tag: "cancel", button: "deleteCancel", deleted: false },
                { tag: "delete", button: "deleteConfirm", deleted: true }
            ]
        }

        function test_deleteNeedsConfirmation(data) {
            const id = Fixture.addChannel("Old")
            const dialog = ChannelPopups.confirmDeleteChannel(root, id)
            tryCompare(dialog, "opened", true)
            compare(part(dialog, "deleteChannelText").text,
                    "Delete \"Old\" and its messages on this device? It won't be recreated by synced devices.")
            verify(Chat.channel(id).valid)
            mouseClick(part(dialog, data.button))
            tryCompare(dialog, "opened", false)
            compare(!Chat.channel(id).valid, data.deleted)
        }

        // A channel or device name with markup, as another device may announce it, shows as the characters it is.
        function test_namesWithMarkupAreShownAsWritten_data() {
            return [
                { tag: "delete confirmation", open: id => ChannelPopups.confirmDeleteChannel(root, id) },
                { tag: "channel settings", open: id => openDialog(id) },
            ]
        }

        function test_namesWithMarkupAreShownAsWritten(data) {
            const markup = '<b>x</b><img src="http://127.0.0.1:1/x.png">'
            const id = Fixture.addChannel(markup)
            Fixture.pairDevice("fp-markup", markup, true)
            const popup = data.open(id)
            tryCompare(popup, "opened", true)
            const shown = textsShowing(popup.contentItem, "<img", [])
            verify(shown.length >= 1, "the name is not shown")
            for (const text of shown)
                compare(text.textFormat, Text.PlainText, text.objectName + " " + text.text)
        }

        function test_exportSuggestsSafeNameAndCancelsQuietly() {
            const id = Fixture.addChannel("a:b/c*?")
            const picker = ChannelPopups.exportChannel(root, id)
            verify(picker)
            compare(Desktop.pathFromUrl(picker.selectedFile).split("/").pop(), "a-b-c--.zip")
            compare(picker.acceptLabel, "Export")
            compare(picker.nameFilters, ["Zip archive (*.zip)"])
            picker.reject()
            verify(!Chat.exporting)
            compare(notices.count, 0)
        }

        function test_exportPickerHandsTheChosenFileOn() {
            const id = Fixture.addChannel("Picked")
            Fixture.receiveFile("Picked", "Bob", Fixture.writeFile("in/plan.txt", "plan"), false)
            const picker = ChannelPopups.exportChannel(root, id)
            // The dialog closes on the file the user chose (its own accept() would read its file name field).
            const chosen = Fixture.folder + "/picked.zip"
            picker.selectedFile = Desktop.urlFromPath(chosen)
            picker.done(FileDialog.Accepted)
            tryCompare(notices, "count", 1)
            compare(notices.signalArguments[0][0], "Exported 1 file to " + chosen)
            verify(Fixture.fileExists(chosen))
        }

        function test_exportWithoutLocalFiles() {
            const id = Fixture.addChannel("Offered")
            Fixture.receiveFile("Offered", "Bob", Fixture.folder + "/never-downloaded/report.pdf", false)
            const host = createTemporaryObject(hostComponent, root)
            const target = Fixture.folder + "/offered.zip"
            ChannelPopups.exportTo(host, id, target)
            compare(notices.count, 1)
            compare(notices.signalArguments[0][0], "No local files are available in this channel.")
            verify(!Chat.exporting)
            verify(!Fixture.fileExists(target))
        }

        // The screen that started an export (a channel tile) may be gone before the archive is written: the
        // outcome still shows.
        function test_exportWritesArchive_data() {
            return [
                { tag: "starter stays", starterGoes: false },
                { tag: "starter goes", starterGoes: true },
            ]
        }

        function test_exportWritesArchive(data) {
            const id = Fixture.addChannel("Project")
            Fixture.receiveFile("Project", "Bob", Fixture.writeFile("in/plan.txt", "plan"), false)
            Fixture.receiveFile("Project", "Bob", Fixture.writeFile("in/notes.md", "notes"), false)
            // Enough to write that the starter is gone well before the archive is complete.
            const bulk = Array.from({ length: 1 << 16 }, (_, i) => (i * 2654435761 >>> 0).toString(36)).join("")
            Fixture.receiveFile("Project", "Bob", Fixture.writeFile("in/bulk.txt", bulk.repeat(8)), false)
            const host = createTemporaryObject(hostComponent, root, { objectName: "exportStarter" })
            // Without an extension the archive gains ".zip".
            const chosen = Fixture.folder + "/Project export"
            ChannelPopups.exportTo(host, id, chosen)
            verify(Chat.exporting)
            verify(findChild(windowItem(), "exportProgress"))
            if (data.starterGoes) {
                host.destroy()
                tryVerify(() => findChild(root, "exportStarter") === null)
                if (!Chat.exporting)
                    skip("the archive was complete before its starter had gone")
            }

            tryCompare(notices, "count", 1)
            compare(notices.signalArguments[0][0], "Exported 3 files to " + chosen + ".zip")
            compare(notices.signalArguments[0][1], 4000)
            verify(Fixture.fileExists(chosen + ".zip"))
            tryVerify(() => findChild(windowItem(), "exportProgress") === null)
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
