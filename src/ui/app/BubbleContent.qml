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
    width: Math.max(thumb.visible ? thumb.width : 0,
                    cardLoader.item ? cardLoader.width : 0,
                    voiceLoader.item ? voiceLoader.width : 0,
                    bodyRow.visible ? bodyRow.width : 0,
                    noteBox.visible ? noteBox.width : 0,
                    transferStrip.visible ? transferStrip.implicitWidth : 0)

    MessageThumb {
        id: thumb
        path: root.thumbPath
    }

    // Only a card message pays for the card's items, and only a voice message for a player. Qt 6.4's Loader cannot
    // create a component bound to this file (pragma ComponentBehavior: Bound), so qmllint cannot tell that `root` is
    // in scope in them.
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

        KitIcon {
            id: kindIcon
            visible: root.kind !== "text"
            name: root.kindIcons[root.kind] || ""
            size: 16
            color: root.kind === "link" ? Theme.accentText : Theme.textSecondary
            y: root.bodyPixelSize > 14 ? 2 : 1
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

    TransferStrip {
        id: transferStrip
        visible: root.transferring
        width: Math.min(root.maxContentWidth, Math.max(implicitWidth, root.width))
        fraction: root.transferFraction
        speed: root.transferSpeed
        onStopRequested: root.stopTransferRequested()
    }
}
