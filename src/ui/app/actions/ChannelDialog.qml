pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App
import Kivo.App.Onboarding

// Creates a channel (channelId -1) or edits one: name, avatar, retention, automation access and the devices it
// mirrors to. Nothing is stored until the user confirms; cancelling drops the working state with the dialog. Only
// the watched folders of an existing channel are added and removed at once, being rules of their own.
PopupFrame {
    id: root
    objectName: "channelDialog"

    property double channelId: -1

    // The stored channel as it was when the dialog opened; not valid for a new one.
    readonly property channelInfo existing: Chat.channel(channelId)
    readonly property bool editing: existing.valid
    // The user confirmed and the channel was stored.
    property bool saved: false

    // Working state.
    property string avatarPath: existing.avatarPath
    property string retentionKind: existing.retentionKind
    property bool publicApi: existing.publicApi
    property var syncTargets: Array.from(existing.syncTargets)
    // The name the avatar preview shows. It follows the name field only when the rest of the state changes,
    // so the preview does not flicker on every keystroke.
    property string previewName: existing.name

    readonly property var retentionKinds: [
        { value: "none", text: L10n.retentionKeepAll },
        { value: "byAgeDays", text: L10n.retentionClearDays },
        { value: "byCount", text: L10n.retentionKeepLast }
    ]
    readonly property bool showsWatchedFolders: editing && (publicApi || syncTargets.length > 0)

    readonly property alias nameField: nameField
    readonly property alias retentionValueField: retentionValueField

    function refreshPreview() {
        previewName = nameField.text
    }

    function setRetentionKind(kind) {
        retentionKind = kind
        refreshPreview()
    }

    function setPublicApi(on) {
        publicApi = on
        refreshPreview()
    }

    function setTarget(fingerprint, on) {
        const targets = syncTargets.filter(fp => fp !== fingerprint)
        if (on)
            targets.push(fingerprint)
        syncTargets = targets
        refreshPreview()
    }

    function pickAvatar(path) {
        if (path === "")
            return
        avatarPath = path
        refreshPreview()
    }

    // The confirmation; a blank name keeps the dialog open without a word.
    function confirm() {
        saved = Chat.saveChannel(editing ? channelId : -1, nameField.text, avatarPath, retentionKind,
                                 retentionValueField.text, publicApi, syncTargets)
        if (!saved)
            return
        const created = !editing
        close()
        if (created)
            Onboarding.channelCreated()
    }

    width: Math.min(360, parent ? parent.width - 32 : 360)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    padding: 0

    onOpened: {
        nameField.forceActiveFocus()
        if (!editing)
            Onboarding.channelDialogOpened()
    }

    FileDialog {
        id: avatarPicker
        title: L10n.chooseAvatar
        fileMode: FileDialog.OpenFile
        currentFolder: Desktop.documentsFolderUrl()
        nameFilters: [L10n.imageFilesFilter]
        onAccepted: root.pickAvatar(Desktop.pathFromUrl(selectedFile))
    }

    component Caption: KitLabel {
        Layout.fillWidth: true
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Medium
        wrapMode: Text.Wrap
    }

    contentItem: Flickable {
        id: scroller
        implicitHeight: form.implicitHeight + 44
        contentHeight: form.implicitHeight + 44
        contentWidth: width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: form
            x: 22
            y: 22
            width: scroller.width - 44
            spacing: 14

            KitLabel {
                objectName: "channelDialogTitle"
                Layout.fillWidth: true
                text: root.editing ? L10n.channelSettings : L10n.newChannel
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.bold: true
            }

            RowLayout {
                spacing: 14
                Layout.fillWidth: true

                KivoAvatar {
                    objectName: "avatarPreview"
                    size: 46
                    imagePath: root.avatarPath
                    initials: Format.initial(root.previewName, L10n.newChannelAvatar)
                    backgroundColor: Theme.deepViolet
                }
                GhostButton {
                    objectName: "chooseAvatar"
                    implicitHeight: 36
                    leftPadding: 16
                    rightPadding: 16
                    action: Action {
                        text: L10n.chooseAvatar
                        onTriggered: avatarPicker.open()
                    }
                }
            }

            GlassField {
                id: nameField
                objectName: "channelNameField"
                Layout.fillWidth: true
                // The focus from the moment the dialog shows, not only once it has faded in: what the user types
                // right after the click is the name.
                focus: true
                label: L10n.channelName
                text: root.existing.name
                onSubmitted: root.confirm()
            }

            Caption { text: L10n.retentionPolicy }

            ComboBox {
                id: retentionBox
                objectName: "retentionBox"
                Layout.fillWidth: true
                implicitHeight: 40
                model: root.retentionKinds
                textRole: "text"
                valueRole: "value"
                currentIndex: root.retentionKinds.findIndex(k => k.value === root.retentionKind)
                onActivated: index => root.setRetentionKind(root.retentionKinds[index].value)
                font.family: Theme.fontFamily
                font.pixelSize: 14

                background: Rectangle {
                    radius: 8
                    color: Theme.fieldFill
                    border.width: retentionBox.activeFocus ? 1.5 : 1
                    border.color: retentionBox.activeFocus ? Theme.accent : Theme.hairline
                }
                contentItem: KitLabel {
                    leftPadding: 12
                    rightPadding: retentionBox.indicator.width + 8
                    text: retentionBox.displayText
                    font: retentionBox.font
                    color: Theme.textPrimary
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                indicator: KitIcon {
                    x: retentionBox.width - width - 12
                    y: (retentionBox.height - height) / 2
                    name: "chevronRight"
                    rotation: 90
                    size: 14
                    color: Theme.textSecondary
                }
                delegate: ItemDelegate {
                    id: option

                    required property var modelData
                    required property int index

                    width: ListView.view.width
                    highlighted: retentionBox.highlightedIndex === index
                    contentItem: KitLabel {
                        text: option.modelData.text
                        color: Theme.textPrimary
                        font: retentionBox.font
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        color: option.highlighted ? Theme.withAlpha(Theme.accent, 0.22) : "transparent"
                    }
                }
                popup.background: Rectangle {
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.hairline
                }
            }

            GlassField {
                id: retentionValueField
                objectName: "retentionValueField"
                Layout.fillWidth: true
                visible: root.retentionKind !== "none"
                label: root.retentionKind === "byAgeDays" ? L10n.retentionDays : L10n.retentionCount
                inputMethodHints: Qt.ImhDigitsOnly
                text: root.existing.retentionValue
                onSubmitted: root.confirm()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    KitLabel {
                        text: L10n.automation
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    KitLabel {
                        Layout.fillWidth: true
                        text: L10n.automationDesc
                        wrapMode: Text.Wrap
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                    }
                }

                Switch {
                    id: apiSwitch
                    objectName: "publicApiSwitch"
                    checked: root.publicApi
                    onToggled: root.setPublicApi(checked)

                    indicator: Rectangle {
                        implicitWidth: 40
                        implicitHeight: 22
                        x: apiSwitch.leftPadding
                        y: (apiSwitch.height - height) / 2
                        radius: height / 2
                        color: apiSwitch.checked ? Theme.accent : Theme.fieldFill
                        border.color: apiSwitch.checked ? Theme.accent : Theme.hairline
                        Behavior on color { ColorAnimation { duration: 120 } }

                        Rectangle {
                            x: apiSwitch.checked ? parent.width - width - 3 : 3
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            radius: 8
                            color: apiSwitch.checked ? Theme.onAccent : Theme.textSecondary
                            Behavior on x { NumberAnimation { duration: 120 } }
                        }
                    }
                }
            }

            WatchedFoldersSection {
                Layout.fillWidth: true
                Layout.topMargin: 2
                visible: root.showsWatchedFolders
                channelId: root.channelId
            }

            // The first-run guide's hint at its step for adding the paired device here.
            OnboardingHintBanner {
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: Onboarding.step === "addDeviceInDialog"
                text: L10n.onbAddDeviceHint
            }

            Caption {
                Layout.topMargin: 4
                text: L10n.syncToDevices
            }

            KitLabel {
                objectName: "noPairedDevices"
                Layout.fillWidth: true
                visible: deviceRows.count === 0
                text: L10n.noPairedDevices
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }

            Repeater {
                id: deviceRows
                model: Chat.pairedDevices

                CheckBox {
                    id: device

                    required property string name
                    required property string fingerprint

                    objectName: "syncDevice_" + fingerprint
                    Layout.fillWidth: true
                    text: name
                    checked: root.syncTargets.indexOf(fingerprint) >= 0
                    onToggled: root.setTarget(fingerprint, checked)
                    font.family: Theme.fontFamily
                    font.pixelSize: 14

                    indicator: Rectangle {
                        implicitWidth: 18
                        implicitHeight: 18
                        x: device.leftPadding
                        y: (device.height - height) / 2
                        radius: 4
                        color: device.checked ? Theme.accent : "transparent"
                        border.color: device.checked ? Theme.accent : Theme.textMuted

                        KitIcon {
                            anchors.centerIn: parent
                            visible: device.checked
                            name: "check"
                            size: 14
                            color: Theme.onAccent
                        }
                    }
                    contentItem: KitLabel {
                        leftPadding: device.indicator.width + 10
                        text: device.text
                        font: device.font
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 10

                TextLink {
                    id: deleteButton
                    objectName: "channelDelete"
                    visible: root.editing
                    text: L10n.delete
                    contentItem: KitLabel {
                        text: deleteButton.text
                        font: deleteButton.font
                        color: Theme.danger
                    }
                    onClicked: {
                        Chat.deleteChannel(root.channelId)
                        root.close()
                    }
                }

                Item { Layout.fillWidth: true }

                GhostButton {
                    objectName: "channelCancel"
                    implicitHeight: 38
                    leftPadding: 18
                    rightPadding: 18
                    action: Action {
                        text: L10n.cancel
                        onTriggered: root.close()
                    }
                }
                PrimaryButton {
                    objectName: "channelConfirm"
                    implicitHeight: 38
                    leftPadding: 20
                    rightPadding: 20
                    action: Action {
                        text: root.editing ? L10n.save : L10n.create
                        onTriggered: root.confirm()
                    }
                }
            }
        }
    }
}
