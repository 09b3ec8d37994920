import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// The pill that asks a nearby device to pair; it brightens under the pointer.
AbstractButton {
    id: control

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: 30
    implicitWidth: label.implicitWidth + 28
    opacity: enabled ? 1 : 0.5

    HoverHandler {
        enabled: control.enabled
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: height / 2
        color: control.pressed ? Theme.withAlpha(Theme.accent, 0.34)
             : control.hovered ? Theme.withAlpha(Theme.accent, 0.26)
             : Theme.withAlpha(Theme.accent, 0.16)
        border.color: Theme.withAlpha(Theme.accent, control.hovered ? 0.6 : 0.35)
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: Text {
        id: label
        text: L10n.pair
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: Theme.accentText
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
}
