import QtQuick
import QtMultimedia
import Kivo.Kit
import Kivo.App

// The player inside the bubble of a voice message. Each bubble has its own player, so several clips may play at
// once; the player goes with the bubble, which ends its clip. A clip that cannot be played keeps the idle look.
Row {
    id: root
    objectName: "voiceMessageBubble"

    required property string path

    property bool playing: false
    property real position: 0
    // Zero until the player has learnt the clip's length.
    property real duration: 0
    // The clip is missing or cannot be decoded: the player keeps its idle look and a tap does nothing.
    readonly property bool unplayable: player.error !== MediaPlayer.NoError

    readonly property real progress: Math.max(0, Math.min(1, position / (Math.round(duration) > 0 ? Math.round(duration) : 1)))
    readonly property string label: duration <= 0 ? "Voice"
                                  : Format.formatClipDuration(playing || position > 0 ? position : duration)

    spacing: 0

    readonly property var media: player

    function toggle() {
        if (unplayable)
            return
        // The sound output is opened on the first play: a thread full of voice messages opens none.
        if (!player.audioOutput)
            player.audioOutput = outputComponent.createObject(player)
        if (playing) {
            player.pause()
        } else if (position > 0 && position < duration) {
            player.play()
        } else {
            player.position = 0
            player.play()
        }
    }

    Component {
        id: outputComponent
        AudioOutput {}
    }

    MediaPlayer {
        id: player
        source: root.path === "" ? "" : Qt.resolvedUrl("file://" + root.path)
        onPlaybackStateChanged: root.playing = playbackState === MediaPlayer.PlayingState
        // Read through an untyped reference: the player's times are 64-bit integers, a type QML tooling of this
        // Qt version does not describe.
        onPositionChanged: root.position = root.media.position
        onDurationChanged: root.duration = root.media.duration
        onMediaStatusChanged: {
            if (mediaStatus === MediaPlayer.EndOfMedia) {
                root.playing = false
                root.position = 0
            }
        }
    }

    Rectangle {
        id: playButton
        objectName: "voicePlayButton"
        width: 34
        height: 34
        radius: 17
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.withAlpha(Theme.accent, 0.25)

        VoiceGlyph {
            objectName: "voicePlayGlyph"
            anchors.centerIn: parent
            name: root.playing ? "pause" : "play"
            size: 18
            color: Theme.accentText
        }

        TapHandler {
            onTapped: root.toggle()
        }
    }

    Item { width: 8; height: 1 }

    Rectangle {
        objectName: "voiceProgressTrack"
        width: 110
        height: 4
        radius: 2
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.hairline

        Rectangle {
            objectName: "voiceProgressBar"
            width: parent.width * root.progress
            height: parent.height
            radius: 2
            color: Theme.accentText
        }
    }

    Item { width: 8; height: 1 }

    KitIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: "mic"
        size: 14
        color: Theme.textSecondary
    }

    Item { width: 3; height: 1 }

    KitLabel {
        objectName: "voiceLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
}
