import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// A pill that filters the thread by kind.
AbstractButton {
    id: control

    property bool selected: false

    hoverEnabled: true
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8

    contentItem: KitLabel {
        text: control.text
        color: control.selected ? Theme.accentText : Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        Behavior on color { ColorAnimation { duration: 140 } }
    }

    background: Rectangle {
        radius: height / 2
        color: control.selected ? Theme.withAlpha(Theme.accent, 0.18) : Theme.fieldFill
        border.width: 1
        border.color: control.selected ? Theme.withAlpha(Theme.accent, 0.6) : Theme.divider
        Behavior on color { ColorAnimation { duration: 140 } }
        Behavior on border.color { ColorAnimation { duration: 140 } }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
