import QtQuick
import Kivo.Kit
import Kivo.App

// The final state of a start that failed: the reason, centred, with no retry; the user closes the window.
Item {
    property string reason: ""

    KitLabel {
        objectName: "startupError"
        anchors.fill: parent
        anchors.margins: 24
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        text: L10n.startFailed(parent.reason)
        color: Theme.danger
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
}
