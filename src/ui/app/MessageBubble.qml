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
    required property var card
    required property string avatarPath
    required property string avatarInitial

    readonly property real maxBubbleWidth: Math.min(460, width - avatar.width - 8)
    readonly property real maxContentWidth: maxBubbleWidth - 24
    readonly property var kindIcons: ({ link: "link", file: "file", media: "image", voice: "mic" })
    readonly property bool isCard: card !== null && card !== undefined

    objectName: "message_" + messageId
    implicitHeight: column.height + 10

    function openMenu() {
        MessageActions.showMessageContextMenu(root, root.messageId)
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
                onTapped: MessageActions.openMessageAttachment(root, root.messageId)
                onLongPressed: root.openMenu()
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: root.openMenu()
            }

            Column {
                id: content
                x: 12
                y: 8
                spacing: 6
                width: Math.max(thumb.visible ? thumb.width : 0,
                                cardLoader.item ? cardLoader.width : 0,
                                bodyRow.visible ? bodyRow.width : 0,
                                noteBox.visible ? noteBox.width : 0)

                MessageThumb {
                    id: thumb
                    path: root.thumbPath
                }

                // Only a card message pays for the card's items. Qt 6.4's Loader cannot create a component bound to
                // this file (pragma ComponentBehavior: Bound), so qmllint cannot tell that `root` is in scope here.
                Loader {
                    id: cardLoader
                    active: root.isCard
                    visible: active
                    // qmllint disable unqualified
                    sourceComponent: KivoCard {
                        card: root.card
                        textColor: Theme.textPrimary
                        maxWidth: root.maxContentWidth
                    }
                    // qmllint enable unqualified
                }

                Row {
                    id: bodyRow
                    visible: !root.isCard
                    spacing: 6

                    KitIcon {
                        id: kindIcon
                        visible: root.kind !== "text"
                        name: root.kindIcons[root.kind] || ""
                        size: 16
                        color: root.kind === "link" ? Theme.accentText : Theme.textSecondary
                        y: 1
                    }

                    KitLabel {
                        objectName: "body"
                        width: Math.min(implicitWidth, root.maxContentWidth - (kindIcon.visible ? kindIcon.width + 6 : 0))
                        text: root.body
                        wrapMode: Text.Wrap
                        color: root.kind === "link" ? Theme.accentText : Theme.textPrimary
                        font.underline: root.kind === "link"
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                    }
                }

                Rectangle {
                    id: noteBox
                    objectName: "noteBox"
                    visible: root.hasNote
                    width: noteRow.width + 16
                    height: noteRow.height + 10
                    radius: 6
                    color: Theme.withAlpha("black", 0.25)

                    Row {
                        id: noteRow
                        x: 8
                        y: 5
                        spacing: 6

                        KitIcon {
                            name: "note"
                            size: 14
                            color: Theme.textSecondary
                        }
                        KitLabel {
                            width: Math.min(implicitWidth, root.maxContentWidth - 36)
                            text: root.note
                            wrapMode: Text.Wrap
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.italic: true
                        }
                    }
                }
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

            TextLink {
                objectName: "noteLink"
                visible: rowHover.hovered
                text: root.hasNote ? "edit note" : "add note"
                font.pixelSize: 11
                onClicked: root.openMenu()
            }
        }
    }
}
