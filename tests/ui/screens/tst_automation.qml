import QtQuick
import QtQuick.Dialogs
import QtTest
import Kivo.App
import Kivo.App.Actions
import Kivo.Testing

// Scripts asking for a channel, and the folders that feed one.
Item {
    id: root
    width: 1120
    height: 900

    AutomationAuthHost {}

    TestCase {
        name: "Automation"
        when: windowShown

        function windowItem() {
            return root.Window.window.contentItem
        }

        function init() {
            Fixture.reset()
        }

        function cleanup() {
            for (;;) {
                const prompt = findChild(windowItem(), "automationPrompt")
                if (!prompt)
                    break
                mouseClick(findChild(prompt, "automationDeny"))
                tryVerify(() => findChild(windowItem(), "automationPrompt") !== prompt)
            }
            const dialog = findChild(windowItem(), "channelDialog")
            if (dialog) {
                dialog.close()
                tryVerify(() => findChild(windowItem(), "channelDialog") === null)
            }
            verify(!Automation.pendingRequest.hasRequest)
        }

        // A channel that scripts may ask for.
        function automationChannel(name) {
            const id = Fixture.addChannel(name)
            verify(Chat.saveChannel(id, name, "", "none", "", true, []))
            return id
        }

        function waitForPrompt(source) {
            tryVerify(() => {
                const prompt = findChild(windowItem(), "automationPrompt")
                return prompt !== null && prompt.opened && prompt.request.source === source
            }, 3000, "no prompt for " + source)
            return findChild(windowItem(), "automationPrompt")
        }

        function answer(prompt, button) {
            mouseClick(findChild(prompt, button))
            tryVerify(() => findChild(windowItem(), "automationPrompt") !== prompt)
        }

        // Client ids and channel names come from outside: markup in them shows as the characters it is.
        function test_thePromptNamesTheClientAndTheChannel() {
            const id = automationChannel("<b>Builds</b>")
            compare(Fixture.requestAutomation(id, "<i>deploy.sh</i>"), 403)
            const text = findChild(waitForPrompt("<i>deploy.sh</i>"), "automationPromptText")
            compare(text.text, "“<i>deploy.sh</i>” wants to use the automation channel “<b>Builds</b>” (read messages "
                    + "and post on your behalf). Allow it? This is remembered.")
            compare(text.textFormat, Text.PlainText)
        }

        function test_theAnswerIsRemembered_data() {
            return [
                { tag: "allow", button: "automationAllow", status: 200 },
                { tag: "deny", button: "automationDeny", status: 403 },
                { tag: "escape", button: "", status: 403 },
            ]
        }

        function test_theAnswerIsRemembered(data) {
            const id = automationChannel("Builds")
            Fixture.requestAutomation(id, "deploy.sh")
            const prompt = waitForPrompt("deploy.sh")
            if (data.button !== "") {
                answer(prompt, data.button)
            } else {
                keyClick(Qt.Key_Escape)
                tryVerify(() => findChild(windowItem(), "automationPrompt") !== prompt)
            }
            compare(Automation.pendingRequest.hasRequest, false)
            // Asking again gets the stored answer, without a prompt.
            compare(Fixture.requestAutomation(id, "deploy.sh"), data.status)
            compare(Automation.pendingRequest.hasRequest, false)
            verify(findChild(windowItem(), "automationPrompt") === null)
        }

        function test_aClickBesideThePromptDoesNotAnswerIt() {
            const id = automationChannel("Builds")
            Fixture.requestAutomation(id, "deploy.sh")
            const prompt = waitForPrompt("deploy.sh")
            mouseClick(root, 10, 10)
            verify(prompt.opened)
            verify(Automation.pendingRequest.hasRequest)
        }

        function test_requestsAreAskedOneAfterTheOtherOldestFirst() {
            const builds = automationChannel("Builds")
            const alerts = automationChannel("Alerts")
            Fixture.requestAutomation(builds, "deploy.sh")
            Fixture.requestAutomation(alerts, "monitor.py")
            const first = waitForPrompt("deploy.sh")
            compare(first.request.channelName, "Builds")
            answer(first, "automationAllow")
            const second = waitForPrompt("monitor.py")
            verify(second !== first)
            compare(second.request.channelName, "Alerts")
            answer(second, "automationDeny")
            compare(Fixture.requestAutomation(builds, "deploy.sh"), 200)
            compare(Fixture.requestAutomation(alerts, "monitor.py"), 403)
        }

        function openSection(channelId) {
            const dialog = ChannelPopups.showChannelDialog(root, channelId)
            tryCompare(dialog, "opened", true)
            const section = findChild(dialog.contentItem, "watchedFoldersSection")
            verify(section)
            verify(section.visible)
            return section
        }

        function rows(section) {
            const found = []
            for (let i = 0; i < section.children.length; ++i) {
                if (section.children[i].objectName === "watchedFolderRow")
                    found.push(section.children[i])
            }
            return found
        }

        function shownNames(section) {
            return rows(section).map(row => findChild(row, "watchedFolderName").text)
        }

        function test_foldersAreListedNewestFirstAndRemovedAtOnce() {
            const id = automationChannel("Inbox")
            const section = openSection(id)
            const hint = findChild(section, "watchedFoldersHint")
            compare(hint.text, "New files in a watched folder auto-send to this channel.")
            verify(hint.visible)
            compare(rows(section).length, 0)

            Fixture.now = 1000
            verify(Automation.addWatchedFolder(id, Fixture.makeFolder("watched/Invoices")))
            Fixture.now = 2000
            verify(Automation.addWatchedFolder(id, Fixture.makeFolder("watched/Scans")))
            tryVerify(() => rows(section).length === 2)
            compare(shownNames(section), ["Scans", "Invoices"])
            verify(!hint.visible)

            mouseClick(findChild(rows(section)[0], "removeWatchedFolder"))
            tryVerify(() => rows(section).length === 1)
            compare(shownNames(section), ["Invoices"])
            compare(Automation.watchedFolders(id).length, 1)
            compare(Automation.watchedFolders(id)[0].folderName, "Invoices")

            mouseClick(findChild(rows(section)[0], "removeWatchedFolder"))
            tryVerify(() => rows(section).length === 0)
            compare(Automation.watchedFolders(id).length, 0)
            verify(hint.visible)
        }

        function test_thePickedFolderIsWatched_data() {
            return [
                { tag: "accepted", result: FolderDialog.Accepted, exists: true, names: ["Reports"] },
                { tag: "gone meanwhile", result: FolderDialog.Accepted, exists: false, names: [] },
                { tag: "cancelled", result: FolderDialog.Rejected, exists: true, names: [] },
            ]
        }

        function test_thePickedFolderIsWatched(data) {
            const id = automationChannel("Inbox")
            const section = openSection(id)
            const folder = data.exists ? Fixture.makeFolder("picked/Reports") : Fixture.folder + "/missing/Reports"
            const picker = findChild(section, "watchedFolderPicker")
            verify(picker)
            // The dialog holds a selection only while open; it closes on the folder the user chose, as a file URL.
            picker.open()
            tryVerify(() => picker.visible)
            picker.selectedFolder = Desktop.urlFromPath(folder)
            picker.done(data.result)
            verify(!picker.visible)
            compare(Automation.watchedFolders(id).map(watched => watched.folderName), data.names)
            tryVerify(() => shownNames(section).length === data.names.length)
            compare(shownNames(section), data.names)
        }
    }
}
