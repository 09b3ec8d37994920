import QtQuick
import QtQuick.Templates as T
import QtTest
import Kivo.App
import Kivo.App.Actions
import Kivo.App.Onboarding
import Kivo.Testing

// The first-run guide over real stores: the welcome, the walk from pairing a device to creating a channel in the
// desktop layout, where the spotlight puts its caption, and replaying the guide from the settings.
Item {
    id: root
    width: 1120
    height: 720

    // The desktop window with the guide over it.
    Component {
        id: windowComponent
        Item {
            width: root.width
            height: root.height
            readonly property alias host: host

            KivoShell {
                anchors.fill: parent
            }
            OnboardingHost {
                id: host
            }
        }
    }

    // The whole application: the guide comes with its main screen (the development shell here).
    Component {
        id: appComponent
        AppRoot {
            width: root.width
            height: root.height
        }
    }

    // Only the guide, in a window of a given width.
    Component {
        id: hostComponent
        Item {
            height: root.height
            OnboardingHost {}
        }
    }

    // A spotlight over a window with one element that carries the key "test-target".
    Component {
        id: spotlightComponent
        Item {
            id: frame
            property rect box: Qt.rect(0, 0, 0, 0)
            property bool anchored: true
            readonly property alias spotlight: spotlight

            Rectangle {
                x: frame.box.x
                y: frame.box.y
                width: frame.box.width
                height: frame.box.height
                color: "steelblue"

                GuideAnchor {
                    key: frame.anchored ? "test-target" : ""
                }
            }

            Spotlight {
                id: spotlight
                anchors.fill: parent
                anchorKey: "test-target"
                caption: "Caption"
                skipLabel: "Skip"
            }
        }
    }

    TestCase {
        name: "Onboarding"
        when: windowShown

        // Where popups live: the window's content item.
        property Item overlay: null
        // Where the items of open popups are.
        readonly property Item popupLayer: T.Overlay.overlay

        function initTestCase() {
            overlay = root.Window.window.contentItem
        }

        function init() {
            Fixture.reset()
            compare(Onboarding.step, "inactive")
        }

        function cleanup() {
            // A welcome closed while the guide still stands at its step would be shown again.
            Onboarding.finish()
            for (const name of ["welcomeDialog", "devicesSyncPanel", "channelDialog"]) {
                const popup = findChild(overlay, name)
                if (popup)
                    popup.close()
            }
            const settings = findChild(popupLayer, "settingsBody")
            if (settings)
                settings.closeRequested()
            const left = () => ["welcomeDialog", "devicesSyncPanel", "channelDialog"]
                .filter(name => findChild(overlay, name) !== null)
                .concat(findChild(popupLayer, "settingsBody") !== null ? ["settingsBody"] : [])
            tryVerify(() => left().length === 0, 5000, "still open: " + left().join(", "))
        }

        function part(within, name) {
            const item = findChild(within, name)
            verify(item, "no item named " + name)
            return item
        }

        function waitForWelcome() {
            tryVerify(() => findChild(overlay, "welcomeDialog") !== null && findChild(overlay, "welcomeDialog").opened)
            return findChild(overlay, "welcomeDialog")
        }

        // The rectangle an item covers in the window, grown by the spotlight's 8 pixels.
        function grownBox(item) {
            const box = item.mapToItem(null, 0, 0, item.width, item.height)
            return Qt.rect(box.x - 8, box.y - 8, box.width + 16, box.height + 16)
        }

        // Within a pixel: the shell may still be settling into place when the spotlight measures.
        function compareRect(actual, expected) {
            for (const field of ["x", "y", "width", "height"])
                fuzzyCompare(actual[field], expected[field], 1, field)
        }

        // Started at sign-in, the guide waits for the main screen: over sign-in or the update-required screen its
        // welcome would block their buttons. It goes when the main screen goes.
        function test_theGuideIsShownOnlyOverTheMainScreen() {
            Onboarding.maybeStart()
            compare(Onboarding.step, "welcome")
            verify(!Onboarding.onMainScreen)
            waitForRendering(root)
            compare(findChild(overlay, "welcomeDialog"), null)

            const app = createTemporaryObject(appComponent, root)
            tryVerify(() => Onboarding.onMainScreen)
            waitForWelcome()
            app.destroy()
            tryVerify(() => !Onboarding.onMainScreen)
            tryVerify(() => findChild(overlay, "welcomeDialog") === null)
            compare(Onboarding.step, "welcome")
        }

        function test_theWelcomeShowsOnceAndSkippingIsKept() {
            const window = createTemporaryObject(windowComponent, root)
            Onboarding.maybeStart()
            Onboarding.maybeStart()
            const welcome = waitForWelcome()
            compare(part(welcome.contentItem, "welcomeTitle").text, "Welcome to Kivo")
            // A click outside leaves it open.
            mouseClick(window, 20, 20)
            verify(welcome.opened)

            mouseClick(part(welcome.contentItem, "onboardingSkip"))
            // Gone, and no second one behind it.
            tryVerify(() => findChild(overlay, "welcomeDialog") === null)
            compare(Onboarding.step, "done")
            compare(Fixture.storedSettings().onboardingDone, true)

            // The next sign-in shows nothing.
            Onboarding.maybeStart()
            compare(Onboarding.step, "done")
            waitForRendering(window)
            compare(findChild(overlay, "welcomeDialog"), null)
        }

        function test_startingChoosesTheFirstStepByWidth_data() {
            return [
                { tag: "700 wide", width: 700, step: "openMobileDrawer" },
                { tag: "800 wide", width: 800, step: "findDevices" },
            ]
        }

        function test_startingChoosesTheFirstStepByWidth(data) {
            // The guide lies over the whole window, so the window's width is the one that counts.
            const window = root.Window.window
            const before = window.width
            window.width = data.width
            tryCompare(window, "width", data.width)
            createTemporaryObject(hostComponent, root)
            Onboarding.maybeStart()
            const welcome = waitForWelcome()
            mouseClick(part(welcome.contentItem, "onboardingStart"))
            compare(Onboarding.step, data.step)
            tryVerify(() => findChild(overlay, "welcomeDialog") === null)
            compare(Fixture.storedSettings().onboardingDone, false)
            window.width = before
        }

        function test_walkingFromPairingToTheFirstChannel() {
            const window = createTemporaryObject(windowComponent, root)
            Onboarding.maybeStart()
            mouseClick(part(waitForWelcome().contentItem, "onboardingStart"))
            compare(Onboarding.step, "findDevices")

            // The spotlight points at "Devices & sync", which stays usable under it.
            const devicesAction = part(window, "devicesAction")
            tryVerify(() => window.host.spotlight !== null && window.host.spotlight.hasTarget)
            compareRect(window.host.spotlight.target, grownBox(devicesAction))
            compare(part(window.host.spotlight, "captionText").text,
                    "Open Devices & sync from the menu, then find and pair another device.")
            mouseClick(devicesAction)
            tryVerify(() => findChild(overlay, "devicesSyncPanel") !== null)
            const panel = findChild(overlay, "devicesSyncPanel")
            tryCompare(panel, "opened", true)
            compare(Onboarding.step, "pairInSheet")
            compare(window.host.spotlight, null)
            const hint = part(panel.contentItem, "onboardingHintBanner")
            verify(hint.visible)
            compare(part(hint, "onboardingHintText").text, "Choose a target device in Nearby, then tap Pair to connect.")

            // Once the panel has listed a paired device, the guide moves on to the channel.
            Fixture.pairDevice("fp-laptop", "Laptop", true)
            tryCompare(Onboarding, "step", "createChannel")
            tryVerify(() => !hint.visible)
            panel.close()
            tryVerify(() => findChild(overlay, "devicesSyncPanel") === null)

            const newChannel = part(window, "newChannelButton")
            tryVerify(() => window.host.spotlight !== null && window.host.spotlight.hasTarget)
            compareRect(window.host.spotlight.target, grownBox(newChannel))
            mouseClick(newChannel)
            tryVerify(() => findChild(overlay, "channelDialog") !== null)
            const dialog = findChild(overlay, "channelDialog")
            tryCompare(dialog, "opened", true)
            compare(Onboarding.step, "addDeviceInDialog")
            const dialogHint = part(dialog.contentItem, "onboardingHintBanner")
            verify(dialogHint.visible)
            compare(part(dialogHint, "onboardingHintText").text,
                    "Add the paired device to this channel, then tap Create to finish setup.")

            dialog.nameField.text = "Notes"
            mouseClick(part(dialog.contentItem, "syncDevice_fp-laptop"))
            mouseClick(part(dialog.contentItem, "channelConfirm"))
            tryVerify(() => findChild(overlay, "channelDialog") === null)
            compare(Onboarding.step, "done")
            compare(Fixture.storedSettings().onboardingDone, true)
            compare(window.host.spotlight, null)
        }

        // The same walk in the compact layout, where the menu button, then the drawer's entries carry the anchors.
        function test_walkingThroughTheCompactLayout() {
            const window = root.Window.window
            const before = window.width
            window.width = 420
            tryCompare(window, "width", 420)
            const frame = createTemporaryObject(windowComponent, root)
            frame.width = 420
            tryVerify(() => findChild(frame, "compactLayout") !== null)
            const layout = findChild(frame, "compactLayout")
            tryCompare(layout, "width", 420)
            Onboarding.maybeStart()
            mouseClick(part(waitForWelcome().contentItem, "onboardingStart"))
            compare(Onboarding.step, "openMobileDrawer")

            const menu = part(layout, "compactMenu")
            tryVerify(() => frame.host.spotlight !== null && frame.host.spotlight.hasTarget)
            compareRect(frame.host.spotlight.target, grownBox(menu))
            mouseClick(menu)
            // The guide moves on once the drawer has slid in; its spotlight lies over the drawer.
            const drawer = part(layout, "compactDrawer")
            tryCompare(drawer, "opened", true)
            tryCompare(Onboarding, "step", "findDevices")
            const devices = part(drawer.contentItem, "drawerDevices")
            tryVerify(() => {
                const spotlight = frame.host.spotlight
                const box = grownBox(devices)
                return spotlight !== null && spotlight.hasTarget && Math.abs(spotlight.target.x - box.x) <= 1
                    && Math.abs(spotlight.target.y - box.y) <= 1
            })
            mouseClick(devices)
            tryVerify(() => findChild(overlay, "devicesSyncPanel") !== null)
            const panel = findChild(overlay, "devicesSyncPanel")
            tryCompare(panel, "opened", true)
            compare(Onboarding.step, "pairInSheet")
            Fixture.pairDevice("fp-laptop", "Laptop", true)
            tryCompare(Onboarding, "step", "createChannel")
            panel.close()
            tryVerify(() => findChild(overlay, "devicesSyncPanel") === null)

            // The new-channel button is in the drawer: opened again, it is there to press.
            mouseClick(menu)
            tryCompare(drawer, "opened", true)
            mouseClick(part(drawer.contentItem, "drawerNewChannel"))
            tryVerify(() => findChild(overlay, "channelDialog") !== null)
            const dialog = findChild(overlay, "channelDialog")
            tryCompare(dialog, "opened", true)
            compare(Onboarding.step, "addDeviceInDialog")
            verify(part(dialog.contentItem, "onboardingHintBanner").visible)
            dialog.nameField.text = "Notes"
            mouseClick(part(dialog.contentItem, "syncDevice_fp-laptop"))
            mouseClick(part(dialog.contentItem, "channelConfirm"))
            tryVerify(() => findChild(overlay, "channelDialog") === null)
            compare(Onboarding.step, "done")
            compare(Fixture.storedSettings().onboardingDone, true)
            window.width = before
            tryCompare(window, "width", before)
        }

        // Back and forth across 720 pixels with the spotlight up: no warning, nothing stuck, and the spotlight finds
        // the menu button of the compact layout made anew.
        function test_theSpotlightOutlivesTheLayoutSwitch() {
            failOnWarning(/.*/)
            const window = root.Window.window
            const before = window.width
            const frame = createTemporaryObject(windowComponent, root)
            const resize = width => {
                window.width = width
                frame.width = width
                tryCompare(window, "width", width)
            }
            resize(420)
            tryVerify(() => findChild(frame, "compactLayout") !== null)
            Onboarding.replay()
            Onboarding.beginGuide(true)
            compare(Onboarding.step, "openMobileDrawer")
            for (const width of [800, 420, 720, 719]) {
                resize(width)
                tryVerify(() => (findChild(frame, "compactLayout") !== null) === (width < 720))
            }
            const menu = part(findChild(frame, "compactLayout"), "compactMenu")
            tryVerify(() => {
                const spotlight = frame.host.spotlight
                const box = grownBox(menu)
                return spotlight !== null && spotlight.hasTarget && Math.abs(spotlight.target.x - box.x) <= 1
                    && Math.abs(spotlight.target.y - box.y) <= 1
            }, 3000, "the spotlight on the new menu button")
            compare(Onboarding.step, "openMobileDrawer")
            resize(before)
        }

        function test_theCaptionGoesWhereTheTargetLeavesRoom_data() {
            return [
                { tag: "no target: half height, nothing dimmed", width: 800, height: 600, box: null,
                  cardTop: 300, cardWidth: 340 },
                { tag: "target high up: caption below", width: 800, height: 600, box: Qt.rect(100, 40, 200, 40),
                  cardTop: 40 + 40 + 8 + 12, cardWidth: 340 },
                { tag: "target 120 above the bottom: caption above", width: 800, height: 600,
                  box: Qt.rect(100, 600 - 120 - 8 - 40, 200, 40), cardBottom: 600 - 120 - 8 - 40 - 8 - 12,
                  cardWidth: 340 },
                { tag: "target 121 above the bottom: caption below", width: 800, height: 600,
                  box: Qt.rect(100, 600 - 121 - 8 - 40, 200, 40), cardTop: 600 - 121 + 12, cardWidth: 340 },
                { tag: "narrow window: smaller card, 14 from the sides", width: 340, height: 600,
                  box: Qt.rect(20, 500, 100, 40), cardBottom: 500 - 8 - 12, cardWidth: 340 - 2 * 14 },
            ]
        }

        function test_theCaptionGoesWhereTheTargetLeavesRoom(data) {
            const frame = createTemporaryObject(spotlightComponent, root, {
                width: data.width, height: data.height, anchored: data.box !== null,
                box: data.box || Qt.rect(0, 0, 40, 40)
            })
            const spotlight = frame.spotlight
            if (data.box) {
                tryVerify(() => spotlight.hasTarget)
                compareRect(spotlight.target, Qt.rect(data.box.x - 8, data.box.y - 8, data.box.width + 16,
                                                      data.box.height + 16))
            } else {
                waitForRendering(frame)
                verify(!spotlight.hasTarget)
                verify(!spotlight.painter.hasTarget)
            }
            const card = spotlight.card
            compare(card.width, data.cardWidth)
            compare(card.x, (data.width - data.cardWidth) / 2)
            if (data.cardTop !== undefined)
                compare(card.y, data.cardTop)
            else
                compare(card.y + card.height, data.cardBottom)
        }

        function test_theSpotlightKeepsItsTargetWhenTheAnchorGoes() {
            const frame = createTemporaryObject(spotlightComponent, root, {
                width: 800, height: 600, box: Qt.rect(100, 40, 200, 40)
            })
            const spotlight = frame.spotlight
            tryVerify(() => spotlight.hasTarget)
            const before = spotlight.target
            frame.anchored = false
            frame.box = Qt.rect(300, 300, 50, 50)
            spotlight.remeasure()
            waitForRendering(frame)
            tryVerify(() => !spotlight.measuring)
            compareRect(spotlight.target, before)
            verify(spotlight.painter.hasTarget)
        }

        function test_replayingTheIntroAfterCompletionShowsTheWelcomeAgain() {
            const window = createTemporaryObject(windowComponent, root)
            Onboarding.maybeStart()
            Onboarding.finish()
            compare(Fixture.storedSettings().onboardingDone, true)
            tryVerify(() => findChild(overlay, "welcomeDialog") === null)

            const settings = ShellPopups.showSettingsDialog(window)
            tryVerify(() => settings.opened)
            part(settings.contentItem, "settingsBody").replayIntro()
            compare(Fixture.storedSettings().onboardingDone, false)
            compare(Onboarding.step, "welcome")
            waitForWelcome()
            tryVerify(() => findChild(popupLayer, "settingsBody") === null)
        }
    }
}
