pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Dialogs
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// The folders whose new files go to a channel of its own accord. Unlike the rest of the channel dialog, adding and
// removing a folder takes effect at once: a folder is no setting of the channel but a rule of its own.
ColumnLayout {
    id: root
    objectName: "watchedFoldersSection"

    required property double channelId

    // {ruleId, folderName, path}, newest first; read again whenever the automation side changes.
    property var folders: []

    function reload() {
        folders = Automation.watchedFolders(channelId)
    }

    spacing: 6

    onChannelIdChanged: reload()
    Component.onCompleted: reload()

    Connections {
        target: Automation
        function onChanged() {
            root.reload()
        }
    }

    FolderDialog {
        id: picker
        objectName: "watchedFolderPicker"
        currentFolder: Desktop.documentsFolderUrl()
        // A folder that went away before it could be watched is simply not added.
        onAccepted: Automation.addWatchedFolder(root.channelId, selectedFolder)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        KitLabel {
            Layout.fillWidth: true
            text: L10n.watchedFolders
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Medium
        }

        TextLink {
            id: add
            objectName: "addWatchedFolder"
            text: L10n.add
            onClicked: picker.open()
            contentItem: Row {
                spacing: 5
                opacity: add.enabled ? 1 : 0.55

                KitIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "folder"
                    size: 15
                    color: Theme.accentText
                }
                KitLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: add.text
                    font: add.font
                    color: Theme.accentText
                }
            }
        }
    }

    KitLabel {
        objectName: "watchedFoldersHint"
        Layout.fillWidth: true
        visible: root.folders.length === 0
        text: L10n.watchedFoldersHint
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }

    Repeater {
        model: root.folders

        RowLayout {
            id: row
            objectName: "watchedFolderRow"

            required property var modelData

            Layout.fillWidth: true
            spacing: 8

            KitIcon {
                name: "folder"
                size: 16
                color: Theme.textSecondary
            }
            KitLabel {
                objectName: "watchedFolderName"
                Layout.fillWidth: true
                text: row.modelData.folderName
                maximumLineCount: 1
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            // Smaller than a toolbar's icon buttons, to sit within a line of text.
            RoundIconButton {
                objectName: "removeWatchedFolder"
                implicitWidth: 24
                implicitHeight: 24
                padding: 5
                iconName: "close"
                contentItem: KitIcon {
                    name: "close"
                    size: 14
                    color: Theme.textSecondary
                }
                onClicked: Automation.removeWatchedFolder(row.modelData.ruleId)
            }
        }
    }
}
