import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// Who is signed in and what the user can do with the account. Only made when an account service is configured.
ColumnLayout {
    id: root

    signal signOutRequested()
    signal replayIntroRequested()
    signal deleteRequested()

    spacing: 12

    SectionLabel {
        text: L10n.signedInAs
    }
    StatusRow {
        objectName: "emailRow"
        Layout.fillWidth: true
        label: L10n.email
        badgeText: Auth.email !== "" ? Auth.email : "-"
        tone: Auth.signedIn ? StatusBadge.Ok : StatusBadge.Neutral
    }
    KitLabel {
        Layout.fillWidth: true
        text: L10n.signOutDesc
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }

    RowLayout {
        Layout.fillWidth: true

        GhostButton {
            objectName: "signOut"
            implicitHeight: 38
            enabled: !Auth.busy
            action: Action {
                text: L10n.signOut
                onTriggered: root.signOutRequested()
            }
        }
        Item { Layout.fillWidth: true }
        GhostButton {
            objectName: "replayIntro"
            implicitHeight: 38
            action: Action {
                text: L10n.replayIntro
                onTriggered: root.replayIntroRequested()
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.divider
    }
    KitLabel {
        Layout.fillWidth: true
        text: L10n.deleteAccountDesc
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }

    AbstractButton {
        id: deleteButton
        objectName: "deleteAccount"
        implicitHeight: 34
        implicitWidth: implicitContentWidth + 36
        enabled: !Auth.busy
        hoverEnabled: true
        text: L10n.deleteAccount
        onClicked: root.deleteRequested()

        HoverHandler {
            enabled: deleteButton.enabled
            cursorShape: Qt.PointingHandCursor
        }

        background: Rectangle {
            radius: height / 2
            color: deleteButton.hovered ? Theme.withAlpha(Theme.danger, 0.12) : "transparent"
            border.width: 1
            border.color: Theme.danger
            opacity: deleteButton.enabled ? 1 : 0.5
        }
        contentItem: KitLabel {
            text: deleteButton.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.danger
            opacity: deleteButton.enabled ? 1 : 0.5
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }
}
