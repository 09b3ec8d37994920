import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Kivo.Kit

// One of the frameless window's minimise, maximise/restore and close buttons.
AbstractButton {
    id: control

    enum CaptionAction { Minimize, Maximize, Close }

    property int captionAction: CaptionButton.Minimize

    readonly property bool isClose: captionAction === CaptionButton.Close
    readonly property bool windowMaximized: Window.window !== null && Window.window.visibility === Window.Maximized

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    implicitWidth: 46
    implicitHeight: 44

    // Acts on the window holding the button. Closing is not intercepted: closing the last window quits.
    function trigger() {
        const w = Window.window
        if (!w)
            return
        switch (captionAction) {
        case CaptionButton.Minimize:
            w.showMinimized()
            break
        case CaptionButton.Maximize:
            if (w.visibility === Window.Maximized)
                w.showNormal()
            else
                w.showMaximized()
            break
        case CaptionButton.Close:
            w.close()
            break
        }
    }

    onClicked: trigger()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        color: !control.hovered ? "transparent" : control.isClose ? Theme.danger : Theme.incomingBubble
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: Item {
        KitIcon {
            anchors.centerIn: parent
            size: 16
            color: control.isClose && control.hovered ? "white" : Theme.textSecondary
            name: control.captionAction === CaptionButton.Minimize ? "minimize"
                : control.captionAction === CaptionButton.Close ? "close"
                : control.windowMaximized ? "restore" : "maximize"
        }
    }
}
