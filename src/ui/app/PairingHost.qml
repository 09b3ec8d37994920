import QtQuick
import Kivo.App

// Puts the pair requests waiting for this device's user to them one at a time, oldest first, over whatever the
// window shows. The next request is asked after the current frame, once the last prompt has gone.
Item {
    id: root
    objectName: "pairingHost"

    readonly property bool showing: prompt !== null
    property PairingPrompt prompt: null

    anchors.fill: parent

    Component {
        id: promptComponent
        PairingPrompt {}
    }

    // Runs once the current frame is done.
    Timer {
        id: nextPrompt
        interval: 0
        onTriggered: root.ask()
    }

    Connections {
        target: Pairing
        function onChanged() {
            root.schedule()
        }
    }

    Component.onCompleted: schedule()

    function schedule() {
        if (showing || !Pairing.current.hasRequest)
            return
        nextPrompt.restart()
    }

    function ask() {
        if (showing || !Window.window)
            return
        if (!Pairing.current.hasRequest)
            return
        // The prompt keeps its own copy of the request, and the answer goes with that copy: a value read from
        // Pairing.current would be read again when used, and by then the same device may have asked anew.
        const shown = promptComponent.createObject(Window.window.contentItem, { request: Pairing.current })
        prompt = shown
        shown.answered.connect(allowed => {
            root.prompt = null
            if (allowed)
                Pairing.accept(shown.request)
            else
                Pairing.decline(shown.request)
            root.schedule()
        })
        shown.open()
    }
}
