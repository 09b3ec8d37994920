import QtQuick
import Kivo.App

// Puts the scripts waiting for the user's permission to them one at a time, oldest first, over whatever the window
// shows. The next request is asked after the current frame, once the last prompt has gone.
Item {
    id: root
    objectName: "automationAuthHost"

    readonly property bool showing: prompt !== null
    property AutomationPrompt prompt: null

    anchors.fill: parent

    Component {
        id: promptComponent
        AutomationPrompt {}
    }

    // Runs once the current frame is done.
    Timer {
        id: nextPrompt
        interval: 0
        onTriggered: root.ask()
    }

    Connections {
        target: Automation
        function onChanged() {
            root.schedule()
        }
    }

    Component.onCompleted: schedule()

    function schedule() {
        if (showing || !Automation.pendingRequest.hasRequest)
            return
        nextPrompt.restart()
    }

    function ask() {
        if (showing || !Window.window)
            return
        if (!Automation.pendingRequest.hasRequest)
            return
        // The prompt keeps its own copy of the request and the answer goes with that copy: the user answers what
        // was shown, even when the oldest request has changed meanwhile.
        const shown = promptComponent.createObject(Window.window.contentItem, { request: Automation.pendingRequest })
        prompt = shown
        shown.answered.connect(allowed => {
            root.prompt = null
            Automation.answer(shown.request, allowed)
            root.schedule()
        })
        shown.open()
    }
}
