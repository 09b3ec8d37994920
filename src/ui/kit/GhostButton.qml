import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// The quiet companion of PrimaryButton: a hairline outline that fills on hover. Disabled without an action.
AbstractButton {
    id: control

    enabled: action !== null
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: 44
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    leftPadding: 24
    rightPadding: 24
    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.Medium

    HoverHandler {
        enabled: control.enabled
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        implicitHeight: 44
        radius: 8
        color: control.enabled && control.hovered ? Theme.incomingBubble : "transparent"
        border.width: 1
        border.color: Theme.hairline
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: KitLabel {
        text: control.text
        font: control.font
        color: control.enabled ? Theme.textPrimary : Theme.textMuted
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
