import QtQuick
import Kivo.App
import Kivo.App.Onboarding

// The application once the stores are open. With an account service the gate decides between sign-in, the
// update-required screen and the main screen; without one, the screen that says so stands in for them. The
// development switch opens the main screen at once.
Item {
    id: root

    Loader {
        anchors.fill: parent
        sourceComponent: Bootstrap.openShell ? shell : Bootstrap.accountConfigured ? gate : configNeeded
    }

    Component {
        id: shell
        KivoShell {}
    }

    Component {
        id: gate
        AuthGate {}
    }

    Component {
        id: configNeeded
        ConfigNeededScreen {}
    }

    // The first-run guide, over the main screen and under the prompts that may interrupt it; never over sign-in or
    // the update-required screen, whose buttons its welcome would block.
    Loader {
        active: Onboarding.onMainScreen
        sourceComponent: OnboardingHost {}
    }

    // Pair requests from other devices, and scripts on this computer that want a channel, are asked over every
    // screen.
    PairingHost {}
    AutomationAuthHost {}

    // The maker's announcements exist only with an account service; Auth is not there without one.
    Loader {
        anchors.fill: parent
        active: Bootstrap.accountConfigured
        sourceComponent: AnnouncementHost {}
    }

    NoticeHost {}

    // What happens outside the window and concerns it: files handed over by another start that could not be read.
    Connections {
        target: Presence
        function onNotice(text) {
            Notices.show(text, 6000)
        }
    }
}
