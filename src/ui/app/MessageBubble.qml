import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions

// One message of the desktop thread: the avatar beside a bubble of at most 460 pixels, outgoing on the right.
// A click opens the message's file, a long press (or a right click) its action menu.
Item {
    id: root

    required property double messageId
    required property string kind
    required property string body
    required property string note
    required property bool hasNote
    required property bool outgoing
    required property string sender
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

    readonly property real maxBubbleWidth: Math.min(460, width - avatar.width - 8)
    readonly property real maxContentWidth: maxBubbleWidth - 24

    objectName: "message_" + messageId
    implicitHeight: column.height + 10
    // Nothing of a row is drawn outside it, so the clip costs nothing to see; it lets the window's hover search,
    // run on every frame that moves something while the pointer is over it, pass by every row but the one under
    // the pointer instead of visiting each of their hover handlers.
    clip: true

    function openMenu() {
        MessagePopups.showMessageContextMenu(root, root.messageId)
    }

    HoverHandler {
        id: rowHover
    }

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

        KitLabel {
            id: senderLine
            objectName: "senderLine"
            visible: !root.outgoing
            width: Math.min(implicitWidth, root.maxBubbleWidth)
            text: root.sender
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
            radius: 8
            color: root.outgoing ? Theme.withAlpha(Theme.accent, 0.2) : Theme.incomingBubble
            border.width: 1
            border.color: root.outgoing ? Theme.withAlpha(Theme.accent, 0.5) : Theme.hairline

            TapHandler {
                onTapped: MessagePopups.openMessageAttachment(root, root.messageId)
                onLongPressed: root.openMenu()
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: root.openMenu()
            }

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
                bodyPixelSize: 14
                transferring: root.transferring
                transferFraction: root.transferFraction
                transferSpeed: root.transferSpeed
                onStopTransferRequested: Chat.cancelTransfer(root.messageId)
            }
        }

        Row {
            id: timeRow
            anchors.right: root.outgoing ? parent.right : undefined
            spacing: 8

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

            // Made while the pointer is over the row, like the delivery mark's tooltip: only one row has them.
            Loader {
                active: rowHover.hovered
                visible: active
                // qmllint disable unqualified
                sourceComponent: TextLink {
                    objectName: "noteLink"
                    text: root.hasNote ? L10n.editNoteLink : L10n.addNoteLink
                    font.pixelSize: 11
                    onClicked: root.openMenu()
                }
                // qmllint enable unqualified
            }
        }
    }
}
