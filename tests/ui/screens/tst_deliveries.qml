import QtQuick
import QtTest
import Kivo.App
import Kivo.App.Actions
import Kivo.Testing

// Where outgoing messages stand, as the thread shows it: the mark beside the time, the progress strip of a file on
// its way, and the message menu's rows for each device, all fed by the real outbox over a link that never touches a
// network.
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
        name: "Deliveries"
        when: windowShown

        property var shell: null
        property var shown: []

        function init() {
            Fixture.reset()
            Fixture.pairDevice("fp-laptop", "Laptop", true)
            Chat.selectChannel(Fixture.addChannel("Notes"))
            Chat.saveChannel(Chat.selectedChannelId, "Notes", "", "none", "", false, ["fp-laptop"])
            shell = createTemporaryObject(shellComponent, host)
            verify(shell)
        }

        function cleanup() {
            Fixture.holdPushes(false)
            Fixture.finishPushes("")
            for (const popup of shown)
                if (MessagePopups.isAlive(popup))
                    popup.close()
            shown = []
        }

        function bubble(messageId) {
            tryVerify(() => findChild(shell, "message_" + messageId) !== null, 3000, "no bubble for " + messageId)
            return findChild(shell, "message_" + messageId)
        }

        function mark(messageId) {
            const item = findChild(bubble(messageId), "deliveryMark")
            return item && item.visible ? item.mark : ""
        }

        function test_aTextWaitsForItsDeviceThenShowsDelivered() {
            const id = Chat.sendText("see you at six")
            tryVerify(() => mark(id) === "waiting", 3000, "the laptop is away")
            Fixture.showNearby("fp-laptop", "Laptop", 20, "desktop", "")
            tryVerify(() => mark(id) === "delivered", 5000, "delivered once the laptop is in reach")
        }

        function test_aFileOnItsWayShowsItsProgressAndCanBeStopped() {
            Fixture.showNearby("fp-laptop", "Laptop", 20, "desktop", "")
            Fixture.holdPushes(true)
            const picture = Fixture.writeImage("beach.png", 64, 48, "orange")
            compare(Chat.sendFiles([picture], false), 1)
            const id = Fixture.storedMessages()[0].id
            // The announcement goes first; once it is through, the picture itself moves.
            Fixture.finishPushes("")
            tryVerify(() => Fixture.pushes().some(push => push.path.endsWith("beach.png")), 3000)
            const strip = () => findChild(bubble(id), "transferStrip")
            Fixture.progressPushes(0.5)
            tryVerify(() => strip() !== null && strip().visible, 2000, "the strip shows while the picture moves")
            tryCompare(findChild(strip(), "transferText"), "text", "50%", 2000)
            verify(mark(id) === "waiting")

            mouseClick(findChild(strip(), "transferStop"))
            tryVerify(() => strip() === null, 2000, "the strip goes once the push has stopped")
            tryVerify(() => mark(id) === "failed", 3000, "a stopped push waits for the user")
            Fixture.holdPushes(false)

            // The menu names the device with its state, and offers to send it again.
            const sheet = MessagePopups.showMessageContextMenu(bubble(id), id)
            shown.push(sheet)
            tryCompare(sheet, "opened", true)
            const deliveries = Chat.deliveries(id)
            compare(deliveries.length, 1)
            compare(deliveries[0].device, "Laptop")
            compare(deliveries[0].state, "failed")
            const retryRow = findChild(sheet.contentItem, "menuRow_retry_" + deliveries[0].deliveryId)
            verify(retryRow, "a failed delivery can be retried")
            verify(findChild(sheet.contentItem, "menuRow_delivery_" + deliveries[0].deliveryId).contentItem
                   .children[1].text.startsWith("Laptop · Failed"))
            mouseClick(retryRow)
            tryVerify(() => mark(id) === "delivered", 5000, "sent again, and delivered")
        }
    }
}
