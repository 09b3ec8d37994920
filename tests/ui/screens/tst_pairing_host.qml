import QtQuick
import QtTest
import Kivo.App
import Kivo.Testing

// The prompt that asks this device's user about pair requests from other devices.
Item {
    id: root
    width: 1120
    height: 720

    PairingHost {}

    TestCase {
        name: "PairingHost"
        when: windowShown

        function windowItem() {
            return root.Window.window.contentItem
        }

        function init() {
            Fixture.reset()
        }

        // Declines what is still waiting. The next prompt comes a frame after the last one went, so the loop follows
        // the requests, not the prompts on screen.
        function cleanup() {
            for (let left = 20; left > 0 && Fixture.pendingPairRequests() > 0; --left) {
                tryVerify(() => {
                    const prompt = findChild(windowItem(), "pairingPrompt")
                    return prompt !== null && prompt.opened
                }, 3000, "no prompt for a waiting request")
                const prompt = findChild(windowItem(), "pairingPrompt")
                mouseClick(findChild(prompt, "pairingDecline"))
                tryVerify(() => findChild(windowItem(), "pairingPrompt") !== prompt)
            }
            compare(Fixture.pendingPairRequests(), 0)
        }

        function waitForPrompt(name) {
            tryVerify(() => {
                const prompt = findChild(windowItem(), "pairingPrompt")
                return prompt !== null && prompt.opened && prompt.request.name === name
            }, 3000, "no prompt for " + name)
            return findChild(windowItem(), "pairingPrompt")
        }

        function answer(prompt, button) {
            mouseClick(findChild(prompt, button))
            tryVerify(() => findChild(windowItem(), "pairingPrompt") !== prompt)
        }

        function test_thePromptShowsTheNameAndTheCodeToCompare() {
            Fixture.receivePairRequest("fp-ada", "Ada's phone", "cert-ada")
            const prompt = waitForPrompt("Ada's phone")
            const text = findChild(prompt, "pairingPromptText")
            compare(text.text, "“Ada's phone” wants to pair with this device so it can sync channels and messages to "
                    + "you. Allow it?")
            compare(text.textFormat, Text.PlainText)
            const code = findChild(prompt, "pairingCode")
            verify(/^\d{3} \d{3}$/.test(code.text), code.text)
            compare(code.text, Pairing.current.verificationCode)
        }

        function test_allowPairsAndDeclineDoesNot_data() {
            return [
                { tag: "allow", button: "pairingAllow", paired: true, answers: 1 },
                { tag: "decline", button: "pairingDecline", paired: false, answers: 0 },
            ]
        }

        function test_allowPairsAndDeclineDoesNot(data) {
            Fixture.receivePairRequest("fp-ada", "Ada's phone", "cert-ada")
            answer(waitForPrompt("Ada's phone"), data.button)
            tryVerify(() => Fixture.pendingPairRequests() === 0)
            tryVerify(() => Fixture.isPaired("fp-ada") === data.paired)
            compare(Fixture.pinnedCertificate("fp-ada"), data.paired ? "cert-ada" : "")
            // Allowing answers the requester; declining tells it nothing.
            tryVerify(() => Fixture.pushes().length === data.answers)
            compare(Pairing.current.hasRequest, false)
        }

        function test_aClickBesideThePromptDoesNotAnswerIt() {
            Fixture.receivePairRequest("fp-ada", "Ada's phone", "cert-ada")
            const prompt = waitForPrompt("Ada's phone")
            mouseClick(root, 10, 10)
            verify(prompt.opened)
            verify(!Fixture.isPaired("fp-ada"))
        }

        function test_requestsAreAskedOneAfterTheOtherOldestFirst() {
            Fixture.receivePairRequest("fp-ada", "Ada's phone", "cert-ada")
            Fixture.receivePairRequest("fp-bob", "Bob's laptop", "cert-bob")
            const first = waitForPrompt("Ada's phone")
            answer(first, "pairingAllow")
            const second = waitForPrompt("Bob's laptop")
            verify(second !== first)
            answer(second, "pairingDecline")
            tryVerify(() => Fixture.isPaired("fp-ada"))
            verify(!Fixture.isPaired("fp-bob"))
            verify(findChild(windowItem(), "pairingPrompt") === null)
        }

        // The answer concerns the request the user saw, even when the same device asked again meanwhile with
        // another certificate.
        function test_theAnswerPinsTheCertificateOfTheRequestShown() {
            Fixture.receivePairRequest("fp-ada", "Ada's phone", "cert-first")
            const prompt = waitForPrompt("Ada's phone")
            Fixture.receivePairRequest("fp-ada", "Ada's phone", "cert-second")
            verify(prompt.opened)
            answer(prompt, "pairingAllow")
            tryVerify(() => Fixture.isPaired("fp-ada"))
            compare(Fixture.pinnedCertificate("fp-ada"), "cert-first")
        }
    }
}
