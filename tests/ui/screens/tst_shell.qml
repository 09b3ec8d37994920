import QtQuick
import QtTest
import Kivo.App
import Kivo.App.Actions
import Kivo.Testing

// The main screen over real stores: layout switch, sidebar, thread, filters and search, composer, language.
Item {
    id: host
    width: 1120
    height: 720

    Component {
        id: shellComponent
        KivoShell {
            anchors.fill: parent
        }
    }

    SignalSpy {
        id: rowsRemoved
        signalName: "rowsRemoved"
    }

    SignalSpy {
        id: rowsInserted
        signalName: "rowsInserted"
    }

    TestCase {
        id: test
        name: "Shell"
        when: windowShown

        property var shell: null

        function init() {
            Fixture.reset()
            host.width = 1120
            shell = createTemporaryObject(shellComponent, host)
            verify(shell)
        }

        function find(name) {
            const item = findChild(shell, name)
            verify(item, "no item named " + name)
            return item
        }

        function waitFor(name) {
            tryVerify(() => findChild(shell, name) !== null, 3000, "no item named " + name)
            return findChild(shell, name)
        }

        // Every text item under `item` whose text holds `marker`, popups' contents included when passed in.
        function textsShowing(item, marker, found) {
            if (item.textFormat !== undefined && String(item.text).indexOf(marker) >= 0)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                textsShowing(item.children[i], marker, found)
            return found
        }

        function card(title, items) {
            return JSON.stringify({ type: "kivo_card", card: "todo", title: title, items: items })
        }

        // Consecutive clicks closer than the double-click interval would arrive as a double click.
        function click(item) {
            wait(Qt.styleHints.mouseDoubleClickInterval + 20)
            mouseClick(item)
        }

        function test_layoutSwitchesAt720Pixels_data() {
            return [
                { tag: "719 is compact", width: 719, compact: true },
                { tag: "720 is wide", width: 720, compact: false },
            ]
        }

        function test_layoutSwitchesAt720Pixels(data) {
            host.width = data.width
            tryCompare(shell, "compact", data.compact)
            tryVerify(() => (findChild(shell, "compactLayout") !== null) === data.compact)
            tryVerify(() => (findChild(shell, "wideLayout") !== null) === !data.compact)
        }

        function test_sidebarWithoutChannelsAndWithoutMatches() {
            tryVerify(() => find("noChannels").visible)
            verify(!find("channelSearch").visible)

            Fixture.addChannel("Alpha")
            tryVerify(() => find("channelSearch").visible)
            verify(!find("noChannels").visible)

            find("channelSearch").text = "zzz"
            tryVerify(() => find("noChannelMatches").visible)
            find("channelSearch").text = "alp"
            tryVerify(() => !find("noChannelMatches").visible)
            compare(find("channelList").count, 1)

            // A later sidebar (after signing out and in) starts with every channel listed and an empty field.
            find("channelSearch").text = "zzz"
            shell.destroy()
            shell = createTemporaryObject(shellComponent, host)
            tryCompare(Chat.channels, "filterQuery", "")
            compare(waitFor("channelSearch").text, "")
            tryCompare(find("channelList"), "count", 1)
        }

        // The panel enters with a slide; once in place it stays level with the sidebar whatever the window's size.
        function test_theChatPanelStaysInPlaceAfterAResize() {
            const panel = waitFor("chatPanel")
            tryCompare(panel, "opacity", 1, 3000)
            const sidebar = find("sidebarSlot")
            for (const height of [560, 900, 720]) {
                host.height = height
                tryVerify(() => panel.height > 0 && Math.abs(panel.height - sidebar.height) < 0.5)
                const top = panel.mapToItem(shell, 0, 0).y
                compare(top, sidebar.mapToItem(shell, 0, 0).y, "panel top at height " + height)
                compare(panel.mapToItem(shell, 0, panel.height).y, sidebar.mapToItem(shell, 0, sidebar.height).y)
            }
        }

        function test_accountCardFallsBackToSignedIn() {
            compare(find("accountName").text, "Ada")
            Fixture.setDisplayName("  ")
            tryCompare(find("accountName"), "text", "Signed in")
            Fixture.setLanguage("zh")
            tryCompare(find("accountName"), "text", "已登录")
        }

        function test_threadGroupsByLocalDay() {
            Fixture.addChannel("Days")
            const march7 = new Date(2024, 2, 7, 23, 59).getTime()
            const march8 = new Date(2024, 2, 8, 0, 1).getTime()
            Fixture.sendTextAt("late", march7)
            Fixture.sendTextAt("early", march8)
            Fixture.sendTextAt("later the same day", march8 + 3600 * 1000)
            // "Today" is the day of the store's clock, held still so that midnight cannot pass during the test.
            const today = new Date(2024, 2, 11, 12, 0)
            Fixture.now = today.getTime()
            Fixture.sendTextAt("now", Fixture.now)

            const thread = waitFor("thread")
            tryCompare(thread, "count", 7)
            const labels = []
            for (let row = 0; row < thread.count; ++row) {
                thread.positionViewAtIndex(row, ListView.Contain)
                const item = thread.itemAtIndex(row)
                if (item && item.objectName.startsWith("day_"))
                    labels.push(item.dayLabel)
            }
            compare(labels, ["2024-03-07", "2024-03-08", "Today"])

            Fixture.setLanguage("zh")
            thread.positionViewAtEnd()
            tryVerify(() => findChild(thread, "day_" + Qt.formatDate(today, "yyyy-M-d")).dayLabel === "今天")
        }

        function test_cardsShowTitleItemsAndFooter() {
            Fixture.addChannel("Cards")
            const body = '{"type":"kivo_card","card":"todo","title":"Groceries","items":[{"text":"Milk","done":true},{"text":"Eggs"}]}'
            Fixture.receiveText("Cards", "Phone", body)
            const card = waitFor("card")
            compare(findChild(card, "cardTitle").text, "Groceries")
            compare(findChild(card, "cardFooter").text, "Kivo To-do")
            compare(card.items.length, 2)
            compare(card.items[0].done, true)
            click(findChild(card, "todo_1"))
            compare(card.items[1].done, true)
            // Ticking is a view of its own; nothing is stored.
            compare(Fixture.storedMessages()[0].body, body)
        }

        // Scrolling a long thread hands bubbles that left the view to messages coming into it; a reused card bubble
        // shows its new card's items and ticks, not the last one's.
        function test_reusedCardBubblesFollowTheirMessage() {
            Fixture.addChannel("Cards")
            for (let i = 0; i < 30; ++i)
                Fixture.receiveText("Cards", "Phone", card("Card " + i, [{ text: "item " + i, done: i % 3 === 0 }]))
            const thread = waitFor("thread")
            tryVerify(() => thread.count > 30 && thread.atYEnd)
            // The settling after the last message is over.
            thread.pinFrames = 0
            const shownBy = new Map()
            let reused = false
            for (;;) {
                for (let row = 0; row < thread.count; ++row) {
                    const bubble = thread.itemAtIndex(row)
                    const shown = bubble ? findChild(bubble, "card") : null
                    if (!shown || !shown.visible)
                        continue
                    const i = Number(findChild(shown, "cardTitle").text.split(" ")[1])
                    compare(shown.items.length, 1)
                    compare(shown.items[0].text, "item " + i)
                    compare(shown.items[0].done, i % 3 === 0)
                    if (shownBy.has(shown) && shownBy.get(shown) !== i)
                        reused = true
                    shownBy.set(shown, i)
                }
                if (thread.atYBeginning)
                    break
                thread.contentY = Math.max(thread.originY - thread.topMargin, thread.contentY - 150)
            }
            verify(reused, "no bubble was reused, so nothing was shown")
        }

        // Markup in what other devices send is drawn as the characters it is: never laid out, never fetched.
        function test_peerTextIsShownAsWritten() {
            const markup = '<b>x</b><img src="http://127.0.0.1:1/x.png">'
            Fixture.addChannel(markup)
            const id = Fixture.receiveText(markup, markup, markup)
            Chat.setNote(id, markup)
            Chat.toggleFavorite(id)
            Fixture.receiveText(markup, markup, card(markup, [{ text: markup }]))
            waitFor("card")
            waitFor("noteBox")

            const shown = textsShowing(shell, "<img", [])
            // The channel's tile and title, each message's sender, the body, its note, the card's title and item.
            verify(shown.length >= 8, "only " + shown.length + " texts show the markup")
            for (const text of shown)
                compare(text.textFormat, Text.PlainText, text.objectName + " " + text.text)
            // As wide as its characters, where a rich title would be an "x" and a broken picture.
            verify(find("panelTitle").implicitWidth > 200)

            const favorites = ShellPopups.showFavoritesDialog(shell)
            tryCompare(favorites, "opened", true)
            const listed = textsShowing(favorites.contentItem, "<img", [])
            verify(listed.length >= 1)
            for (const text of listed)
                compare(text.textFormat, Text.PlainText, text.objectName + " " + text.text)
            favorites.close()
            tryVerify(() => findChild(host.Window.window.contentItem, "favoritesDialog") === null)
        }

        // A channel that a peer's content makes joins the list; the thread the user is reading stays as it was.
        function test_channelFromAPeerLeavesTheThreadAlone() {
            Fixture.addChannel("Reading")
            for (let i = 0; i < 40; ++i)
                Fixture.sendTextAt("message " + i, Date.now())
            const thread = waitFor("thread")
            tryVerify(() => thread.count > 40 && thread.atYEnd)
            // The settling after the last message is over.
            thread.pinFrames = 0
            thread.positionViewAtBeginning()
            waitForRendering(thread)
            const top = thread.contentY
            rowsRemoved.target = rowsInserted.target = Chat.thread
            rowsRemoved.clear()
            rowsInserted.clear()
            const channels = Chat.channels.count

            Fixture.receiveText("Brand new", "Phone", "hello")
            rowsRemoved.target = rowsInserted.target = null
            tryCompare(Chat.channels, "count", channels + 1)
            compare(Chat.selectedChannelName, "Reading")
            compare(rowsRemoved.count + rowsInserted.count, 0)
            compare(thread.pinFrames, 0)
            waitForRendering(thread)
            compare(thread.contentY, top)
        }

        // Typing after making or picking a channel writes a message; it does not press the button last clicked.
        function test_keyboardGoesToTheComposerAfterMakingOrPickingAChannel() {
            Fixture.addChannel("Other")
            const field = waitFor("composerField")
            click(find("newChannelButton"))
            const dialog = findChild(host.Window.window.contentItem, "channelDialog")
            verify(dialog)
            tryCompare(dialog, "opened", true)
            dialog.nameField.text = "Fresh"
            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(host.Window.window.contentItem, "channelDialog") === null)
            compare(Chat.selectedChannelName, "Fresh")
            tryVerify(() => field.activeFocus)
            keyClick(Qt.Key_Space)
            compare(field.text, " ")
            verify(findChild(host.Window.window.contentItem, "channelDialog") === null)

            find("channelSearch").input.forceActiveFocus()
            click(waitFor("channelTile_Other"))
            compare(Chat.selectedChannelName, "Other")
            tryVerify(() => field.activeFocus)
        }

        function test_searchAndFiltersReachTheStore() {
            Fixture.addChannel("Mixed")
            Fixture.sendTextAt("hello there", Date.now())
            Fixture.sendTextAt("https://example.org", Date.now())
            tryCompare(Chat, "messageCount", 2)

            click(find("searchToggle"))
            const search = waitFor("messageSearch")
            search.text = "hello"
            tryCompare(Chat, "searchText", "hello")
            tryCompare(Chat, "messageCount", 1)
            search.text = ""

            // The chips follow the store's filters: each kind its own, the inbox exactly files and media.
            click(waitFor("filter_link"))
            tryCompare(Chat, "activeFilters", ["link"])
            tryCompare(Chat, "messageCount", 1)
            verify(find("filter_link").selected)
            verify(!find("filter_inbox").selected)
            click(find("filter_inbox"))
            tryVerify(() => Chat.activeFilters.length === 2)
            verify(find("filter_inbox").selected)
            verify(find("filter_file").selected && find("filter_media").selected)
            verify(!find("filter_link").selected)
            click(find("filter_file"))
            tryCompare(Chat, "activeFilters", ["media"])
            verify(!find("filter_inbox").selected)
            verify(!find("filter_file").selected && find("filter_media").selected)
            click(find("filter_media"))
            tryCompare(Chat, "activeFilters", [])
            click(find("filter_text"))

            // Closing the search clears the text but keeps the kind filters.
            search.text = "zzz"
            tryCompare(Chat, "messageCount", 0)
            click(find("searchToggle"))
            tryCompare(Chat, "searchText", "")
            compare(Chat.activeFilters, ["text"])
        }

        function test_jumpToDateScrollsUpToThatDay() {
            Fixture.addChannel("Long ago")
            Fixture.sendTextAt("first", new Date(2024, 2, 7, 12, 0).getTime())
            for (let i = 0; i < 40; ++i)
                Fixture.sendTextAt("message " + i, Date.now())
            const thread = waitFor("thread")
            tryVerify(() => thread.count > 41 && thread.atYEnd)

            click(find("jumpToDate"))
            const menu = find("dayMenu")
            tryCompare(menu, "opened", true)
            click(findChild(menu.contentItem, "day_2024-3-7"))
            tryCompare(menu, "visible", false)
            // The menu row reaches the thread, which leaves the end for the first day at the top of its content.
            tryVerify(() => thread.visibleArea.yPosition < 0.1)
            tryVerify(() => findChild(thread, "day_2024-3-7") !== null)
        }

        function test_headerStatesWithoutChannelOrMessages() {
            compare(find("panelTitle").text, "Transfers")
            verify(!find("searchToggle").enabled)
            verify(!find("jumpToDate").enabled)
            Fixture.addChannel("Empty")
            tryCompare(find("panelTitle"), "text", "Empty")
            verify(find("searchToggle").enabled)
            verify(!find("jumpToDate").enabled)
        }

        function test_composerSendsFilesFirstThenText() {
            Fixture.addChannel("Send")
            const composer = waitFor("composer")
            const a = Fixture.writeFile("in/a.pdf", "A")
            const b = Fixture.writeFile("in/b.pdf", "B")
            const c = Fixture.writeFile("in/c.pdf", "C")
            composer.addPickedFiles([a, b, c, "  ", Fixture.folder + "/gone.txt"])
            compare(composer.pendingFiles, [a, b, c])
            verify(find("reviewPill").visible)

            // Removing the middle chip removes exactly that path.
            click(findChild(find("pendingChip_1"), "removeChip"))
            compare(composer.pendingFiles, [a, c])

            const field = find("composerField")
            field.text = "and a note"
            verify(find("sendButton").enabled)
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)

            const stored = Fixture.storedMessages()
            compare(stored.map(m => m.body), ["a.pdf", "c.pdf", "and a note"])
            compare(composer.pendingFiles, [])
            compare(field.text, "")
            verify(!find("reviewPill").visible)
        }

        function test_composerIgnoresBlankTextAndUnreadableFiles() {
            Fixture.addChannel("Blank")
            const composer = waitFor("composer")
            const field = find("composerField")
            field.text = "   "
            verify(!find("sendButton").enabled)
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(Fixture.storedMessages().length, 0)

            composer.addPickedFiles([Fixture.folder + "/missing.bin"])
            compare(composer.pendingFiles, [])
        }

        function test_chipShowsTheNameAfterTheLastBackslash() {
            Fixture.addChannel("Chips")
            const composer = waitFor("composer")
            composer.pendingFiles = ["C:\\data\\report.pdf"]
            tryCompare(findChild(find("pendingChip_0"), "chipName"), "text", "report.pdf")
        }

        function test_veryLongMessagesWrapInsideTheBubble() {
            Fixture.addChannel("Long")
            Chat.sendText("x".repeat(100000))
            const bubble = waitFor("bubble")
            verify(bubble.width <= 460)
            verify(bubble.height > 1000)
        }

        function test_languageSwitchReRendersTexts() {
            Fixture.addChannel("Lang")
            const empty = waitFor("emptyThreadText")
            compare(empty.text, "Send a message to get started.")
            Fixture.setLanguage("zh")
            tryCompare(empty, "text", "发送消息开始聊天。")
            Fixture.setLanguage("zh-CN")
            tryCompare(empty, "text", "Send a message to get started.")
        }
    }
}
