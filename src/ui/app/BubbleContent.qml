import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Voice

// What a message bubble holds, in both layouts: the picture's thumbnail, then the card, the voice player or the
// kind icon with the body, then the note. The layouts differ only in the frame around it and the body's size.
Column {
    id: root

    required property string kind
    required property string body
    required property string note
    required property bool hasNote
    required property string thumbPath
    required property string voicePath
    required property var card
    property real maxContentWidth: 436
    property int bodyPixelSize: 14
    // While the message's file moves (a push or a download): how far it has got and how fast it goes.
    property bool transferring: false
    property real transferFraction: 0
    property real transferSpeed: 0

    signal stopTransferRequested()

    readonly property var kindIcons: ({ link: "link", file: "file", media: "image", voice: "mic" })
    readonly property bool isCard: card !== null && card !== undefined
    // A voice message whose clip is on this disk plays in place; one whose clip is missing shows its name.
    readonly property bool playsVoice: !isCard && kind === "voice" && voicePath !== ""

    spacing: 6
    width: Math.max(thumbLoader.visible ? thumbLoader.width : 0,
                    cardLoader.item ? cardLoader.width : 0,
                    voiceLoader.item ? voiceLoader.width : 0,
                    bodyRow.visible ? bodyRow.width : 0,
                    noteLoader.item ? noteLoader.width : 0,
                    stripLoader.item ? stripLoader.implicitWidth : 0)

    // A bubble makes only the parts its message shows: a picture's thumbnail, a card, a player, a kind icon, a
    // note, a transfer's strip. A thread draws and searches every item of every row on each frame that moves it,
    // and a plain text's row had three times the items it needed.
    // Qt 6.4's Loader cannot create a component bound to this file (pragma ComponentBehavior: Bound), so qmllint
    // cannot tell that `root` is in scope in them.
    // qmllint disable unqualified
    Loader {
        id: thumbLoader
        active: root.thumbPath !== ""
        // A picture that cannot be shown collapses its thumbnail to nothing.
        visible: width > 0
        sourceComponent: MessageThumb {
            path: root.thumbPath
        }
    }
    // qmllint enable unqualified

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

    Loader {
        id: voiceLoader
        active: root.playsVoice
        visible: active
        // qmllint disable unqualified
        sourceComponent: VoiceMessageBubble {
            path: root.voicePath
        }
        // qmllint enable unqualified
    }

    Row {
        id: bodyRow
        visible: !root.isCard && !root.playsVoice
        spacing: 6

        Loader {
            id: kindIcon
            active: root.kind !== "text"
            visible: active
            y: root.bodyPixelSize > 14 ? 2 : 1
            // qmllint disable unqualified
            sourceComponent: KitIcon {
                name: root.kindIcons[root.kind] || ""
                size: 16
                color: root.kind === "link" ? Theme.accentText : Theme.textSecondary
            }
            // qmllint enable unqualified
        }

        KitLabel {
            objectName: "body"
            width: Math.min(implicitWidth, root.maxContentWidth - (kindIcon.visible ? kindIcon.width + 6 : 0))
            text: root.body
            wrapMode: Text.Wrap
            color: root.kind === "link" ? Theme.accentText : Theme.textPrimary
            font.underline: root.kind === "link"
            font.family: Theme.fontFamily
            font.pixelSize: root.bodyPixelSize
        }
    }

    Loader {
        id: noteLoader
        active: root.hasNote
        visible: active
        // qmllint disable unqualified
        sourceComponent: Rectangle {
            objectName: "noteBox"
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
        // qmllint enable unqualified
    }

    Loader {
        id: stripLoader
        active: root.transferring
        visible: active
        // With a width of its own, a Loader's implicit width is its item's.
        width: Math.min(root.maxContentWidth, Math.max(implicitWidth, root.width))
        // qmllint disable unqualified
        sourceComponent: TransferStrip {
            fraction: root.transferFraction
            speed: root.transferSpeed
            onStopRequested: root.stopTransferRequested()
        }
        // qmllint enable unqualified
    }
}
