pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// The photo and the three identity fields. The fields start from the stored settings and are the user's from
// then on; the picture is the body's to change.
ColumnLayout {
    id: root

    property string avatarPath: ""
    property string avatarUrl: ""
    property alias displayName: nameField.text
    property alias birthday: birthdayField.text
    property alias deviceName: deviceField.text

    signal chooseRequested()
    signal removeRequested()

    spacing: 12

    Component.onCompleted: {
        nameField.text = Settings.displayName
        birthdayField.text = Settings.birthday
        deviceField.text = Settings.deviceName
    }

    SectionLabel {
        text: L10n.yourPhoto
    }

    RowLayout {
        spacing: 14

        KivoAvatar {
            id: avatar
            objectName: "settingsAvatar"
            size: 64
            imagePath: root.avatarPath
            imageUrl: root.avatarUrl
            initials: Format.initial(nameField.text, "?")
        }
        GhostButton {
            objectName: "choosePhoto"
            implicitHeight: 38
            action: Action {
                text: L10n.choosePhoto
                onTriggered: root.chooseRequested()
            }
        }
        TextLink {
            objectName: "removePhoto"
            visible: avatar.sourceKind !== AvatarSource.Initials
            text: L10n.remove
            onClicked: root.removeRequested()
        }
    }

    SectionLabel {
        Layout.topMargin: 4
        text: L10n.identity
    }

    GlassField {
        id: nameField
        objectName: "displayNameField"
        Layout.fillWidth: true
        label: L10n.displayName
        placeholderText: L10n.displayNameHint
    }
    GlassField {
        id: birthdayField
        objectName: "birthdayField"
        Layout.fillWidth: true
        label: L10n.birthday
        placeholderText: L10n.birthdayFormatHint
    }
    GlassField {
        id: deviceField
        objectName: "deviceNameField"
        Layout.fillWidth: true
        label: L10n.deviceName
        placeholderText: L10n.deviceNameHint
    }
}
