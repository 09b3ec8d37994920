import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Kivo.Kit
import Kivo.App

// Stands in for the main screen while the maker's server says this version may no longer be used: the only ways
// on are updating, the homepage, or quitting.
StatusScaffold {
    id: root
    objectName: "updateRequired"

    // What the version check found; empty when it named no version.
    property string latestVersion: Auth.latestVersion

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 64
        height: 64
        radius: 32
        color: Theme.withAlpha(Theme.danger, 0.12)
        border.width: 1
        border.color: Theme.withAlpha(Theme.danger, 0.3)

        KitIcon {
            anchors.centerIn: parent
            name: "update"
            size: 32
            color: Theme.danger
        }
    }

    Item {
        width: 1
        height: 4
    }

    KitLabel {
        objectName: "updateRequiredTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: L10n.updateRequiredTitle
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pointSize: 17
        font.bold: true
    }

    KitLabel {
        objectName: "updateRequiredBody"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        lineHeight: 1.25
        text: L10n.updateExpiredBody
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }

    KitLabel {
        objectName: "latestVersion"
        width: parent.width
        visible: root.latestVersion !== ""
        horizontalAlignment: Text.AlignHCenter
        text: L10n.updateLatestVersion(root.latestVersion)
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }

    Item {
        width: 1
        height: 8
    }

    PrimaryButton {
        objectName: "updateNow"
        width: parent.width
        fullWidth: true
        iconName: "update"
        action: Action {
            text: L10n.updateNow
            onTriggered: Auth.updateNow()
        }
    }

    TextLink {
        objectName: "openHomepage"
        anchors.horizontalCenter: parent.horizontalCenter
        text: L10n.openKivoHomepage
        onClicked: Auth.openHomepage()
    }

    TextLink {
        objectName: "quitApp"
        anchors.horizontalCenter: parent.horizontalCenter
        text: L10n.quit
        // As the title bar's close button: closing the last window quits.
        onClicked: {
            if (root.Window.window)
                root.Window.window.close()
        }
    }
}
