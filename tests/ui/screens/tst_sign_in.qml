import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Kivo.Kit
import Kivo.App
import Kivo.Testing

// Sign-in, the update-required screen and the announcement dialog over a real account whose service does not
// answer: every request ends in the network error the user would see.
Item {
    id: host
    width: 1120
    height: 720

    Component {
        id: gateComponent
        AuthGate {
            anchors.fill: parent
        }
    }

    Component {
        id: loginComponent
        LoginScreen {
            anchors.fill: parent
        }
    }

    Component {
        id: updateComponent
        UpdateRequiredScreen {
            anchors.fill: parent
        }
    }

    Component {
        id: dialogComponent
        AnnouncementDialog {
            destroyOnClose: false
        }
    }

    SignalSpy {
        id: codeAnswers
        target: Auth
        signalName: "codeRequestFinished"
    }

    SignalSpy {
        id: verifyAnswers
        target: Auth
        signalName: "verifyFinished"
    }

    SignalSpy {
        id: learnMoreSpy
        signalName: "learnMore"
    }

    TestCase {
        name: "SignIn"
        when: windowShown

        readonly property string networkError: "Network error — check your connection."

        function init() {
            Fixture.reset()
            codeAnswers.clear()
            verifyAnswers.clear()
            learnMoreSpy.clear()
        }

        function cleanup() {
            // No answer of one test may reach the next one's screen.
            tryVerify(() => !Auth.busy)
        }

        function find(item, name) {
            const found = findChild(item, name)
            verify(found, "no item named " + name)
            return found
        }

        function login() {
            const screen = createTemporaryObject(loginComponent, host)
            verify(screen)
            return screen
        }

        // A screen at the code step for `phone`, as after a code was sent.
        function loginAtCode(phone) {
            const screen = login()
            find(screen, "phoneField").text = phone
            screen.step = 2
            // The card lays out its new rows before the next frame; clicks need their places.
            waitForRendering(screen)
            return screen
        }

        function banner(screen) {
            return find(screen, "messageBanner")
        }

        function waitForBanner(screen, text, isError) {
            tryVerify(() => banner(screen).visible, 5000, "no banner")
            compare(banner(screen).text, text)
            compare(banner(screen).isError, isError)
        }

        function test_withoutASessionTheGateAsksToSignIn() {
            const gate = createTemporaryObject(gateComponent, host)
            const screen = find(gate, "loginScreen")
            compare(screen.step, 1)
            compare(findChild(gate, "shell"), null)
            compare(findChild(gate, "updateRequired"), null)
        }

        function test_theFirstStepAsksForTheNumber() {
            const screen = login()
            compare(find(screen, "loginSubtitle").text, "We'll text you a verification code. A new number is "
                    + "registered automatically — no password needed.")
            compare(find(screen, "loginSubtitle").textFormat, Text.PlainText)
            const phone = find(screen, "phoneField")
            compare(phone.label, "Phone number")
            compare(phone.placeholderText, "13800000000")
            verify(phone.enabled)
            verify(!find(screen, "codeField").visible)
            verify(!find(screen, "changeNumber").visible)
            verify(!find(screen, "resendCode").visible)
            verify(!banner(screen).visible)
            compare(find(screen, "primaryButton").text, "Send code")
        }

        function test_aFailedCodeRequestShowsTheErrorAndKeepsTheNumber_data() {
            return [
                { tag: "button", byKey: false },
                { tag: "Enter in the field", byKey: true },
            ]
        }

        function test_aFailedCodeRequestShowsTheErrorAndKeepsTheNumber(data) {
            const screen = login()
            const phone = find(screen, "phoneField")
            phone.text = "138 0000 0000"
            if (data.byKey) {
                phone.forceActiveFocus()
                keyClick(Qt.Key_Return)
            } else {
                mouseClick(find(screen, "primaryButton"))
            }
            waitForBanner(screen, networkError, true)
            compare(codeAnswers.count, 1)
            compare(screen.step, 1)
            compare(phone.text, "138 0000 0000")
            verify(phone.enabled)
            verify(find(screen, "primaryButton").enabled)
            verify(!find(screen, "codeField").visible)
        }

        // Mouse and key clicks let the event loop run, and with it the answer; the request is made directly here
        // so that the state in between can be seen.
        function test_nothingCanBeSentWhileARequestIsUnderWay_data() {
            return [
                { tag: "number", step: 1 },
                { tag: "code", step: 2 },
            ]
        }

        function test_nothingCanBeSentWhileARequestIsUnderWay(data) {
            const screen = loginAtCode("13800000000")
            screen.step = data.step
            find(screen, "codeField").text = "123456"
            screen.submit()
            verify(Auth.busy)
            const button = find(screen, "primaryButton")
            verify(button.busy)
            verify(!button.enabled)
            verify(!find(screen, "phoneField").enabled)
            verify(!find(screen, "codeField").enabled)
            tryVerify(() => !Auth.busy, 5000)
            verify(button.enabled)
            compare(find(screen, "phoneField").enabled, data.step === 1)
            verify(find(screen, "codeField").enabled)
        }

        function test_theCodeStepNamesTheNormalisedNumber_data() {
            return [
                { tag: "mainland mobile", entered: "138 0000-0000", shown: "+8613800000000" },
                { tag: "with country code", entered: "+44 20 7946 0000", shown: "+442079460000" },
                { tag: "ten digits", entered: "1380000000", shown: "1380000000" },
            ]
        }

        function test_theCodeStepNamesTheNormalisedNumber(data) {
            const screen = loginAtCode(data.entered)
            compare(find(screen, "loginSubtitle").text, "Enter the 6-digit code we texted to " + data.shown)
            const code = find(screen, "codeField")
            verify(code.visible)
            verify(code.enabled)
            compare(code.label, "Verification code")
            compare(code.placeholderText, "6-digit code from SMS")
            verify(!find(screen, "phoneField").enabled)
            verify(find(screen, "changeNumber").visible)
            verify(find(screen, "resendCode").visible)
            compare(find(screen, "primaryButton").text, "Verify & sign in")
        }

        function test_aFailedVerificationKeepsTheStepAndTheCode() {
            const screen = loginAtCode("13800000000")
            const code = find(screen, "codeField")
            code.text = "123456"
            code.forceActiveFocus()
            keyClick(Qt.Key_Return)
            waitForBanner(screen, networkError, true)
            compare(verifyAnswers.count, 1)
            compare(codeAnswers.count, 0)
            compare(screen.step, 2)
            compare(code.text, "123456")
        }

        function test_resendAnswersOnTheCodeStep() {
            const screen = loginAtCode("13800000000")
            screen.showBanner("Verification code sent by SMS.", false)
            // Clicked without the event loop running, so that the answer cannot come in between.
            find(screen, "resendCode").clicked()
            // The old message goes as the request leaves.
            verify(Auth.busy)
            verify(!banner(screen).visible)
            waitForBanner(screen, networkError, true)
            compare(codeAnswers.count, 1)
            compare(screen.step, 2)
        }

        function test_changeNumberGoesBackAndForgetsTheCode() {
            const screen = loginAtCode("13800000000")
            find(screen, "codeField").text = "123456"
            screen.showBanner("Invalid code", true)
            mouseClick(find(screen, "changeNumber"))
            compare(screen.step, 1)
            compare(find(screen, "codeField").text, "")
            verify(!find(screen, "codeField").visible)
            verify(!banner(screen).visible)
            compare(find(screen, "phoneField").text, "13800000000")
            verify(find(screen, "phoneField").enabled)
            compare(find(screen, "primaryButton").text, "Send code")
        }

        // Answers to requests made elsewhere, or to one the user has given up by changing the number, are not
        // this screen's to show.
        function test_onlyAnswersToItsOwnRequestsAreShown() {
            const screen = loginAtCode("13800000000")
            Auth.sendCode("13800000000")
            Auth.verify("13800000000", "123456")
            tryCompare(codeAnswers, "count", 1, 5000)
            tryCompare(verifyAnswers, "count", 1, 5000)
            verify(!banner(screen).visible)

            find(screen, "codeField").text = "123456"
            screen.submit()
            find(screen, "changeNumber").clicked()
            verify(Auth.busy)
            tryCompare(verifyAnswers, "count", 2, 5000)
            verify(!banner(screen).visible)
            compare(screen.step, 1)
        }

        function test_updateRequiredSaysWhatToDo_data() {
            return [
                { tag: "no version named", language: "en", version: undefined, title: "Update required",
                  body: "Your current version has expired. Please update to the latest version of Kivo before "
                        + "continuing.",
                  latest: "", update: "Update now", homepage: "Open the Kivo homepage", quit: "Quit" },
                { tag: "a version named", language: "en", version: "1.2.0", title: "Update required",
                  body: "Your current version has expired. Please update to the latest version of Kivo before "
                        + "continuing.",
                  latest: "Latest version: 1.2.0", update: "Update now", homepage: "Open the Kivo homepage",
                  quit: "Quit" },
                { tag: "Chinese", language: "zh", version: "1.2.0", title: "需要更新",
                  body: "你当前的版本已过期。请更新到最新版本的 Kivo 后再继续使用。",
                  latest: "最新版本：1.2.0", update: "立即更新", homepage: "打开 Kivo 官网", quit: "退出" },
            ]
        }

        function test_updateRequiredSaysWhatToDo(data) {
            Fixture.setLanguage(data.language)
            const screen = createTemporaryObject(updateComponent, host,
                                                 data.version === undefined ? {} : { latestVersion: data.version })
            verify(screen)
            compare(find(screen, "updateRequiredTitle").text, data.title)
            compare(find(screen, "updateRequiredBody").text, data.body)
            const latest = find(screen, "latestVersion")
            compare(latest.visible, data.latest !== "")
            if (data.latest !== "")
                compare(latest.text, data.latest)
            compare(find(screen, "updateNow").text, data.update)
            compare(find(screen, "openHomepage").text, data.homepage)
            compare(find(screen, "quitApp").text, data.quit)
        }

        function dialog(properties) {
            const shown = createTemporaryObject(dialogComponent, host, properties)
            verify(shown)
            shown.open()
            tryVerify(() => shown.opened)
            return shown
        }

        function test_announcementLevelsHaveTheirMarks_data() {
            return [
                { tag: "critical", level: "critical", icon: "error", color: Theme.danger },
                { tag: "warning", level: "warning", icon: "warning", color: Theme.warning },
                { tag: "capitalised is no level of its own", level: "Critical", icon: "campaign", color: Theme.accent },
                { tag: "info", level: "info", icon: "campaign", color: Theme.accent },
            ]
        }

        function test_announcementLevelsHaveTheirMarks(data) {
            const shown = dialog({ title: "Maintenance", body: "Tonight.", level: data.level })
            const icon = find(shown.contentItem, "announcementIcon")
            compare(icon.name, data.icon)
            verify(Qt.colorEqual(icon.color, data.color), String(icon.color))
            compare(find(shown.contentItem, "announcementTitle").text, "Maintenance")
            compare(find(shown.contentItem, "announcementTitle").textFormat, Text.PlainText)
        }

        function test_onlyADismissibleAnnouncementClosesBesideIt_data() {
            return [
                { tag: "dismissible", dismissible: true, button: "Dismiss" },
                { tag: "not dismissible", dismissible: false, button: "Got it" },
            ]
        }

        function test_onlyADismissibleAnnouncementClosesBesideIt(data) {
            const shown = dialog({ title: "<b>Notice</b>", body: "Read <i>this</i>.", level: "info",
                                   dismissible: data.dismissible })
            compare(find(shown.contentItem, "announcementClose").text, data.button)
            mouseClick(host, 10, 10)
            if (data.dismissible) {
                tryVerify(() => !shown.visible)
                return
            }
            keyClick(Qt.Key_Escape)
            verify(shown.opened)
            mouseClick(find(shown.contentItem, "announcementClose"))
            tryVerify(() => !shown.visible)
        }

        function test_learnMoreOnlyWithALinkAndTheDialogStays() {
            const plain = dialog({ title: "Notice", body: "Nothing to follow.", url: "" })
            verify(!find(plain.contentItem, "announcementLearnMore").visible)
            plain.close()

            const linked = dialog({ title: "Notice", body: "More online.", url: "https://example.org/notice" })
            learnMoreSpy.target = linked
            const link = find(linked.contentItem, "announcementLearnMore")
            verify(link.visible)
            compare(link.text, "Learn more")
            mouseClick(link)
            compare(learnMoreSpy.count, 1)
            verify(linked.opened)
        }
    }
}
