import QtQuick
import QtQuick.Window
import Kivo.Kit

// An inline notice: red with an error mark for errors, green with an information mark otherwise. Fades in.
Rectangle {
    id: root

    property string text: ""
    property bool isError: false

    readonly property color toneColor: isError ? Theme.danger : Theme.success

    implicitWidth: 12 + icon.width + 8 + message.implicitWidth + 12
    implicitHeight: Math.max(icon.height, message.implicitHeight) + 16
    radius: 8
    color: Theme.withAlpha(toneColor, 0.10)
    border.width: 1
    border.color: Theme.withAlpha(toneColor, 0.35)

    NumberAnimation on opacity {
        from: 0
        to: 1
        duration: 200
    }

    KitIcon {
        id: icon
        x: 12
        y: 8 + Math.max(0, (message.lineHeight * 12.5 - size) / 2)
        name: root.isError ? "error" : "info"
        size: 16
        color: root.toneColor
    }

    KitLabel {
        id: message
        x: icon.x + icon.width + 8
        y: 8
        width: root.width - x - 12
        text: root.text
        color: root.toneColor
        font.family: Theme.fontFamily
        // Pixel sizes are whole numbers; a point size converted through the screen's logical density gives 12.5.
        font.pointSize: 12.5 * 72 / (Screen.logicalPixelDensity * 25.4)
        lineHeight: 1.3
        wrapMode: Text.Wrap
    }
}
