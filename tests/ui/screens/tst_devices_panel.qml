import QtQuick
import QtTest
import Kivo.App
import Kivo.App.Devices
import Kivo.Testing

// The devices and sync panel over real stores and discovery, with a link that never touches a network: devices
// "nearby" are ones the fake link reports on loopback addresses.
Item {
    id: root
    width: 1120
    height: 720

    SignalSpy {
        id: notices
        target: Notices
        signalName: "requested"
    }

    SignalSpy {
        id: withdrawals
        target: Notices
        signalName: "withdrawn"
    }

    Component {
        id: sidebarComponent
        Sidebar {
            width: 264
            height: root.height
        }
    }

    TestCase {
        name: "DevicesPanel"
        when: windowShown

        property var panel: null

        function windowItem() {
            return root.Window.window.contentItem
        }

        function init() {
            Fixture.reset()
            notices.clear()
            withdrawals.clear()
        }

        // Popups destroy themselves once closed; wait until the last one is gone so tests never see each other's.
        function cleanup() {
            for (const name of ["renameDeviceDialog", "devicesSyncPanel"]) {
                const popup = findChild(windowItem(), name)
                if (popup)
                    popup.close()
            }
            tryVerify(() => findChild(windowItem(), "devicesSyncPanel") === null
                      && findChild(windowItem(), "renameDeviceDialog") === null)
            panel = null
        }

        function openPanel() {
            panel = DevicePopups.showDevicesSyncSheet(root)
            verify(panel)
            tryCompare(panel, "opened", true)
            return panel
        }

        // Popups are no items, and the tiles a Repeater makes are no QObject children: search from the content.
        function part(name, within) {
            const item = findChild(within || panel.contentItem, name)
            verify(item, "no item named " + name)
            return item
        }

        function lastNotice() {
            verify(notices.count > 0, "no notice shown")
            return notices.signalArguments[notices.count - 1][0]
        }

        function tileCount(listName) {
            const children = part(listName).children
            let tiles = 0
            for (let i = 0; i < children.length; ++i) {
                if (children[i].objectName.startsWith("nearby_") || children[i].objectName.startsWith("paired_"))
                    ++tiles
            }
            return tiles
        }

        function test_theSidebarEntryOpensThePanel() {
            const sidebar = createTemporaryObject(sidebarComponent, root)
            const entry = findChild(sidebar, "devicesAction")
            verify(entry.enabled)
            mouseClick(entry)
            tryVerify(() => findChild(windowItem(), "devicesSyncPanel") !== null)
            panel = findChild(windowItem(), "devicesSyncPanel")
            tryCompare(panel, "opened", true)
            compare(panel.width, 760)
            compare(panel.height, 600)
            verify(findChild(panel.contentItem, "onboardingHintSlot"))
        }

        // The page is the configured one (the screen tests set KIVO_DOWNLOAD_PAGE_URL), not one written in the code.
        function test_theDownloadLinkIsTheConfiguredPage() {
            openPanel()
            compare(Devices.downloadPageUrl, "https://downloads.kivo.test/get")
            compare(part("downloadLinkText").text, "downloads.kivo.test/get")
        }

        function test_nothingNearbyStillListsEveryPairedDeviceOffline() {
            Fixture.pairDevice("fp-laptop", "Laptop", true)
            Fixture.pairDevice("fp-phone", "Phone", false)
            openPanel()
            verify(part("searchingHint").visible)
            compare(tileCount("nearbyList"), 0)
            compare(tileCount("pairedList"), 2)
            verify(!part("noPairedDevices").visible)
            for (const fp of ["fp-laptop", "fp-phone"]) {
                const tile = part("paired_" + fp)
                compare(part("pairedStatus", tile).text, "Offline")
                verify(!part("pairAgainNote", tile).visible)
            }
            // Newest pairing first.
            compare(part("pairedList").children[0].objectName, "paired_fp-phone")
            compare(part("syncSwitch", part("paired_fp-phone")).checked, false)
        }

        function test_noPairedDevicesSaysHowToPairOne() {
            openPanel()
            verify(part("noPairedDevices").visible)
            compare(part("noPairedDevices").text, "No paired devices yet. Pair one above to sync channels to it.")
        }

        function test_nearbyDevicesOfferPairUnlessPaired() {
            Fixture.pairDevice("fp-studio", "Studio PC", true)
            openPanel()
            Fixture.showNearby("fp-laptop", "Laptop A", 2, "desktop", "")
            Fixture.showNearby("fp-studio", "Studio PC", 3, "desktop", "")
            Fixture.showNearby("fp-phone", "android-3fa2b1", 4, "mobile", "android")
            tryCompare(Devices.nearby, "count", 3)
            verify(!part("searchingHint").visible)

            const stranger = part("nearby_fp-laptop")
            compare(part("nearbyName", stranger).text, "Laptop A")
            compare(part("nearbyAddress", stranger).text, "127.0.0.2:53317 · v1.4.0")
            verify(part("pairButton", stranger).visible)
            verify(!part("pairedChip", stranger).visible)

            const paired = part("nearby_fp-studio")
            verify(part("pairedChip", paired).visible)
            verify(!part("pairButton", paired).visible)
            compare(part("pairedStatus", part("paired_fp-studio")).text, "Online now")

            compare(part("nearbyName", part("nearby_fp-phone")).text, "Mobile device")
            for (const name of ["nearbyName", "nearbyAddress"])
                compare(part(name, stranger).textFormat, Text.PlainText)
            compare(part("pairedName", part("paired_fp-studio")).textFormat, Text.PlainText)
        }

        function test_pairSendsTheRequestAndShowsTheCodeToCompare() {
            openPanel()
            Fixture.showNearby("fp-laptop", "Laptop A", 2, "desktop", "")
            const button = part("pairButton", part("nearby_fp-laptop"))
            mouseClick(button)
            tryVerify(() => notices.count > 0)
            verify(/^Pair request sent to Laptop A\. Waiting for them to accept… — check that the other device shows \d{3} \d{3}$/
                   .test(lastNotice()), lastNotice())
            compare(Fixture.pushes().length, 1)
            compare(Fixture.pushes()[0].host, "127.0.0.2")
            // Not paired until the other side answers.
            verify(part("pairButton", part("nearby_fp-laptop")).visible)
            verify(button.enabled)

            // The laptop says yes: the waiting notice goes at once, not after its full time.
            compare(withdrawals.count, 0)
            const waiting = lastNotice()
            Fixture.pairDevice("fp-laptop", "Laptop A", true)
            tryCompare(withdrawals, "count", 1)
            compare(withdrawals.signalArguments[0][0], waiting)
        }

        function test_aDeviceThatMustPairAgainGetsThePairButtonBack() {
            Fixture.pairDevice("fp-old", "Old laptop", true)
            Fixture.forgetPin("fp-old")
            openPanel()
            Fixture.showNearby("fp-old", "Old laptop", 5, "desktop", "")
            const nearby = part("nearby_fp-old")
            verify(part("pairButton", nearby).visible)
            verify(!part("pairedChip", nearby).visible)
            const note = part("pairAgainNote", part("paired_fp-old"))
            verify(note.visible)
            compare(note.text, "Pair again to sync")
        }

        function test_pairedNamesFollowNicknameThenLiveThenAnnouncedName_data() {
            return [
                { tag: "nickname", name: "Den laptop", offline: "Den laptop", online: "Den laptop" },
                { tag: "no nickname", name: "Ada's laptop", offline: "Ada's laptop", online: "Ada's MacBook" },
            ]
        }

        function test_pairedNamesFollowNicknameThenLiveThenAnnouncedName(data) {
            Fixture.pairDevice("fp-ada", data.name, true)
            Fixture.announceProfile("fp-ada", "Ada's laptop")
            openPanel()
            const name = part("pairedName", part("paired_fp-ada"))
            compare(name.text, data.offline)
            Fixture.showNearby("fp-ada", "Ada's MacBook", 6, "desktop", "")
            tryCompare(part("pairedStatus", part("paired_fp-ada")), "text", "Online now")
            compare(name.text, data.online)
            Fixture.forgetNearby()
            tryCompare(part("pairedStatus", part("paired_fp-ada")), "text", "Offline")
            compare(name.text, data.offline)
        }

        function test_renameStoresATrimmedNicknameAndIgnoresCancelAndBlank_data() {
            return [
                { tag: "save", typed: "  Den PC  ", button: "renameSave", shown: "Den PC" },
                { tag: "cancel", typed: "Den PC", button: "renameCancel", shown: "Laptop" },
                { tag: "blank", typed: "   ", button: "renameSave", shown: "Laptop" },
            ]
        }

        function test_renameStoresATrimmedNicknameAndIgnoresCancelAndBlank(data) {
            Fixture.pairDevice("fp-laptop", "Laptop", true)
            openPanel()
            mouseClick(part("renameDevice", part("paired_fp-laptop")))
            const dialog = findChild(windowItem(), "renameDeviceDialog")
            verify(dialog)
            tryCompare(dialog, "opened", true)
            compare(dialog.field.text, "Laptop")
            tryVerify(() => dialog.field.focused)
            dialog.field.text = data.typed
            mouseClick(part(data.button, dialog))
            tryCompare(dialog, "opened", false)
            tryCompare(part("pairedName", part("paired_fp-laptop")), "text", data.shown)
        }

        function test_syncSwitchAndUnpairReachTheStore() {
            Fixture.pairDevice("fp-laptop", "Laptop", true)
            openPanel()
            const tile = part("paired_fp-laptop")
            mouseClick(part("syncSwitch", tile))
            tryCompare(tile, "syncEnabled", false)

            mouseClick(part("unpairDevice", tile))
            tryVerify(() => findChild(panel.contentItem, "paired_fp-laptop") === null)
            verify(!Fixture.isPaired("fp-laptop"))
            verify(part("noPairedDevices").visible)
        }

        function test_savingTheRecognitionName_data() {
            return [
                { tag: "a name, by the button", typed: "  Studio\tMac  ", stored: "Studio Mac", byKey: false },
                // Empty hands the alias back to the system's name.
                { tag: "empty, by Enter", typed: "", stored: "", byKey: true },
            ]
        }

        function test_savingTheRecognitionName(data) {
            openPanel()
            const card = part("thisDeviceCard")
            compare(part("thisDeviceAlias", card).text, "Desk")
            compare(part("thisDeviceSubtitle", card).text, "Tap to edit the recognition name")
            mouseClick(part("thisDeviceHeader", card))
            tryCompare(card, "open", true)
            compare(part("thisDeviceSubtitle", card).text, "Windows PC")
            compare(card.nameField.text, "Desk")

            card.nameField.text = data.typed
            const save = part("saveDeviceName", card)
            // The card grows open; the button takes clicks once it is inside.
            tryVerify(() => save.mapToItem(card, 0, save.height).y <= card.height)
            if (data.byKey) {
                card.nameField.input.forceActiveFocus()
                keyClick(Qt.Key_Return)
            } else {
                mouseClick(save)
            }
            compare(card.open, false)
            compare(lastNotice(), "Device recognition name saved.")
            const alias = data.stored === "" ? Fixture.hostAlias() : data.stored
            tryCompare(part("thisDeviceAlias", card), "text", alias)
            compare(Devices.thisDeviceAlias, alias)
            if (data.stored !== "")
                compare(Fixture.deviceName(), data.stored)
        }

        function test_aFileGoesToAnUnpairedDeviceWithoutAPin() {
            openPanel()
            Fixture.showNearby("fp-laptop", "Laptop A", 2, "desktop", "")
            const path = Fixture.writeFile("outgoing/notes final.txt", "hello")
            part("nearby_fp-laptop").sendTo(path)
            tryVerify(() => notices.count >= 2)
            compare(notices.signalArguments[0][0], "Sending notes final.txt to Laptop A…")
            compare(lastNotice(), "Sent notes final.txt to Laptop A")
            const pushes = Fixture.pushes()
            compare(pushes.length, 1)
            compare(pushes[0].host, "127.0.0.2")
            compare(pushes[0].path, path)
            compare(pushes[0].pin, "")
            compare(Fixture.outboxPending(), 0)
        }

        function test_anAddressThatIsNoDeviceSaysWhy() {
            openPanel()
            const add = part("addByAddress")
            add.field.text = "printer.local"
            mouseClick(part("addAddressButton", add))
            tryVerify(() => notices.count > 0)
            compare(lastNotice(), "No device added: not an IPv4 address: printer.local")
            compare(add.field.text, "printer.local")
        }

        function test_chineseTexts() {
            Fixture.setLanguage("zh")
            Fixture.pairDevice("fp-phone", "", true)
            openPanel()
            compare(part("pairedName", part("paired_fp-phone")).text, "已配对设备")
            compare(part("pairedStatus", part("paired_fp-phone")).text, "离线")
            Fixture.showNearby("fp-tab", "", 7, "server", "")
            tryCompare(part("nearbyName", part("nearby_fp-tab")), "text", "服务器设备")
        }
    }
}
