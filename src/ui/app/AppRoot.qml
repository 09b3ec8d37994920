import QtQuick
import Kivo.App

// The application once the stores are open. Without an account service there is no sign-in, so the screen that
// says so stands in for it; the development switch opens the main screen instead.
Item {
    id: root

    Loader {
        anchors.fill: parent
        sourceComponent: Bootstrap.openShell ? shell : configNeeded
    }

    Component {
        id: shell
        KivoShell {}
    }

    Component {
        id: configNeeded
        ConfigNeededScreen {}
    }

    // Pair requests from other devices are asked over every screen.
    PairingHost {}

    NoticeHost {}
}
