pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kivo.Kit
import Kivo.App

// A modal popup centred over the window on a dark veil, drawn as glass. Popups made on demand destroy themselves
// once closed, so nothing of them lingers.
Popup {
    id: root

    property real veilOpacity: 0.32
    property real radius: 12
    property real blurStrength: 28
    property bool destroyOnClose: true

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    font.family: Theme.fontFamily

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, root.veilOpacity)
    }

    background: GlassSurface {
        // Only while shown: a dialog made ahead stays hidden, possibly while its window's scene is replaced (a
        // sign-out makes a new shell), and a blur of a scene that is going away is neither needed nor safe.
        source: root.visible ? Backdrop.scene : null
        radius: root.radius
        blurStrength: root.blurStrength
        tint: Theme.over(Theme.glassTint, Theme.surface)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }

    onClosed: if (destroyOnClose) destroy()
}
