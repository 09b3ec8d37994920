import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions

// One message of the compact thread: the avatar beside a bubble that may take the rest of the row, outgoing on
// the right. A tap anywhere on the sender line, bubble or time opens the message's file; a long press its menu.
Item {
    id: root

    required property double messageId
    required property string kind
    required property string body
    required property string note
    required property bool hasNote
    required property bool outgoing
    required property string peer
    required property string sender
    required property bool burnAfterRead
    required property string time
    required property string thumbPath
    required property string voicePath
    required property var card
    required property string avatarPath
    required property string avatarInitial
    required property string deliveryMark
    required property bool transferring
    required property real transferFraction
    required property real transferSpeed

    readonly property real maxBubbleWidth: width - avatar.width - 8
    readonly property real maxContentWidth: maxBubbleWidth - 24

    objectName: "message_" + messageId
    implicitHeight: column.height + 10

    MessageBubbleAvatar {
        id: avatar
        x: root.outgoing ? root.width - width : 0
        y: senderLine.visible ? senderLine.height + 4 : 0
        imagePath: root.avatarPath
        initial: root.avatarInitial
    }

    Column {
        id: column
        x: root.outgoing ? avatar.x - 8 - width : avatar.width + 8
        width: Math.max(bubble.width, timeRow.width, senderLine.visible ? senderLine.width : 0)
        spacing: 4

        TapHandler {
            onTapped: MessagePopups.openMessageAttachment(root, root.messageId)
            onLongPressed: MessagePopups.showMessageContextMenu(root, root.messageId)
        }

        KitLabel {
            id: senderLine
            objectName: "senderLine"
            visible: !root.outgoing
            width: Math.min(implicitWidth, root.maxBubbleWidth)
            text: root.peer.trim() === "" ? L10n.lanDevice : root.sender
            elide: Text.ElideRight
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 11
        }

        Rectangle {
            id: bubble
            objectName: "bubble"
            anchors.right: root.outgoing ? parent.right : undefined
            width: content.width + 24
            height: content.height + 16
            radius: 10
            color: root.outgoing ? Theme.withAlpha(Theme.accent, 0.2) : Theme.incomingBubble
            border.width: 1
            border.color: root.outgoing ? Theme.withAlpha(Theme.accent, 0.45) : Theme.hairline

            BubbleContent {
                id: content
                x: 12
                y: 8
                kind: root.kind
                body: root.body
                note: root.note
                hasNote: root.hasNote
                thumbPath: root.thumbPath
                voicePath: root.voicePath
                card: root.card
                maxContentWidth: root.maxContentWidth
                bodyPixelSize: 15
                transferring: root.transferring
                transferFraction: root.transferFraction
                transferSpeed: root.transferSpeed
                onStopTransferRequested: Chat.cancelTransfer(root.messageId)
            }
        }

        Row {
            id: timeRow
            anchors.right: root.outgoing ? parent.right : undefined
            spacing: 4

            KitIcon {
                objectName: "burnMark"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.burnAfterRead && !root.outgoing
                name: "flame"
                size: 12
                color: Theme.accentText
            }
            KitLabel {
                objectName: "time"
                text: root.time
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 11
            }
            DeliveryMark {
                anchors.verticalCenter: parent.verticalCenter
                mark: root.deliveryMark
            }
        }
    }
}
