import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Kivo.Kit
import Kivo.App
import Kivo.Testing

// The update download dialog through its phases, driven by its phase properties (the download itself has the
// updater's own tests), and the update-required screen opening it on an offer.
Item {
    id: host
    width: 1120
    height: 720

    Component {
        id: dialogComponent
        UpdateDownloadDialog {
            destroyOnClose: false
        }
    }

    Component {
        id: screenComponent
        UpdateRequiredScreen {
            anchors.fill: parent
        }
    }

    SignalSpy {
        id: retrySpy
        signalName: "retry"
    }

    TestCase {
        name: "UpdateDialog"
        when: windowShown

        function init() {
            Fixture.reset()
            retrySpy.clear()
        }

        function find(item, name) {
            const found = findChild(item, name)
            verify(found, "no item named " + name)
            return found
        }

        function shown(item, name) {
            const found = findChild(item, name)
            return found !== null && found.visible
        }

        function dialog(properties) {
            const opened = createTemporaryObject(dialogComponent, host, properties)
            verify(opened)
            opened.open()
            tryVerify(() => opened.opened)
            retrySpy.target = opened
            return opened
        }

        function test_eachPhaseHasItsTitleMarkAndButtons_data() {
            return [
                { tag: "connecting", phase: "connecting", language: "en", title: "Downloading update", icon: "update",
                  color: Theme.accent, body: "updateDialogProgress", later: "updateDialogLaterLink",
                  laterText: "Later" },
                { tag: "downloading", phase: "downloading", language: "en", title: "Downloading update",
                  icon: "update", color: Theme.accent, body: "updateDialogProgress", later: "updateDialogLaterLink",
                  laterText: "Later" },
                { tag: "verifying", phase: "verifying", language: "en", title: "Downloading update", icon: "update",
                  color: Theme.accent, body: "updateDialogProgress", later: "updateDialogLaterLink",
                  laterText: "Later" },
                { tag: "ready", phase: "ready", language: "en", title: "Update ready", icon: "", color: Theme.success,
                  body: "updateDialogReady", later: "", continueText: "Continue" },
                { tag: "failed", phase: "failed", language: "en", title: "Update failed", icon: "error",
                  color: Theme.danger, body: "updateDialogError", later: "updateDialogLater", laterText: "Later" },
                { tag: "downloading, Chinese", phase: "downloading", language: "zh", title: "正在下载更新",
                  icon: "update", color: Theme.accent, body: "updateDialogProgress", later: "updateDialogLaterLink",
                  laterText: "稍后" },
                { tag: "ready, Chinese", phase: "ready", language: "zh", title: "更新已就绪", icon: "",
                  color: Theme.success, body: "updateDialogReady", later: "", continueText: "继续使用" },
                { tag: "failed, Chinese", phase: "failed", language: "zh", title: "更新失败", icon: "error",
                  color: Theme.danger, body: "updateDialogError", later: "updateDialogLater", laterText: "稍后" },
            ]
        }

        function test_eachPhaseHasItsTitleMarkAndButtons(data) {
            Fixture.setLanguage(data.language)
            const opened = dialog({ version: "1.2.0", phase: data.phase, errorText: "Download failed (HTTP 503)." })
            const content = opened.contentItem
            compare(find(content, "updateDialogTitle").text, data.title)
            compare(find(content, "updateDialogVersion").text,
                    (data.language === "zh" ? "新版本 " : "New version ") + "1.2.0")
            const icon = find(content, "updateDialogIcon")
            compare(icon.visible, data.icon !== "")
            if (data.icon !== "") {
                compare(icon.name, data.icon)
                verify(Qt.colorEqual(icon.color, data.color), String(icon.color))
            }
            for (const body of ["updateDialogProgress", "updateDialogReady", "updateDialogError"])
                compare(shown(content, body), body === data.body, body)
            for (const button of ["updateDialogLaterLink", "updateDialogLater"])
                compare(shown(content, button), button === data.later, button)
            if (data.later !== "")
                compare(find(content, data.later).text, data.laterText)
            compare(shown(content, "updateDialogContinue"), data.phase === "ready")
            if (data.phase === "ready")
                compare(find(content, "updateDialogContinue").text, data.continueText)
            compare(shown(content, "updateDialogRetry"), data.phase === "failed")
        }

        function test_theTextsOfEachStepAreShownAsGiven() {
            const opened = dialog({ version: "1.2.0", phase: "failed",
                                    errorText: "The installer SHA-256 does not match the published release." })
            const content = opened.contentItem
            compare(find(content, "updateDialogError").text,
                    "The installer SHA-256 does not match the published release.")
            verify(Qt.colorEqual(find(content, "updateDialogError").color, Theme.danger))
            compare(find(content, "updateDialogRetry").text, "Retry")

            opened.phase = "ready"
            compare(find(content, "updateDialogReady").text,
                    "The installer has been downloaded and verified. It will be installed silently at the next "
                    + "launch — your current session is not affected.")

            opened.phase = "downloading"
            const line = find(content, "updateDialogProgressLine")
            compare(line.text, "The update will be installed automatically at the next launch. Your current "
                    + "session is not affected.")
            opened.phase = "verifying"
            compare(line.text, "Verifying the installer…")
            Fixture.setLanguage("zh")
            compare(line.text, "正在校验安装包…")
        }

        function test_progressShowsTheBytesAndTheRoundedShare_data() {
            const gb = 1024 * 1024 * 1024
            return [
                { tag: "connecting shows no count", phase: "connecting", received: 0, total: -1, bytes: "",
                  percent: "0%", fill: 0 },
                { tag: "no length: only the count, the bar stays", phase: "downloading", received: 512, total: -1,
                  bytes: "512 B", percent: "0%", fill: 0 },
                { tag: "half, one decimal", phase: "downloading", received: 1536, total: 3072,
                  bytes: "1.5 KB / 3 KB", percent: "50%", fill: 0.5 },
                { tag: "whole under 100 has no decimal", phase: "downloading", received: 1024, total: 102912,
                  bytes: "1 KB / 101 KB", percent: "1%", fill: 1024 / 102912 },
                { tag: "a half per cent rounds up", phase: "downloading", received: 1, total: 200,
                  bytes: "1 B / 200 B", percent: "1%", fill: 0.005 },
                { tag: "GB is the largest unit", phase: "downloading", received: 3 * 1024 * gb, total: 3 * 1024 * gb,
                  bytes: "3072 GB / 3072 GB", percent: "100%", fill: 1 },
                { tag: "more than announced is clamped", phase: "verifying", received: 4096, total: 2048,
                  bytes: "4 KB / 2 KB", percent: "100%", fill: 1 },
                { tag: "a zero length moves nothing", phase: "downloading", received: 10, total: 0,
                  bytes: "10 B / 0 B", percent: "0%", fill: 0 },
            ]
        }

        function test_progressShowsTheBytesAndTheRoundedShare(data) {
            const opened = dialog({ version: "1.2.0", phase: data.phase, received: data.received, total: data.total })
            const content = opened.contentItem
            compare(find(content, "updateDialogBytes").text, data.bytes)
            compare(find(content, "updateDialogPercent").text, data.percent)
            const bar = find(content, "updateDialogBar")
            const fill = find(content, "updateDialogBarFill")
            compare(fill.visible, data.phase !== "connecting")
            compare(bar.height, 8)
            fuzzyCompare(fill.width, bar.width * data.fill, 0.01)
        }

        function test_closesOnlyThroughItsButtons_data() {
            return [
                { tag: "Later while downloading", phase: "downloading", button: "updateDialogLaterLink",
                  result: false },
                { tag: "Later after a failure", phase: "failed", button: "updateDialogLater", result: false },
                { tag: "Continue once ready", phase: "ready", button: "updateDialogContinue", result: true },
            ]
        }

        function test_closesOnlyThroughItsButtons(data) {
            const opened = dialog({ version: "1.2.0", phase: data.phase })
            mouseClick(host, 10, 10)
            keyClick(Qt.Key_Escape)
            verify(opened.opened)
            compare(opened.result, undefined)
            mouseClick(find(opened.contentItem, data.button))
            tryVerify(() => !opened.visible)
            compare(opened.result, data.result)
        }

        function test_retryStaysOpenAndAsksAgain() {
            const opened = dialog({ version: "1.2.0", phase: "failed", errorText: "Unexpected download failure." })
            mouseClick(find(opened.contentItem, "updateDialogRetry"))
            compare(retrySpy.count, 1)
            verify(opened.opened)
        }

        function test_aForcedUpdateCannotBePutOff() {
            const opened = dialog({ version: "1.2.0", phase: "downloading", forceUpdate: true })
            verify(!shown(opened.contentItem, "updateDialogLaterLink"))
            opened.phase = "failed"
            verify(!shown(opened.contentItem, "updateDialogLater"))
            verify(shown(opened.contentItem, "updateDialogRetry"))
        }

        function test_notesAreFramedOnlyWhenThereAreAny_data() {
            return [
                { tag: "notes", notes: "  Faster sync.\nFixes.  ", framed: true },
                { tag: "blank", notes: " \n ", framed: false },
                { tag: "none", notes: "", framed: false },
            ]
        }

        function test_notesAreFramedOnlyWhenThereAreAny(data) {
            const opened = dialog({ version: "1.2.0", phase: "downloading", notes: data.notes })
            compare(shown(opened.contentItem, "updateDialogNotes"), data.framed)
        }

        function test_updateRequiredOpensTheDialogOnTheDownloadItRuns() {
            const screen = createTemporaryObject(screenComponent, host)
            verify(screen)
            const opened = screen.showUpdateDownloadDialog({ version: "1.2.0", downloadUrl: "https://example.org/k.exe",
                                                             notes: "", forceUpdate: true })
            verify(opened)
            tryVerify(() => opened.opened)
            // Nothing was offered through the scope, so no download runs: the dialog waits, connecting.
            compare(opened.phase, "connecting")
            compare(find(opened.contentItem, "updateDialogVersion").text, "New version 1.2.0")
            verify(!shown(opened.contentItem, "updateDialogLaterLink"))
            compare(screen.showUpdateDownloadDialog({ version: "1.2.0", downloadUrl: "https://example.org/k.exe" }),
                    null)
            opened.phase = "ready"
            mouseClick(find(opened.contentItem, "updateDialogContinue"))
            tryVerify(() => screen.downloadDialog === null)
        }
    }
}
