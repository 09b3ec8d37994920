import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Kivo.Kit
import Kivo.App

// The one frameless window: its own title bar and caption buttons, a backdrop that is translucent unless effects
// are reduced, and the start-up states (opening, failed, ready) in it.
ApplicationWindow {
    id: window

    title: "Kivo"
    flags: Qt.Window | Qt.FramelessWindowHint
    minimumWidth: 400
    minimumHeight: 560
    width: 1120
    height: 720
    font.family: Theme.fontFamily
    // Half-transparent backdrop where the system composes windows; opaque when effects are reduced.
    color: GlassConfig.reduceEffects ? Theme.background : Theme.withAlpha(Theme.background, 0.5)

    Component.onCompleted: {
        x = Screen.virtualX + (Screen.width - width) / 2
        y = Screen.virtualY + (Screen.height - height) / 2
        if (!Bootstrap.startHidden) {
            visible = true
            requestActivate()
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: Bootstrap.state === "ready" ? ready
                       : Bootstrap.state === "failed" ? failed
                       : opening
    }

    // Without a native frame the window would have no border to resize by.
    WindowResizeFrame {}

    Component {
        id: opening
        Rectangle {
            color: Theme.background
            ProgressRing {
                objectName: "startupProgress"
                anchors.centerIn: parent
                size: 36
                strokeWidth: 3
                color: Theme.accentText
            }
        }
    }

    Component {
        id: failed
        Rectangle {
            color: Theme.background
            StartupError {
                anchors.fill: parent
                reason: Bootstrap.errorText
            }
        }
    }

    Component {
        id: ready
        AppRoot {}
    }
}
