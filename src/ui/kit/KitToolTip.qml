import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// The theme's tooltip: surface-coloured, rounded, small primary text.
ToolTip {
    id: root

    delay: 500
    padding: 6
    leftPadding: 8
    rightPadding: 8

    contentItem: KitLabel {
        text: root.text
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.toolTipPixelSize
    }

    background: Rectangle {
        color: Theme.toolTipFill
        radius: Theme.toolTipRadius
        border.width: 1
        border.color: Theme.hairline
    }
}
