import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions

// A channel's actions on a card floating above the bottom of the window: its settings, the export and the
// deletion. Each row closes the sheet and hands over to the channel actions, reporting what they opened.
Popup {
    id: root
    objectName: "compactChannelActions"

    // What the dialogs opened from here belong to; it outlives the sheet.
    required property Item host
    required property double channelId
    readonly property string channelName: Chat.channel(channelId).name
    // How much of the sheet has risen into view, 0..1; the enter and exit transitions move it.
    property real risen: 1

    // After a row: what the channel action opened (null when it opened nothing).
    signal acted(var opened)

    parent: T.Overlay.overlay
    x: 0
    y: parent ? parent.height - implicitHeight * risen : 0
    width: parent ? parent.width : 0
    modal: true
    focus: true
    padding: 12
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    font.family: Theme.fontFamily

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
    }

    background: null

    enter: Transition {
        NumberAnimation { property: "risen"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "risen"; from: 1; to: 0; duration: 160; easing.type: Easing.InCubic }
    }

    onClosed: destroy()

    function run(action) {
        close()
        acted(action())
    }

    contentItem: Rectangle {
        implicitHeight: rows.implicitHeight + 20
        radius: 12
        color: Theme.surface
        border.color: Theme.divider

        Column {
            id: rows
            y: 10
            width: parent.width

            Rectangle {
                objectName: "dragHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: Theme.hairline
            }
            Item { width: 1; height: 12 }
            KitLabel {
                objectName: "channelActionsTitle"
                x: 18
                width: parent.width - 36
                text: root.channelName
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
            }
            Item { width: 1; height: 8 }
            MobileActionRow {
                objectName: "channelActionSettings"
                width: parent.width
                iconName: "tune"
                text: L10n.channelSettings
                onClicked: root.run(() => ChannelPopups.showChannelDialog(root.host, root.channelId))
            }
            MobileActionRow {
                objectName: "channelActionExport"
                width: parent.width
                iconName: "archive"
                text: L10n.exportChannel
                onClicked: root.run(() => ChannelPopups.exportChannel(root.host, root.channelId))
            }
            MobileActionRow {
                objectName: "channelActionDelete"
                width: parent.width
                iconName: "delete"
                tone: Theme.danger
                text: L10n.deleteChannelLabel
                onClicked: root.run(() => ChannelPopups.confirmDeleteChannel(root.host, root.channelId))
            }
        }
    }
}
