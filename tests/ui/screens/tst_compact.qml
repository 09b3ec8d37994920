import QtQuick
import QtQuick.Templates as T
import QtQuick.Dialogs
import QtTest
import Kivo.App
import Kivo.App.Actions
import Kivo.Testing

// The compact layout over real stores: top bar and placeholders, thread, search with the kind filters, the
// drawer, the sheets, and the switch to and from the desktop layout at 720 pixels.
Item {
    id: host
    width: 420
    height: 800

    readonly property var windowPopups: ["channelDialog", "deleteChannelDialog", "favoritesDialog",
                                         "devicesSyncPanel", "messageMenu"]

    Component {
        id: shellComponent
        KivoShell {
            anchors.fill: parent
        }
    }

    SignalSpy {
        id: acted
        signalName: "acted"
    }

    TestCase {
        name: "Compact"
        when: windowShown

        property var shell: null

        function init() {
            Fixture.reset()
            host.width = 420
            shell = createTemporaryObject(shellComponent, host)
            tryVerify(() => findChild(shell, "compactLayout") !== null)
        }

        // Popups opened through the action singletons live on the window; none may reach the next test.
        function cleanup() {
            const under = host.Window.window.contentItem
            tryVerify(() => {
                let open = false
                for (const name of host.windowPopups) {
                    const popup = findChild(under, name)
                    if (popup) {
                        open = true
                        if (popup.opened)
                            popup.close()
                    }
                }
                return !open
            })
        }

        function layout() {
            return findChild(shell, "compactLayout")
        }

        // Searches the layout and the contents of its drawer and sheets, which sit on the window's overlay.
        function find(name) {
            let item = findChild(layout(), name)
            for (const popup of [drawer(), layout().openSheet])
                if (!item && popup)
                    item = findChild(popup.contentItem, name)
            verify(item, "no item named " + name)
            return item
        }

        function drawer() {
            return findChild(layout(), "compactDrawer")
        }

        function openDrawer() {
            mouseClick(find("compactMenu"))
            tryCompare(drawer(), "opened", true)
            return drawer()
        }

        // Consecutive clicks closer than the double-click interval would arrive as a double click.
        function click(item) {
            wait(Qt.styleHints.mouseDoubleClickInterval + 20)
            mouseClick(item)
        }

        // Every visible item on the window's overlay: popups and their dimming.
        function overlayShowing() {
            return Array.from(T.Overlay.overlay.children).filter(item => item.visible).length
        }

        // The frameless window keeps its minimise and close in the compact layout, and the channel's name sits
        // whole between the menu and the buttons at every width the layout takes.
        function test_theTopBarKeepsTheWindowButtonsAndTheWholeTitle_data() {
            return [{ tag: "400", width: 400 }, { tag: "500", width: 500 }, { tag: "719", width: 719 }]
        }

        function test_theTopBarKeepsTheWindowButtonsAndTheWholeTitle(data) {
            Chat.selectChannel(Fixture.addChannel("Groceries"))
            host.width = data.width
            const bar = find("compactTopBar")
            const title = find("compactTitle")
            tryCompare(title, "text", "Groceries")
            for (const name of ["minimizeButton", "closeButton"]) {
                const button = findChild(bar, name)
                verify(button && button.visible, name)
                const right = button.mapToItem(bar, button.width, 0).x
                verify(right <= bar.width + 0.5, name + " ends at " + right + " of " + bar.width)
            }
            const left = title.mapToItem(bar, 0, 0).x
            verify(left >= find("compactMenu").mapToItem(bar, find("compactMenu").width, 0).x, "title starts at " + left)
            verify(!title.truncated, "the title is cut")
            verify(title.contentWidth <= title.width)
        }

        function test_noChannelTopBar() {
            compare(find("compactTitle").text, "Kivo")
            verify(!find("compactJump").enabled)
            verify(!find("compactSearchToggle").enabled)
            verify(find("compactNoChannel").visible)
            verify(!find("composerSlot").visible)
            Fixture.setLanguage("zh")
            compare(find("compactTitle").text, "Kivo")
        }

        function test_bodyFollowsTheChannel_data() {
            return [
                { tag: "empty channel", days: [], body: "compactEmpty" },
                { tag: "busy channel", days: [new Date(2024, 2, 7, 23, 59), new Date(2024, 2, 8, 0, 1)],
                  body: "compactThread" },
            ]
        }

        function test_bodyFollowsTheChannel(data) {
            Chat.selectChannel(Fixture.addChannel("Atlas"))
            for (const day of data.days)
                Fixture.sendTextAt("at " + day, day.getTime())
            tryVerify(() => find(data.body).visible)
            for (const other of ["compactNoChannel", "compactEmpty", "compactThread"])
                compare(find(other).visible, other === data.body, other)
            compare(find("compactTitle").text, "Atlas")
            const slot = find("composerSlot")
            verify(slot.visible)
            // The composer stands below the body, never over it.
            const composer = findChild(slot, "mobileComposer")
            verify(composer !== null)
            tryVerify(() => slot.height > 40 && slot.height === composer.height, 1000,
                      "slot " + slot.height + ", composer " + composer.height)
            const body = find(data.body)
            compare(body.mapToItem(shell, 0, body.height).y, slot.mapToItem(shell, 0, 0).y)
            verify(find("compactSearchToggle").enabled)
            compare(find("compactJump").enabled, data.days.length > 0)
            if (data.body === "compactEmpty") {
                compare(find("compactEmptyName").text, "Atlas")
                return
            }
            const thread = find("compactThread")
            tryCompare(thread, "count", 4)
            for (const day of data.days)
                tryVerify(() => findChild(thread, "day_" + Qt.formatDate(day, "yyyy-M-d")) !== null, 3000,
                          "separator of " + day)
        }

        function test_bubbleSenderAndBurnMark_data() {
            return [
                { tag: "incoming burn", incoming: true, peer: "Pixel", burn: true, sender: "Pixel", mark: true },
                { tag: "incoming", incoming: true, peer: "Pixel", burn: false, sender: "Pixel", mark: false },
                { tag: "blank peer", incoming: true, peer: " ", burn: false, sender: "LAN device", mark: false },
                { tag: "outgoing burn", incoming: false, peer: "", burn: true, sender: "", mark: false },
            ]
        }

        function test_bubbleSenderAndBurnMark(data) {
            Chat.selectChannel(Fixture.addChannel("Drops"))
            const path = Fixture.writeFile("in/plan.txt", "plan")
            if (data.incoming)
                Fixture.receiveFile("Drops", data.peer, path, data.burn)
            else
                Chat.sendFiles([path], data.burn)
            const thread = find("compactThread")
            tryCompare(thread, "count", 2)
            tryVerify(() => thread.itemAtIndex(1) !== null)
            const bubble = thread.itemAtIndex(1)
            compare(findChild(bubble, "burnMark").visible, data.mark)
            compare(findChild(bubble, "senderLine").visible, data.incoming)
            if (data.incoming)
                compare(findChild(bubble, "senderLine").text, data.sender)
        }

        function test_longPressOpensTheMessageMenu() {
            Chat.selectChannel(Fixture.addChannel("Notes"))
            Fixture.sendTextAt("hold me", Date.now())
            const thread = find("compactThread")
            tryVerify(() => thread.itemAtIndex(1) !== null)
            const bubble = findChild(thread.itemAtIndex(1), "bubble")
            mousePress(bubble)
            const menu = () => findChild(host.Window.window.contentItem, "messageMenu")
            tryVerify(() => menu() !== null)
            mouseRelease(bubble)
            verify(findChild(menu().contentItem, "menuRow_copy"))
        }

        function test_searchWithKindFilters() {
            Chat.selectChannel(Fixture.addChannel("Finds"))
            Chat.setSearch("left over")
            click(find("compactSearchToggle"))
            const field = find("compactSearch")
            compare(field.text, "left over")
            verify(field.focused)
            tryCompare(find("compactFilters"), "height", 48)

            Chat.toggleFilter("file")
            Chat.toggleFilter("media")
            for (const name of ["filter_inbox", "filter_file", "filter_media"])
                verify(find(name).selected, name)
            Chat.toggleFilter("link")
            verify(!find("filter_inbox").selected)

            Chat.clearFilters()
            Chat.toggleFilter("link")
            click(find("filter_inbox"))
            compare(Array.from(Chat.activeFilters).sort(), ["file", "media"])

            field.text = "plan"
            compare(Chat.searchText, "plan")
            click(find("compactSearchToggle"))
            compare(Chat.searchText, "")
            compare(Array.from(Chat.activeFilters).sort(), ["file", "media"])
            verify(find("compactTitle").visible)
            tryCompare(find("compactFilters"), "height", 0)
        }

        function test_drawerChannels_data() {
            return [
                { tag: "one channel", channels: ["alpha"], filter: "", tiles: 1, field: true },
                { tag: "none", channels: [], filter: "", tiles: 0, field: false, placeholder: "drawerNoChannels" },
                { tag: "no match", channels: ["alpha"], filter: "zzz", tiles: 0, field: true,
                  placeholder: "noChannelMatches" },
                { tag: "upper-case filter", channels: ["alpha", "beta"], filter: "ALP", tiles: 1, field: true },
            ]
        }

        function test_drawerChannels(data) {
            for (const name of data.channels)
                Fixture.addChannel(name)
            const drawer = openDrawer()
            const field = find("drawerChannelFilter")
            compare(field.visible, data.field)
            field.text = data.filter
            tryCompare(find("drawerChannelList"), "count", data.tiles)
            compare(find("drawerChannelList").visible, data.tiles > 0)
            for (const name of ["drawerNoChannels", "noChannelMatches"])
                compare(find(name).visible, name === data.placeholder, name)
            if (data.channels.length === 0)
                compare(find("drawerNoChannelsText").text, "No chats yet")

            // Each opening starts unfiltered, and the filter never outlives the drawer.
            drawer.close()
            tryCompare(drawer, "visible", false)
            compare(Chat.channels.filterQuery, "")
            openDrawer()
            compare(find("drawerChannelFilter").text, "")
            compare(find("drawerChannelList").count, data.channels.length)
        }

        function test_channelInitial_data() {
            return [
                { tag: "named", name: "zeta", initial: "Z" },
                { tag: "blank", name: "   ", initial: "#" },
            ]
        }

        function test_channelInitial(data) {
            Fixture.addChannel(data.name)
            openDrawer()
            const list = find("drawerChannelList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            compare(findChild(list.itemAtIndex(0), "channelInitial").text, data.initial)
        }

        function test_drawerTileTapSelectsAndCloses() {
            const first = Fixture.addChannel("first")
            Fixture.addChannel("second")
            Chat.selectChannel(-1)
            const drawer = openDrawer()
            mouseClick(find("drawerChannel_first"))
            compare(Chat.selectedChannelId, first)
            tryCompare(drawer, "opened", false)
            compare(find("compactTitle").text, "first")
        }

        function test_drawerOpensSheets_data() {
            return [
                { tag: "account row", start: "drawerAccount", sheet: "compactSettingsSheet" },
                { tag: "long press on a tile", start: "drawerChannel_gamma", sheet: "compactChannelActions" },
            ]
        }

        function test_drawerOpensSheets(data) {
            Fixture.addChannel("gamma")
            const drawer = openDrawer()
            const start = find(data.start)
            if (data.start === "drawerAccount") {
                mouseClick(start)
                tryCompare(drawer, "opened", false)
            } else {
                mousePress(start)
                tryVerify(() => layout().openSheet !== null)
                mouseRelease(start)
            }
            tryVerify(() => layout().openSheet !== null && layout().openSheet.objectName === data.sheet)
            tryCompare(layout().openSheet, "opened", true)
            layout().openSheet.close()
        }

        function test_settingsSheetHoldsTheSettings() {
            click(find("compactSettings"))
            const sheet = layout().openSheet
            verify(sheet)
            compare(sheet.objectName, "compactSettingsSheet")
            tryCompare(sheet, "opened", true)
            verify(findChild(sheet.contentItem, "settingsBody"))
            compare(sheet.height, Math.round(host.height * 0.92))
            click(findChild(sheet.contentItem, "closeSettings"))
            tryVerify(() => layout().openSheet === null)
        }

        function test_channelActionRows_data() {
            return [
                { tag: "settings", row: "channelActionSettings", opens: "channelDialog" },
                { tag: "export", row: "channelActionExport", opens: "exportPicker" },
                { tag: "delete", row: "channelActionDelete", opens: "deleteChannelDialog" },
            ]
        }

        function test_channelActionRows(data) {
            const id = Fixture.addChannel("Plans")
            const sheet = layout().showChannelActions(id)
            tryCompare(sheet, "opened", true)
            compare(findChild(sheet.contentItem, "channelActionsTitle").text, "Plans")
            acted.target = sheet
            acted.clear()
            mouseClick(findChild(sheet.contentItem, data.row))
            compare(acted.count, 1)
            const opened = acted.signalArguments[0][0]
            verify(opened)
            if (data.opens === "exportPicker") {
                compare(opened.fileMode, FileDialog.SaveFile)
                compare(Desktop.pathFromUrl(opened.selectedFile).split("/").pop(), Chat.suggestedArchiveName(id))
                opened.reject()
            } else {
                compare(opened.objectName, data.opens)
                compare(opened.channelId, id)
            }
            tryVerify(() => layout().openSheet === null)
        }

        function test_resizeAcross720_data() {
            return [
                { tag: "drawer", open: () => openDrawer() },
                { tag: "settings sheet", open: () => layout().showSettingsSheet() },
                { tag: "channel actions", open: () => layout().showChannelActions(Fixture.addChannel("Wide")) },
            ]
        }

        function test_resizeAcross720(data) {
            failOnWarning(/.*/)
            Chat.selectChannel(Fixture.addChannel("Narrow"))
            click(find("compactSearchToggle"))
            const popup = data.open()
            tryCompare(popup, "opened", true)
            verify(overlayShowing() > 0)

            host.width = 720
            tryVerify(() => findChild(shell, "wideLayout") !== null)
            tryVerify(() => findChild(shell, "compactLayout") === null)
            tryVerify(() => overlayShowing() === 0, 3000, "nothing left on the overlay")

            host.width = 719
            tryVerify(() => layout() !== null)
            tryVerify(() => findChild(shell, "wideLayout") === null)
            verify(!layout().searchOpen)
            verify(!drawer().opened)
            compare(overlayShowing(), 0)

            host.width = 720
            tryVerify(() => findChild(shell, "wideLayout") !== null)
            compare(overlayShowing(), 0)
        }
    }
}
