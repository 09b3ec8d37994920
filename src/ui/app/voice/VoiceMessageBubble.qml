pragma ComponentBehavior: Bound
import QtQuick
import QtMultimedia
import Kivo.Kit
import Kivo.App
import Kivo.App.Voice

// The player inside the bubble of a voice message. The clip's length shows as soon as it is known, before anything
// plays: at once for a clip recorded here, else from the file's own index (VoiceClipLength). Each bubble makes its
// own player on its first play, so several clips may play at once while a thread full of voice messages holds no
// players at all. Whatever plays stops when the bubble goes or is hidden, when it is handed another clip, and when
// its thread sets it aside for reuse: a clip nobody can see is not left playing. A clip that cannot be played keeps
// the idle look.
Row {
    id: root
    objectName: "voiceMessageBubble"

    required property string path

    property bool playing: false
    property real position: 0
    // Zero until the clip's length is known.
    property real duration: 0
    property bool playerFailed: false
    // The clip is missing or cannot be decoded: the player keeps its idle look and a tap does nothing.
    readonly property bool unplayable: clipLength.unreadable || playerFailed
    // Made on the first play. Untyped: the player's times are 64-bit integers, a type QML tooling of this Qt
    // version does not describe.
    property var player: null

    readonly property real progress: Math.max(0, Math.min(1, position / (Math.round(duration) > 0 ? Math.round(duration) : 1)))
    readonly property string label: duration <= 0 ? L10n.voiceClip
                                  : Format.formatClipDuration(playing || position > 0 ? position : duration)

    spacing: 0

    function toggle() {
        if (unplayable)
            return
        if (!player)
            player = playerComponent.createObject(root, { source: Qt.resolvedUrl("file://" + root.path) })
        if (playing) {
            player.pause()
        } else if (position > 0 && position < duration) {
            player.play()
        } else {
            player.position = 0
            player.play()
        }
    }

    // Ends whatever plays and lets the player (its pipeline and its sound output) go.
    function release() {
        if (player) {
            player.stop()
            player.destroy()
            player = null
        }
        playing = false
        position = 0
        playerFailed = false
    }

    onPathChanged: release()
    onVisibleChanged: {
        if (!visible)
            release()
    }

    // The list item this bubble sits in, when a list view made it: the view tells only its delegate's root item that
    // it was set aside for reuse. A pooled delegate stays visible (the view merely stops drawing it), so without
    // this a clip would play on from a bubble that is nowhere.
    readonly property Item listDelegate: {
        for (let item = root.parent; item; item = item.parent) {
            if (item.ListView.view)
                return item
        }
        return null
    }

    Connections {
        target: root.listDelegate ? root.listDelegate.ListView : null
        ignoreUnknownSignals: true
        function onPooled() { root.release() }
    }

    VoiceClipLength {
        id: clipLength
        path: root.path
        onLearnt: root.duration = clipLength.ms
    }

    Component {
        id: playerComponent

        MediaPlayer {
            audioOutput: AudioOutput {}
            onPlaybackStateChanged: root.playing = playbackState === MediaPlayer.PlayingState
            onPositionChanged: root.position = root.player ? root.player.position : 0
            // The player's own account, once it has one, is what the bar follows.
            onDurationChanged: {
                if (root.player && root.player.duration > 0)
                    root.duration = root.player.duration
            }
            onMediaStatusChanged: {
                if (mediaStatus === MediaPlayer.EndOfMedia) {
                    root.playing = false
                    root.position = 0
                }
            }
            onErrorOccurred: root.playerFailed = true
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
