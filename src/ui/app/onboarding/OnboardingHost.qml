pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kivo.App

// Draws the first-run guide over the whole window: the welcome dialog at its step, and at the steps that point
// at an element a spotlight with its caption. It takes no pointer input of its own; the window under it stays
// usable throughout.
Item {
    id: root
    objectName: "onboardingHost"

    readonly property string step: Onboarding.step
    readonly property string anchorKey: step === "openMobileDrawer" ? Onboarding.menuKey
                                        : step === "findDevices" ? Onboarding.devicesKey
                                        : step === "createChannel" ? Onboarding.newChannelKey : ""
    readonly property string caption: step === "openMobileDrawer" ? L10n.onbOpenMenu
                                      : step === "findDevices" ? L10n.onbFindDevices
                                      : step === "createChannel" ? L10n.onbCreateChannel : ""
    // The width under which the window uses its compact layout.
    readonly property real compactWidth: 720
    property WelcomeDialog welcome: null
    // The welcome has been asked for and not closed yet.
    property bool welcomeShowing: false
    readonly property Spotlight spotlight: spotlights.count > 0 ? spotlights.itemAt(0) as Spotlight : null

    // In the window's popup layer, over the screens and the popups they open (the compact drawer holds two of the
    // elements the guide points at), and under the prompts that may interrupt it, which sit higher in that layer.
    parent: T.Overlay.overlay
    z: 1
    anchors.fill: parent

    Component {
        id: welcomeComponent
        WelcomeDialog {}
    }

    // Each step with an anchor gets a spotlight of its own, measured afresh.
    Repeater {
        id: spotlights
        model: root.anchorKey !== "" ? [root.step] : []

        delegate: Spotlight {
            width: root.width
            height: root.height
            anchorKey: root.anchorKey
            caption: root.caption
            skipLabel: L10n.onbSkip
            onSkipRequested: Onboarding.finish()
        }
    }

    // Runs once the current frame is done.
    Timer {
        id: nextWelcome
        interval: 0
        onTriggered: root.showWelcome()
    }

    Connections {
        target: Onboarding
        function onChanged() {
            root.rebuild()
        }
    }

    onWidthChanged: rebuild()
    onHeightChanged: rebuild()
    Component.onCompleted: sync()
    // The dialog lives in the window, not in this host: it goes with the host.
    Component.onDestruction: {
        if (welcome)
            welcome.destroy()
    }

    function rebuild() {
        if (spotlight)
            spotlight.remeasure()
        sync()
    }

    function sync() {
        if (step !== "welcome" || welcomeShowing)
            return
        welcomeShowing = true
        nextWelcome.restart()
    }

    function showWelcome() {
        if (step !== "welcome" || !Window.window) {
            welcomeShowing = false
            return
        }
        const compact = root.Window.width < compactWidth
        const dialog = welcomeComponent.createObject(Window.window.contentItem)
        welcome = dialog
        dialog.startRequested.connect(() => {
            dialog.close()
            Onboarding.beginGuide(compact)
        })
        dialog.skipRequested.connect(() => {
            dialog.close()
            Onboarding.finish()
        })
        dialog.closed.connect(() => {
            // The host may have gone while the dialog was closing, and taken the dialog along.
            if (!root)
                return
            dialog.destroy()
            root.welcome = null
            root.welcomeShowing = false
            // After the action that closed it has moved the guide on.
            Qt.callLater(root.sync)
        })
        dialog.open()
    }
}
