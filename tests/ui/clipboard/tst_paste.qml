import QtQuick
import QtTest
import Kivo.App
import Kivo.Testing

// Ctrl+V in the composer with what a user copies elsewhere on the desktop: a screenshot becomes a PNG file waiting to
// be sent, files copied in a file manager wait as they are, and a text pastes as text. Runs on a real X server
// (Xvfb) so that the clipboard is the system's.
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

    TestCase {
        name: "Paste"
        when: windowShown

        property var shell: null

        function init() {
            Fixture.reset()
            Chat.selectChannel(Fixture.addChannel("Notes"))
            shell = createTemporaryObject(shellComponent, host)
            verify(shell)
            tryVerify(() => findChild(shell, "composerField") !== null)
            const field = findChild(shell, "composerField")
            field.forceActiveFocus()
            tryVerify(() => field.activeFocus)
        }

        function composer() {
            return findChild(shell, "composer")
        }

        function paste() {
            keyClick(Qt.Key_V, Qt.ControlModifier)
        }

        function test_aPictureIsAttachedAsAPngNamedByTheTimeAndSent() {
            Fixture.copyPicture(64, 48, "orange")
            paste()
            tryCompare(composer().pendingFiles, "length", 1)
            const file = composer().pendingFiles[0]
            verify(/\/Pasted\/Pasted \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d( \(\d+\))?\.png$/.test(file), file)
            verify(Fixture.fileExists(file))
            compare(findChild(shell, "composerField").text, "")

            composer().send()
            tryVerify(() => Fixture.storedMessages().length === 1)
            verify(Fixture.storedMessages()[0].body.endsWith(".png"), Fixture.storedMessages()[0].body)
        }

        function test_filesCopiedInAFileManagerWaitAsTheyAre() {
            const plan = Fixture.writeFile("docs/plan.pdf", "%PDF-1.4")
            const notes = Fixture.writeFile("docs/notes 李.txt", "n")
            Fixture.copyFiles([plan, notes])
            paste()
            tryCompare(composer().pendingFiles, "length", 2)
            compare(composer().pendingFiles[0], plan)
            compare(composer().pendingFiles[1], notes)
            compare(findChild(shell, "composerField").text, "")
        }

        function test_aTextPastesAsText() {
            Fixture.copyText("see you at six")
            paste()
            tryCompare(findChild(shell, "composerField"), "text", "see you at six")
            compare(composer().pendingFiles.length, 0)
        }
    }
}
