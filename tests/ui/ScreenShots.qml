import QtQuick
import QtQuick.Window
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions
import Kivo.App.Devices
import Kivo.App.Voice
import Kivo.App.Onboarding
import Kivo.Testing

// The main screens over a seeded database, one scene per stage. The driver (ScreenShots.cpp) calls stage() with
// each name in `stages`, lets the scene settle and saves the frame.
Window {
    id: window

    readonly property var stages: ["config-needed", "startup-error", "empty", "busy", "search", "channel-dialog",
                                   "watched-folders", "message-menu", "image-viewer", "text-export", "favorites",
                                   "avatar-crop", "avatar-crop-chinese",
                                   "settings", "devices", "devices-paired", "pairing-prompt", "automation-prompt",
                                   "sign-in", "sign-in-code", "sign-in-error", "update-required",
                                   "update-dialog-connecting", "update-dialog-downloading",
                                   "update-dialog-verifying", "update-dialog-ready", "update-dialog-failed",
                                   "announcement",
                                   "chinese", "devices-chinese", "settings-chinese", "pairing-prompt-chinese",
                                   "update-required-chinese", "update-dialog-connecting-chinese",
                                   "update-dialog-downloading-chinese", "update-dialog-verifying-chinese",
                                   "update-dialog-ready-chinese", "update-dialog-failed-chinese",
                                   "announcement-chinese", "search-chinese", "channel-dialog-chinese",
                                   "watched-folders-chinese", "message-menu-chinese", "text-export-chinese",
                                   "favorites-chinese", "automation-prompt-chinese", "sign-in-chinese",
                                   "sign-in-code-chinese", "config-needed-chinese", "startup-error-chinese",
                                   "export-dialog-chinese",
                                   "onboarding-welcome", "onboarding-find-devices", "onboarding-pair-hint",
                                   "onboarding-create-channel", "onboarding-add-device-hint",
                                   "onboarding-welcome-chinese", "onboarding-find-devices-chinese",
                                   "onboarding-pair-hint-chinese", "onboarding-create-channel-chinese",
                                   "onboarding-add-device-hint-chinese",
                                   "compact-no-channel", "compact-busy", "compact-search", "compact-drawer",
                                   "compact-settings", "compact-channel-actions",
                                   "compact-no-channel-chinese", "compact-busy-chinese", "compact-search-chinese",
                                   "compact-drawer-chinese", "compact-settings-chinese",
                                   "compact-channel-actions-chinese",
                                   "compact-onboarding-open-menu", "compact-onboarding-find-devices",
                                   "compact-onboarding-open-menu-chinese", "compact-onboarding-find-devices-chinese",
                                   "voice-composer", "voice-recording", "voice-recording-cancel", "voice-bubble",
                                   "voice-composer-chinese", "voice-recording-chinese",
                                   "voice-recording-cancel-chinese", "voice-bubble-chinese"]
    property var popup: null
    property double busyChannel: -1
    property double scriptsChannel: -1
    property double longTextId: -1
    property string photoPath: ""

    width: 1120
    height: 720
    color: Theme.background
    visible: true

    KivoShell {
        id: shell
        anchors.fill: parent
        visible: startupScreen.sourceComponent === null
    }

    PairingHost {
        id: pairingHost
    }

    AutomationAuthHost {
        id: automationHost
    }

    // The first-run guide, for its own stages.
    OnboardingHost {
        id: onboardingHost
    }

    // After the devices panel has reported what it lists.
    Timer {
        id: pairHintStep
        interval: 0
        onTriggered: {
            Onboarding.replay()
            Onboarding.beginGuide(false)
            Onboarding.devicesSheetOpened()
        }
    }

    // Once the panel has been laid out, down to its last row.
    Timer {
        id: scrollDown
        interval: 400
        onTriggered: window.popup.scrollToEnd()
    }

    NoticeHost {}

    // The start-up screens that stand in for the main screen, shown over it for their own stages.
    Loader {
        id: startupScreen
        anchors.fill: parent
        sourceComponent: null
    }

    Component {
        id: configNeeded
        ConfigNeededScreen {}
    }

    Component {
        id: signIn
        LoginScreen {}
    }

    Component {
        id: updateRequired
        UpdateRequiredScreen {}
    }

    Component {
        id: announcement
        AnnouncementDialog {}
    }

    Component {
        id: updateDialog
        UpdateDownloadDialog {}
    }

    Component {
        id: startupError
        Rectangle {
            color: Theme.background
            StartupError {
                anchors.fill: parent
                reason: "unable to open database file: /home/ada/.local/share/Kivo/kivo.sqlite"
            }
        }
    }

    function hour(daysAgo, h, m) {
        const d = new Date()
        d.setDate(d.getDate() - daysAgo)
        d.setHours(h, m, 0, 0)
        return d.getTime()
    }

    function seed() {
        Fixture.pairDevice("fp-pixel 8", "Pixel 8", true)
        Fixture.pairDevice("fp-studio pc", "Studio PC", true)
        Chat.saveChannel(-1, "Design reviews", "", "byCount", "20", false, [])
        Chat.saveChannel(-1, "Scripts", "", "none", "", true, [])
        scriptsChannel = Chat.selectedChannelId
        Chat.saveChannel(-1, "Receipts", "", "byAgeDays", "30", false, [])
        busyChannel = Fixture.addChannel("Project Atlas")
        Chat.setChannelSyncEnabled(busyChannel, true)

        Fixture.now = hour(3, 9, 5)
        Fixture.receiveText("Project Atlas", "Pixel 8", "Morning! Notes from the site visit are in the shared folder.")
        Fixture.now = hour(3, 9, 12)
        Chat.sendText("https://example.org/atlas/plans")
        Fixture.now = hour(1, 18, 40)
        photoPath = Fixture.writeImage("Received/site-photo.jpg", 1600, 1200, "#4f7cac")
        Fixture.receiveFile("Project Atlas", "Pixel 8", photoPath, false)
        Fixture.now = hour(1, 18, 42)
        Fixture.receiveFile("Project Atlas", "Pixel 8",
                            Fixture.writeFile("Received/floor-plan.pdf", "%PDF-1.4 plan"), false)
        Fixture.now = hour(0, 8, 30)
        Fixture.receiveText("Project Atlas", "Studio PC",
            '{"type":"kivo_card","card":"todo","title":"Before Friday","items":[{"text":"Order the samples","done":true},{"text":"Book the van"},{"text":"Send the invoice"}]}')
        Fixture.now = hour(0, 9, 15)
        longTextId = Chat.sendText("Summary for the team: the north wall needs another survey before we pour, "
                                   + "the windows arrive on Thursday, and the budget still has room for the skylight.")
        Chat.setNote(longTextId, "share with the contractor")
        Chat.toggleFavorite(longTextId)
        Fixture.now = hour(0, 9, 20)
        // Not audio: the player keeps its idle look until a stage sets its state.
        Fixture.receiveFile("Project Atlas", "Pixel 8",
                            Fixture.writeFile("Received/kivo-voice-1765790000000.m4a", "clip"), false)
        Fixture.now = 0
    }

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = find(children[i], name)
            if (found)
                return found
        }
        return item.contentItem && item.contentItem !== item ? find(item.contentItem, name) : null
    }

    // The sign-in screen at a step, with a number typed and a message as an answer would leave them.
    function showSignIn(phone, step, message, isError) {
        startupScreen.sourceComponent = signIn
        const screen = startupScreen.item
        find(screen, "phoneField").text = phone
        screen.step = step
        if (message !== "")
            screen.showBanner(message, isError)
    }

    function showUpdateRequired() {
        startupScreen.sourceComponent = updateRequired
        startupScreen.item.latestVersion = "1.2.0"
    }

    // The download dialog over the update-required screen, at a phase, for a release with notes.
    function showUpdateDialog(phase, notes, properties) {
        showUpdateRequired()
        popup = updateDialog.createObject(startupScreen.item, Object.assign({
            version: "1.2.0",
            notes: notes,
            phase: phase,
        }, properties))
        popup.open()
    }

    // A critical announcement that only its button closes, with a link.
    function showAnnouncement(title, body) {
        popup = announcement.createObject(shell, {
            title: title,
            body: body,
            level: "critical",
            url: "https://example.org/maintenance",
            dismissible: false,
        })
        popup.open()
    }

    function closePopup() {
        if (popup && popup.close)
            popup.close()
        popup = null
        // A pair request left open is declined, so that the next stage starts without its prompt.
        if (pairingHost.prompt)
            pairingHost.prompt.answer(false)
        if (automationHost.prompt)
            automationHost.prompt.answer(false)
    }

    // With a status under the groups, as after a save.
    function showSettings(birthday) {
        popup = ShellPopups.showSettingsDialog(shell)
        const body = find(popup.contentItem, "settingsBody")
        find(popup.contentItem, "birthdayField").text = birthday
        body.flash(L10n.profileSaved)
    }

    // The first-run guide at a step as a user reaches it in the desktop layout, in a language. The welcome of an
    // earlier stage is closed first.
    function showGuide(step, language) {
        Fixture.setLanguage(language)
        if (onboardingHost.welcome)
            onboardingHost.welcome.close()
        if (step === "pairInSheet") {
            // The panel moves a running guide past this step once it has listed a paired device, and the seeded
            // store has some: the panel opens with the guide finished, and the guide reaches the step after that.
            Onboarding.finish()
            const sheet = DevicePopups.showDevicesSyncSheet(shell)
            const whenOpen = () => {
                if (!sheet.opened)
                    return
                sheet.openedChanged.disconnect(whenOpen)
                pairHintStep.restart()
            }
            sheet.openedChanged.connect(whenOpen)
            popup = sheet
            return
        }
        Onboarding.replay()
        if (step === "welcome")
            return
        Onboarding.beginGuide(false)
        if (step === "findDevices")
            return
        Onboarding.devicePaired()
        if (step === "addDeviceInDialog")
            popup = ChannelPopups.showChannelDialog(shell, -1)
    }

    // The compact layout at phone size; `part` is the stage's name without "compact-" and the language suffix.
    // The window narrows to just below 720 first and to phone size once the compact layout is there, as a user
    // dragging its edge would: the desktop layout is never laid out at phone size on its way out.
    function showCompact(part, language) {
        Fixture.setLanguage(language)
        window.width = Math.min(window.width, 719)
        window.height = 800
        compactStep.part = part
        compactStep.start()
    }

    Timer {
        id: compactStep

        property string part: ""

        interval: 20
        repeat: true
        onTriggered: {
            const compact = window.find(shell, "compactLayout")
            if (!compact)
                return
            stop()
            window.width = 420
            // Away from every button, as a finger that has let go.
            Fixture.movePointer(shell, 419, 799)
            if (compact.searchOpen)
                window.find(shell, "compactSearchToggle").clicked()
            Chat.clearFilters()
            Chat.selectChannel(part === "no-channel" ? -1 : window.busyChannel)
            switch (part) {
            case "onboarding-open-menu":
                Onboarding.replay()
                Onboarding.beginGuide(true)
                break
            case "onboarding-find-devices":
                Onboarding.replay()
                Onboarding.beginGuide(true)
                window.popup = compact.drawer
                window.popup.open()
                break
            case "voice-composer":
                window.find(shell, "mobileComposer").pendingFiles = [window.photoPath,
                                                                    "/home/ada/Documents/floor-plan.pdf"]
                break
            case "voice-recording":
            case "voice-recording-cancel": {
                const composer = window.find(shell, "mobileComposer")
                composer.recorder = silentRecorder.createObject(composer)
                composer.startRecording()
                composer.startedAt = Date.now() - 7000
                composer.elapsed = 7000
                for (let i = 0; i < 64; ++i)
                    composer.recorder.level(0.2 + 0.75 * Math.abs(Math.sin(i * 0.45)) * (i % 5 === 0 ? 0.4 : 1))
                composer.cancelArmed = part === "voice-recording-cancel"
                break
            }
            case "voice-bubble":
                // The clip is the channel's newest message: the compact thread stays where it is unless asked.
                window.find(shell, "compactThread").positionViewAtEnd()
                voiceBubbleStep.start()
                break
            case "search":
                window.find(shell, "compactSearchToggle").clicked()
                Chat.toggleInbox()
                break
            case "drawer":
                window.popup = compact.drawer
                window.popup.open()
                break
            case "settings":
                window.popup = compact.showSettingsSheet()
                break
            case "channel-actions":
                window.popup = compact.showChannelActions(window.busyChannel)
                break
            }
        }
    }

    // The seeded clip's player once the thread has built its row, at 12 seconds of a 75-second clip.
    Timer {
        id: voiceBubbleStep
        interval: 20
        repeat: true
        onTriggered: {
            const bubble = window.find(shell, "voiceMessageBubble")
            if (!bubble)
                return
            stop()
            bubble.duration = 75000
            bubble.position = 12000
            bubble.playing = true
        }
    }

    function stage(name) {
        closePopup()
        // Each stage speaks the language its name says, whichever one the stage before it left on.
        Fixture.setLanguage(name === "chinese" || name.endsWith("-chinese") ? "zh" : "en")
        // The guide shows only in its own stages.
        if (!name.includes("onboarding"))
            Onboarding.finish()
        startupScreen.sourceComponent = null
        if (name.startsWith("compact-") || name.startsWith("voice-")) {
            const chinese = name.endsWith("-chinese")
            const part = name.startsWith("compact-") ? name.slice(8) : name
            showCompact(chinese ? part.slice(0, -8) : part, chinese ? "zh" : "en")
            return
        }
        switch (name) {
        case "config-needed":
        case "config-needed-chinese":
            startupScreen.sourceComponent = configNeeded
            break
        case "startup-error":
        case "startup-error-chinese":
            startupScreen.sourceComponent = startupError
            break
        case "empty":
            break
        case "busy":
            seed()
            Chat.selectChannel(busyChannel)
            break
        case "search":
        case "search-chinese":
            find(shell, "searchToggle").clicked()
            Chat.setSearch("the")
            Chat.toggleFilter("text")
            break
        case "channel-dialog":
        case "channel-dialog-chinese":
            find(shell, "searchToggle").clicked()
            Chat.setSearch("")
            Chat.clearFilters()
            popup = ChannelPopups.showChannelDialog(shell, busyChannel)
            break
        case "watched-folders":
            Fixture.now = hour(2, 10, 0)
            Automation.addWatchedFolder(scriptsChannel, Fixture.makeFolder("Watched/Invoices"))
            Fixture.now = hour(1, 10, 0)
            Automation.addWatchedFolder(scriptsChannel, Fixture.makeFolder("Watched/Scanner inbox"))
            Fixture.now = 0
            popup = ChannelPopups.showChannelDialog(shell, scriptsChannel)
            break
        case "watched-folders-chinese":
            // The folders the English stage added.
            popup = ChannelPopups.showChannelDialog(shell, scriptsChannel)
            break
        case "export-dialog-chinese":
            // Qt's own file dialog, its standard texts from Qt's translations.
            popup = ChannelPopups.exportChannel(shell, busyChannel)
            break
        case "message-menu":
        case "message-menu-chinese":
            popup = MessagePopups.showMessageContextMenu(shell, longTextId)
            break
        case "image-viewer":
            popup = MessagePopups.showImagePreview(shell, photoPath, null)
            break
        case "text-export":
        case "text-export-chinese":
            popup = MessagePopups.showTextImageExport(shell, longTextId)
            break
        case "favorites":
        case "favorites-chinese":
            popup = ShellPopups.showFavoritesDialog(shell)
            break
        case "avatar-crop":
        case "avatar-crop-chinese":
            popup = ShellPopups.cropAvatar(shell, photoPath, photoPath + ".avatar.jpg", null)
            break
        case "settings":
            showSettings("1990-04-12")
            break
        case "devices":
            // One device nearby that is not paired, one that is; the other paired device is away.
            Fixture.showNearby("fp-macbook", "Ada's MacBook Air", 23, "desktop", "")
            Fixture.showNearby("fp-studio pc", "Studio PC", 41, "desktop", "")
            popup = DevicePopups.showDevicesSyncSheet(shell)
            break
        case "devices-paired":
            // The same panel scrolled down to the paired devices.
            popup = DevicePopups.showDevicesSyncSheet(shell)
            scrollDown.restart()
            break
        case "pairing-prompt":
            Fixture.receivePairRequest("fp-macbook", "Ada's MacBook Air", "cert-macbook")
            break
        case "automation-prompt":
            Fixture.requestAutomation(scriptsChannel, "backup-notes.py")
            break
        case "automation-prompt-chinese":
            // Another script: the English stage's one was denied on the way out, and a denial is remembered.
            Fixture.requestAutomation(scriptsChannel, "backup-photos.py")
            break
        case "sign-in":
        case "sign-in-chinese":
            showSignIn("", 1, "", false)
            break
        case "sign-in-code":
        case "sign-in-code-chinese":
            showSignIn("138 0000 0000", 2, "", false)
            startupScreen.item.showCodeSent()
            break
        case "sign-in-error":
            showSignIn("138 0000 0000", 1, "Network error — check your connection.", true)
            break
        case "update-required":
            showUpdateRequired()
            break
        case "update-dialog-connecting":
            showUpdateDialog("connecting", "Faster sync on large folders.\nFixes a crash when pairing by address.", {})
            break
        case "update-dialog-verifying":
            showUpdateDialog("verifying", "Faster sync on large folders.\nFixes a crash when pairing by address.",
                             { received: 92.4 * 1024 * 1024, total: 92.4 * 1024 * 1024 })
            break
        case "update-dialog-downloading":
            showUpdateDialog("downloading", "Faster sync on large folders.\nFixes a crash when pairing by address.",
                             { received: 38.6 * 1024 * 1024, total: 92.4 * 1024 * 1024 })
            break
        case "update-dialog-ready":
            showUpdateDialog("ready", "Faster sync on large folders.\nFixes a crash when pairing by address.", {})
            break
        case "update-dialog-failed":
            showUpdateDialog("failed", "", { errorText: "The installer SHA-256 does not match the published release." })
            break
        case "announcement":
            showAnnouncement("Scheduled maintenance on Saturday",
                             "Sync between devices pauses on Saturday from 02:00 to 04:00 (UTC+8) while we move "
                             + "to new servers. Messages sent in that window are delivered once it ends.\n\n"
                             + "Please update to the latest version before then.")
            break
        case "chinese":
            Fixture.setLanguage("zh")
            break
        case "devices-chinese":
            // With this device's card open, to show the recognition name form.
            popup = DevicePopups.showDevicesSyncSheet(shell)
            find(popup.contentItem, "thisDeviceCard").open = true
            break
        case "settings-chinese":
            // Scrolled down to the account and the general settings.
            showSettings("1990-04-12")
            scrollDown.restart()
            break
        case "pairing-prompt-chinese":
            Fixture.receivePairRequest("fp-macbook", "Ada's MacBook Air", "cert-macbook")
            break
        case "update-required-chinese":
            showUpdateRequired()
            break
        case "update-dialog-connecting-chinese":
            showUpdateDialog("connecting", "大文件夹同步更快。\n修复按地址配对时的崩溃。", {})
            break
        case "update-dialog-verifying-chinese":
            showUpdateDialog("verifying", "大文件夹同步更快。\n修复按地址配对时的崩溃。",
                             { received: 92.4 * 1024 * 1024, total: 92.4 * 1024 * 1024 })
            break
        case "update-dialog-ready-chinese":
            showUpdateDialog("ready", "大文件夹同步更快。\n修复按地址配对时的崩溃。", {})
            break
        case "update-dialog-failed-chinese":
            showUpdateDialog("failed", "", { errorText: "The installer SHA-256 does not match the published release." })
            break
        case "update-dialog-downloading-chinese":
            showUpdateDialog("downloading", "大文件夹同步更快。\n修复按地址配对时的崩溃。",
                             { received: 38.6 * 1024 * 1024, total: 92.4 * 1024 * 1024 })
            break
        case "announcement-chinese":
            showAnnouncement("周六系统维护",
                             "周六 02:00 至 04:00（UTC+8）迁移服务器期间，设备间同步将暂停。"
                             + "这段时间内发送的消息会在维护结束后送达。\n\n请在此之前更新到最新版本。")
            break
        case "onboarding-welcome":
        case "onboarding-welcome-chinese":
            showGuide("welcome", name.endsWith("-chinese") ? "zh" : "en")
            break
        case "onboarding-find-devices":
        case "onboarding-find-devices-chinese":
            showGuide("findDevices", name.endsWith("-chinese") ? "zh" : "en")
            break
        case "onboarding-create-channel":
        case "onboarding-create-channel-chinese":
            showGuide("createChannel", name.endsWith("-chinese") ? "zh" : "en")
            break
        case "onboarding-add-device-hint":
        case "onboarding-add-device-hint-chinese":
            showGuide("addDeviceInDialog", name.endsWith("-chinese") ? "zh" : "en")
            break
        case "onboarding-pair-hint":
        case "onboarding-pair-hint-chinese":
            showGuide("pairInSheet", name.endsWith("-chinese") ? "zh" : "en")
            break
        }
    }

    // The composer records through a stand-in that reports nothing, so a stage shows a fixed set of levels and a
    // fixed time.
    Component {
        id: silentRecorder
        QtObject {
            signal started(bool ok)
            signal level(real value)
            signal stopped(string path)
            function start() {}
            function stop() {}
            function cancel() {}
        }
    }
}
