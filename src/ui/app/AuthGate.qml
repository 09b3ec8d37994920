import QtQuick
import Kivo.App

// What a configured account service lets the user see: sign-in without a session, the update-required screen when
// the version in use is no longer allowed, otherwise the main screen. A screen is made anew each time the gate
// turns to it, so sign-in always starts at the phone number.
Item {
    id: root
    objectName: "authGate"

    readonly property string screen: !Auth.signedIn ? "login" : Auth.mustForceUpdate ? "updateRequired" : "shell"

    Loader {
        anchors.fill: parent
        sourceComponent: root.screen === "login" ? login
                       : root.screen === "updateRequired" ? updateRequired
                       : shell
    }

    Component {
        id: login
        LoginScreen {}
    }

    Component {
        id: updateRequired
        UpdateRequiredScreen {}
    }

    Component {
        id: shell
        KivoShell {}
    }
}
