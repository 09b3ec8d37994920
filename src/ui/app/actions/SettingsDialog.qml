pragma ComponentBehavior: Bound
import QtQuick
import Kivo.Kit
import Kivo.App

// The settings on the desktop: a glass card over the window. Edits of the profile wait for "Save"; closing the
// card drops them.
PopupFrame {
    id: root
    objectName: "settingsDialog"

    width: Math.min(600, parent ? parent.width - 48 : 600)
    height: Math.min(600, parent ? parent.height - 48 : 600)

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
        NumberAnimation { property: "scale"; from: 0.97; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }

    // Down to the last group, as a user scrolling to the general settings sees it.
    function scrollToEnd() {
        body.scrollToEnd()
    }

    contentItem: Item {
        KitLabel {
            id: title
            x: 24
            anchors.verticalCenter: close.verticalCenter
            text: L10n.settingsTitle
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.bold: true
        }

        RoundIconButton {
            id: close
            objectName: "closeSettings"
            anchors.right: parent.right
            anchors.rightMargin: 12
            y: 12
            iconName: "close"
            toolTipText: L10n.close
            onClicked: root.close()
        }

        Rectangle {
            id: divider
            y: close.y + close.height + 12
            width: parent.width
            height: 1
            color: Theme.divider
        }

        SettingsBody {
            id: body
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            onCloseRequested: root.close()
        }
    }
}
