import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions

// The user at the top of the sidebar; a click opens the settings.
Rectangle {
    id: root
    objectName: "accountCard"

    // The name the user chose, else the account's address, else a plain "signed in".
    readonly property string shownName: {
        const chosen = Settings.displayName.trim()
        if (chosen !== "")
            return chosen
        if (Bootstrap.accountConfigured && Auth.email !== "")
            return Auth.email
        return L10n.signedIn
    }

    implicitHeight: 56
    radius: 10
    color: hover.hovered ? Theme.withAlpha(Theme.textPrimary, 0.06) : "transparent"
    border.color: "transparent"

    Behavior on color { ColorAnimation { duration: 120 } }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        onTapped: ShellPopups.showSettingsDialog(root)
    }

    Row {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 10

        KivoAvatar {
            anchors.verticalCenter: parent.verticalCenter
            size: 40
            imagePath: Settings.avatarPath
            initials: Format.initial(Settings.displayName, "M")
        }

        KitLabel {
            objectName: "accountName"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 40 - 16 - 2 * parent.spacing
            text: root.shownName
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevronRight"
            size: 16
            color: Theme.textMuted
        }
    }
}
