import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// The settings themselves: the profile (kept here until "Save"), the account, the language, the glass and how Kivo
// lives on the desktop (tray, notifications, start at login). The frame around it closes when the body asks
// (sign-out, account deletion, the intro).
Item {
    id: root
    objectName: "settingsBody"

    // The picture and the server's address as edited; the text fields hold the rest.
    property string avatarPath: Settings.avatarPath
    property string avatarUrl: Settings.avatarUrl
    property string statusText: ""
    property bool statusGood: true
    readonly property bool hasAccount: Bootstrap.accountConfigured

    signal closeRequested()

    // Read once: settings saved elsewhere while the panel is open do not overwrite what is being edited.
    Component.onCompleted: {
        avatarPath = avatarPath
        avatarUrl = avatarUrl
    }

    function flash(text, good) {
        statusText = text
        statusGood = good === undefined ? true : good
    }

    function pickAvatar() {
        const picker = avatarPicker.createObject(root) as FileDialog
        picker.accepted.connect(() => {
            const picked = Desktop.pathFromUrl(picker.selectedFile)
            picker.destroy()
            takePhoto(picked)
        })
        picker.rejected.connect(() => picker.destroy())
        picker.open()
    }

    // A picked file goes through the crop dialog; the cropped picture shows at once and is kept on "Save".
    function takePhoto(path) {
        ShellPopups.showAvatarCropDialog(root, path, (cropped, failed) => {
            if (failed)
                flash(L10n.avatarTooLarge, false)
            else if (cropped !== "") {
                // The same file name as the last crop: cleared first, so that the preview reads the new picture.
                avatarPath = ""
                avatarPath = cropped
            }
        })
    }

    function scrollToEnd() {
        scroller.contentY = Math.max(0, scroller.contentHeight - scroller.height)
    }

    function removeAvatar() {
        avatarPath = ""
        avatarUrl = ""
    }

    function saveProfile() {
        if (avatarPath.trim() !== "")
            flash(L10n.uploadingAvatar)
        Settings.saveProfile(profile.displayName, profile.birthday, profile.deviceName, avatarPath, avatarUrl)
    }

    function signOut() {
        closeRequested()
        Auth.signOut()
    }

    // The guide runs again from its welcome, its record of having run cleared first so that it stays cleared if
    // the user leaves it half-way.
    function replayIntro() {
        Onboarding.forgetDone()
        closeRequested()
        Onboarding.replay()
    }

    function confirmDeleteAccount() {
        const dialog = deleteAccountDialog.createObject(root.Window.window.contentItem) as DeleteAccountDialog
        dialog.confirmed.connect(() => Auth.deleteAccount())
        dialog.open()
        return dialog
    }

    Connections {
        target: Settings
        function onProfileSaved(deviceName: string, avatarUrl: string, avatarUploadFailed: bool) {
            profile.deviceName = deviceName
            root.avatarUrl = avatarUrl
            root.flash(avatarUploadFailed ? L10n.avatarUploadFailed : L10n.profileSaved, !avatarUploadFailed)
        }
    }

    Connections {
        target: root.hasAccount ? Auth : null
        function onDeleteAccountFinished(error: string) {
            if (error !== "") {
                root.flash(L10n.deleteAccountFailedBecause(error), false)
                return
            }
            const done = L10n.deleteAccountScheduled
            root.closeRequested()
            Auth.signOut()
            Notices.show(done, 4000)
        }
    }

    Connections {
        target: accountLoader.item as AccountSection
        function onSignOutRequested() { root.signOut() }
        function onReplayIntroRequested() { root.replayIntro() }
        function onDeleteRequested() { root.confirmDeleteAccount() }
    }

    Component {
        id: avatarPicker
        FileDialog {
            fileMode: FileDialog.OpenFile
            currentFolder: Desktop.documentsFolderUrl()
            nameFilters: [L10n.imageFilesFilter]
        }
    }

    Component {
        id: deleteAccountDialog
        DeleteAccountDialog {}
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.top: parent.top
        anchors.bottom: statusLine.visible ? statusDivider.top : parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: groups.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: groups
            x: 24
            y: 24
            width: scroller.width - 48
            spacing: 16

            SettingsGroup {
                title: L10n.profile

                ProfileSection {
                    id: profile
                    Layout.fillWidth: true
                    avatarPath: root.avatarPath
                    avatarUrl: root.avatarUrl
                    onChooseRequested: root.pickAvatar()
                    onRemoveRequested: root.removeAvatar()
                }
                PrimaryButton {
                    objectName: "saveProfile"
                    Layout.alignment: Qt.AlignRight
                    implicitHeight: 38
                    action: Action {
                        text: L10n.save
                        onTriggered: root.saveProfile()
                    }
                }
            }

            SettingsGroup {
                objectName: "accountGroup"
                visible: root.hasAccount
                title: L10n.account

                // Made only with an account service: without one there is no Auth to read.
                Loader {
                    id: accountLoader
                    Layout.fillWidth: true
                    active: root.hasAccount
                    sourceComponent: AccountSection {}
                }
            }

            SettingsGroup {
                title: L10n.general

                LanguagePicker {
                    Layout.fillWidth: true
                }
                SettingsSwitchRow {
                    title: L10n.reduceEffects
                    description: L10n.reduceEffectsDesc
                    switchName: "reduceEffectsSwitch"
                    checked: GlassConfig.reduceEffects
                    onToggled: on => Settings.setReduceEffects(on)
                }
                // Without a tray there is nowhere to keep running, so the row says why it cannot be switched on.
                SettingsSwitchRow {
                    enabled: Presence.trayAvailable
                    title: L10n.keepInTray
                    description: Presence.trayAvailable ? L10n.keepInTrayDesc : L10n.trayUnavailable
                    switchName: "keepInTraySwitch"
                    checked: Presence.trayAvailable && Presence.keepInTray
                    onToggled: on => Presence.setKeepInTray(on)
                }
                SettingsSwitchRow {
                    title: L10n.showNotifications
                    description: L10n.showNotificationsDesc
                    switchName: "notificationsSwitch"
                    checked: Presence.notifications
                    onToggled: on => Presence.setNotifications(on)
                }
                SettingsSwitchRow {
                    title: L10n.startAtLogin
                    description: L10n.startAtLoginDesc
                    switchName: "startAtLoginSwitch"
                    checked: Presence.startAtLogin
                    onToggled: on => Presence.setStartAtLogin(on)
                }
            }
        }
    }

    Rectangle {
        id: statusDivider
        anchors.bottom: statusLine.top
        width: parent.width
        height: 1
        visible: statusLine.visible
        color: Theme.divider
    }

    RowLayout {
        id: statusLine
        objectName: "settingsStatus"
        anchors.bottom: parent.bottom
        x: 24
        width: parent.width - 48
        height: 40
        visible: root.statusText !== ""
        spacing: 8

        readonly property color tone: root.statusGood ? Theme.success : Theme.danger

        KitIcon {
            name: root.statusGood ? "check" : "error"
            size: 16
            color: statusLine.tone
        }
        KitLabel {
            objectName: "settingsStatusText"
            Layout.fillWidth: true
            text: root.statusText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: statusLine.tone
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }
}
