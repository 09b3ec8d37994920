import QtQuick
import QtTest
import Kivo.App
import Kivo.App.Actions
import Kivo.Testing

// One language at a time: in Chinese the sign-in screen and the main screen (sidebar, empty states, composer, the
// message menu) show no English word but the brand and the names the program stores, they follow a switch of
// language while they are on screen, and Qt's own controls switch with them.
Item {
    id: host
    width: 1120
    height: 720

    Component {
        id: loginComponent
        LoginScreen {
            anchors.fill: parent
        }
    }

    Component {
        id: shellComponent
        KivoShell {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "Languages"
        when: windowShown

        // The same in every language: the brand, and the channel names the program keeps in its data.
        readonly property var keptWords: ["Kivo", "Transfers", "Received"]

        property var popups: []

        function init() {
            Fixture.reset()
            // What the user typed is theirs: the name shown on the account card is Chinese too.
            Fixture.setDisplayName("小明")
            host.width = 1120
        }

        function cleanup() {
            for (const popup of popups)
                if (MessagePopups.isAlive(popup))
                    popup.close()
            popups = []
        }

        // What an item shows: its own text when it draws text, and the hint and tooltip texts it carries.
        function shownTexts(item) {
            const texts = []
            if (item.textFormat !== undefined && typeof item.text === "string")
                texts.push(item.text)
            for (const name of ["placeholderText", "toolTipText", "label"])
                if (typeof item[name] === "string")
                    texts.push(item[name])
            return texts
        }

        // The Latin words in every visible text under `item`, with the text each was found in.
        function englishWords(item, found) {
            if (!item || item.visible === false)
                return found
            for (const text of shownTexts(item)) {
                for (const word of text.match(/[A-Za-z]{2,}/g) ?? [])
                    if (!keptWords.includes(word))
                        found.push(word + " in \"" + text + "\"")
            }
            for (let i = 0; i < item.children.length; ++i)
                englishWords(item.children[i], found)
            return found
        }

        function expectNoEnglish(item, where) {
            const found = englishWords(item, [])
            verify(found.length === 0, where + ": " + found.join("; "))
        }

        // The walk itself must see the texts: in English the same screen has plenty of words.
        function expectEnglish(item, where) {
            verify(englishWords(item, []).length > 5, where + " shows hardly any English in English")
        }

        function find(item, name) {
            const found = findChild(item, name)
            verify(found, "no item named " + name)
            return found
        }

        function test_signInInChinese_data() {
            return [
                { tag: "the number", step: 1 },
                { tag: "the code", step: 2 },
            ]
        }

        function test_signInInChinese(data) {
            const screen = createTemporaryObject(loginComponent, host)
            verify(screen)
            find(screen, "phoneField").text = "13800000000"
            screen.step = data.step
            screen.showCodeSent()
            waitForRendering(screen)
            expectEnglish(screen, "sign-in")

            // Switched while the screen is up: every text follows, the sentence around the number included.
            Fixture.setLanguage("zh")
            compare(find(screen, "primaryButton").text, data.step === 1 ? "发送验证码" : "验证并登录")
            compare(find(screen, "messageBanner").text, "验证码已通过短信发送。")
            if (data.step === 2)
                compare(find(screen, "loginSubtitle").text, "请输入发送至 +8613800000000 的 6 位验证码")
            expectNoEnglish(screen, "sign-in")

            Fixture.setLanguage("en")
            compare(find(screen, "loginSubtitle").text, data.step === 1
                    ? "We'll text you a verification code. A new number is registered automatically — no password "
                      + "needed."
                    : "Enter the 6-digit code we texted to +8613800000000")
        }

        function test_mainScreenInChinese_data() {
            return [
                { tag: "wide, no channels", width: 1120, channels: false },
                { tag: "wide, an empty channel with a retention", width: 1120, channels: true },
                { tag: "compact, no channels", width: 600, channels: false },
                { tag: "compact, an empty channel with a retention", width: 600, channels: true },
            ]
        }

        function test_mainScreenInChinese(data) {
            host.width = data.width
            if (data.channels) {
                verify(Chat.saveChannel(-1, "笔记", "", "byCount", "50", false, []))
                Chat.saveChannel(-1, "相册", "", "byAgeDays", "7", false, [])
            }
            const shell = createTemporaryObject(shellComponent, host)
            verify(shell)
            tryCompare(shell, "compact", data.width < 720)
            waitForRendering(shell)
            expectEnglish(shell, data.tag)

            Fixture.setLanguage("zh")
            waitForRendering(shell)
            expectNoEnglish(shell, data.tag)
            if (data.channels && !shell.compact) {
                // A tile's retention follows the switch: its text is a sentence around the channel's value.
                const tile = find(shell, "channelTile_笔记")
                compare(find(tile, "retentionLabel").text, "保留最近 50 条")
                compare(find(find(shell, "channelTile_相册"), "retentionLabel").text, "7 天后自动清除")
                Fixture.setLanguage("en")
                compare(find(tile, "retentionLabel").text, "Keep last 50")
            }
        }

        function test_messageMenuInChinese_data() {
            return [
                { tag: "a received text", outgoing: false },
                { tag: "a sent text", outgoing: true },
            ]
        }

        function test_messageMenuInChinese(data) {
            Fixture.setLanguage("zh")
            Chat.selectChannel(Fixture.addChannel("笔记"))
            const id = data.outgoing ? Chat.sendText("你好") : Fixture.receiveText("笔记", "张三", "你好")
            Chat.toggleFavorite(id)
            const sheet = MessagePopups.showMessageContextMenu(host, id)
            verify(sheet)
            popups.push(sheet)
            tryCompare(sheet, "opened", true)
            expectNoEnglish(sheet.contentItem, "message menu")
            verify(findChild(sheet.contentItem, "menuRow_favorite"))
        }

        // The file dialog and the other standard controls take their texts from Qt's own translations, and the file
        // dialog's labels Qt leaves untranslated from the catalogue.
        function test_qtTranslationsFollowTheLanguage() {
            compare(qsTranslate("QPlatformTheme", "Cancel"), "Cancel")
            compare(qsTranslate("FileDialog", "File name"), "File name")
            Fixture.setLanguage("zh")
            compare(qsTranslate("QPlatformTheme", "Cancel"), "取消")
            compare(qsTranslate("QPlatformTheme", "Open"), "打开")
            compare(qsTranslate("FileDialog", "File name"), "文件名")
            compare(qsTranslate("FileDialog", "Filter"), "文件类型")
            // Only the dialog's own labels: the same words elsewhere are not the catalogue's to answer.
            compare(qsTranslate("Filters", "Filter"), "Filter")
            Fixture.setLanguage("en")
            compare(qsTranslate("QPlatformTheme", "Cancel"), "Cancel")
            compare(qsTranslate("FileDialog", "File name"), "File name")
        }
    }
}
