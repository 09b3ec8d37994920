import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// One entry at the foot of the sidebar: an icon and a label. A disabled entry belongs to a later version.
AbstractButton {
    id: control

    property string iconName: ""

    hoverEnabled: true
    implicitHeight: 38
    padding: 10
    opacity: enabled ? 1 : 0.4

    background: Rectangle {
        radius: 8
        color: control.hovered && control.enabled ? Theme.withAlpha(Theme.textPrimary, 0.06) : "transparent"
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: Row {
        spacing: 10

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            size: 18
            color: Theme.textSecondary
        }
        KitLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }

    KitToolTip {
        text: L10n.comingLater
        visible: !control.enabled && hoverArea.hovered
    }

    HoverHandler {
        id: hoverArea
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
