import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// Inline accent text that runs its action (or emits clicked) when clicked.
AbstractButton {
    id: control

    hoverEnabled: true
    padding: 0
    font.family: Theme.fontFamily
    font.pixelSize: 13
    font.weight: Font.Medium

    HoverHandler {
        enabled: control.enabled
        cursorShape: Qt.PointingHandCursor
    }

    background: null
    contentItem: KitLabel {
        text: control.text
        font: control.font
        color: Theme.accentText
        opacity: control.enabled ? 1 : 0.55
    }
}
