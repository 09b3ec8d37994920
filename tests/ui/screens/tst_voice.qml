import QtQuick
import QtTest
import Qt.labs.qmlmodels
import Kivo.Kit
import Kivo.App
import Kivo.App.Voice
import Kivo.Testing

// The compact composer's voice clips over real stores, with a recorder that stands in for the microphone (the
// recorder itself is tested against a real sound server), and the player inside a voice message's bubble.
Item {
    id: host
    width: 390
    height: 640

    // Behaves as VoiceRecorder does: started() after start(), stopped(path) after stop(), nothing after cancel().
    // Its clip is a file it writes at start; a clip it calls too short is deleted and yields "".
    Component {
        id: fakeRecorder
        QtObject {
            signal started(bool ok)
            signal level(real value)
            signal stopped(string path)
            signal failed(int why)

            property var calls: []
            property bool allowed: true
            property bool tooShort: false
            // A VoiceRecorder.Failure that stop() reports before its empty clip, or -1.
            property int failure: -1
            property string clip: ""

            function start() {
                calls = calls.concat(["start"])
                if (allowed)
                    clip = Fixture.writeFile("Kivo/Voice/kivo-voice-" + Date.now() + ".m4a", "clip")
                started(allowed)
            }
            function stop() {
                calls = calls.concat(["stop"])
                if (failure >= 0)
                    failed(failure)
                stopped(tooShort || failure >= 0 ? "" : clip)
            }
            function cancel() {
                calls = calls.concat(["cancel"])
            }
        }
    }

    Component {
        id: composerComponent
        MobileComposer {
            width: host.width - 16
            x: 8
            y: host.height - height - 8
        }
    }

    Component {
        id: waveformComponent
        VoiceWaveform {}
    }

    Component {
        id: bubbleComponent
        VoiceMessageBubble {}
    }

    // A real clip: six seconds of a tone, AAC in MPEG-4.
    readonly property string toneClip: Qt.resolvedUrl("data/kivo-voice-1765790000000.m4a").toString().replace(/^file:\/\//, "")

    // A thread as both layouts have it: bubbles in a list that recycles its delegates (reuseItems), one voice message
    // above many notes.
    Component {
        id: recyclingThread
        ListView {
            width: 360
            height: 240
            clip: true
            reuseItems: true
            model: ListModel {
                Component.onCompleted: {
                    // Not the first row: a list view never lets go of its current item, the first one.
                    append({ kind: "text" })
                    append({ kind: "voice" })
                    for (let i = 2; i < 60; ++i)
                        append({ kind: "text" })
                }
            }
            delegate: DelegateChooser {
                role: "kind"
                DelegateChoice {
                    roleValue: "voice"
                    BubbleContent {
                        kind: "voice"
                        body: ""
                        note: ""
                        hasNote: false
                        thumbPath: ""
                        voicePath: host.toneClip
                        card: null
                    }
                }
                DelegateChoice {
                    roleValue: "text"
                    BubbleContent {
                        kind: "text"
                        body: "A note between voice messages"
                        note: ""
                        hasNote: false
                        thumbPath: ""
                        voicePath: ""
                        card: null
                    }
                }
            }
        }
    }

    SignalSpy {
        id: notices
        target: Notices
        signalName: "requested"
    }

    TestCase {
        id: test
        name: "Voice"
        when: windowShown

        property var composer: null
        property var recorder: null

        function init() {
            Fixture.reset()
            Chat.selectChannel(Fixture.addChannel("Field notes"))
            recorder = createTemporaryObject(fakeRecorder, host)
            composer = createTemporaryObject(composerComponent, host, { recorder: recorder })
            verify(composer)
            notices.clear()
        }

        function find(name) {
            const item = findChild(composer, name)
            verify(item, "no item named " + name)
            return item
        }

        function button() {
            return find("sendOrMicButton")
        }

        // Presses the round button and keeps holding until the composer records.
        function holdToRecord() {
            mousePress(button(), 20, 20)
            tryVerify(() => composer.recording)
        }

        function sentVoiceMessages() {
            return Fixture.storedMessages().filter(m => m.kind === "voice")
        }

        function test_tapShowsTheHintAndRecordsNothing() {
            mouseClick(button())
            compare(notices.count, 1)
            compare(notices.signalArguments[0][0], L10n.holdToRecord)
            compare(notices.signalArguments[0][1], 1000)
            compare(recorder.calls, [])
            verify(!composer.recording)
            compare(Fixture.storedMessages().length, 0)
        }

        function test_releaseSendsUnlessCancelled_data() {
            return [
                { tag: "held and released", moves: [], tooShort: false, calls: ["start", "stop"], sent: 1 },
                { tag: "slid 100 left", moves: [-100], tooShort: false, calls: ["start", "cancel"], sent: 0 },
                { tag: "slid 100 left, back to 50", moves: [-100, -50], tooShort: false, calls: ["start", "stop"],
                  sent: 1 },
                { tag: "too short", moves: [], tooShort: true, calls: ["start", "stop"], sent: 0 },
            ]
        }

        function test_releaseSendsUnlessCancelled(data) {
            recorder.tooShort = data.tooShort
            holdToRecord()
            verify(!find("attachButton").visible)
            verify(find("recordingBar").visible)
            let x = 20
            for (const dx of data.moves) {
                x = 20 + dx
                mouseMove(button(), x, 20)
            }
            mouseRelease(button(), x, 20)
            verify(!composer.recording)
            compare(recorder.calls, data.calls)
            const sent = sentVoiceMessages()
            compare(sent.length, data.sent)
            if (data.sent > 0)
                verify(/^kivo-voice-\d+\.m4a$/.test(Format.fileName(sent[0].body)), sent[0].body)
            compare(Fixture.storedMessages().length, data.sent)
            verify(find("attachButton").visible)
        }

        // A clip that holds no sound, or that the recorder could not finish, is not sent, and the notice says why.
        function test_aFailedClipIsNotSentAndSaysWhy_data() {
            return [
                { tag: "no sound", failure: VoiceRecorder.NoSound, notice: L10n.voiceNoSound },
                { tag: "recorder failed", failure: VoiceRecorder.RecorderFailed, notice: L10n.voiceRecordingFailed },
            ]
        }

        function test_aFailedClipIsNotSentAndSaysWhy(data) {
            recorder.failure = data.failure
            holdToRecord()
            mouseRelease(button(), 20, 20)
            verify(!composer.recording)
            compare(recorder.calls, ["start", "stop"])
            compare(Fixture.storedMessages().length, 0)
            compare(notices.count, 1)
            compare(notices.signalArguments[0][0], data.notice)
            verify(data.notice !== "")
            verify(find("attachButton").visible)
        }

        function test_cancelArmedLook() {
            holdToRecord()
            compare(find("sendOrMicIcon").name, "mic")
            mouseMove(button(), 20 - 100, 20)
            verify(composer.cancelArmed)
            verify(find("releaseToCancel").visible)
            compare(find("releaseToCancel").text, L10n.releaseToCancel)
            verify(!find("recordingLive").visible)
            compare(find("sendOrMicIcon").name, "delete")
            compare(find("sendOrMicDisc").gradient, null)
            compare(find("sendOrMicDisc").color, Theme.danger)

            mouseMove(button(), 20 - 50, 20)
            verify(!composer.cancelArmed)
            verify(!find("releaseToCancel").visible)
            verify(find("recordingLive").visible)
            compare(find("sendOrMicIcon").name, "mic")
            mouseRelease(button(), 20 - 50, 20)
        }

        function test_withTextTheButtonSendsAndHoldingDoesNothing() {
            const field = find("mobileComposerField")
            field.text = "Tide tables attached"
            const area = find("micPressArea")
            mousePress(button(), 20, 20)
            tryVerify(() => area.held)
            mouseRelease(button(), 20, 20)
            verify(!composer.recording)
            compare(recorder.calls, [])
            compare(Fixture.storedMessages().length, 0)

            mouseClick(button())
            const stored = Fixture.storedMessages()
            compare(stored.length, 1)
            compare(stored[0].body, "Tide tables attached")
            compare(field.text, "")
        }

        function test_refusedMicrophoneReturnsToIdle() {
            recorder.allowed = false
            mousePress(button(), 20, 20)
            tryVerify(() => notices.count === 1)
            compare(notices.signalArguments[0][0], L10n.micPermissionNeeded)
            verify(!composer.recording)
            mouseRelease(button(), 20, 20)
            compare(recorder.calls, ["start"])
            compare(Fixture.storedMessages().length, 0)
        }

        function test_levelsKeepTheNewest64() {
            holdToRecord()
            const waveform = find("recordingWaveform")
            // Silence (-60 dB reported as 0) still shows a tick of 6 % of the height; -22.5 dB (0.5) spans half.
            recorder.level(0)
            recorder.level(0.5)
            let bars = waveform.drawnBars()
            compare(bars.length, 2)
            fuzzyCompare(bars[0][2] - bars[0][1], 0.06 * waveform.height, 0.001)
            fuzzyCompare(bars[1][2] - bars[1][1], 0.5 * waveform.height, 0.001)
            compare(bars[1][0], waveform.width - 5)
            compare(bars[0][0], waveform.width - 10)

            for (let i = 2; i < 65; ++i)
                recorder.level(i / 100)
            compare(composer.levels.length, 64)
            compare(composer.levels[0], 0.5)
            compare(composer.levels[63], 0.64)
            bars = waveform.drawnBars()
            compare(bars.length, Math.min(64, Math.floor(waveform.width / 5)))
            mouseRelease(button(), 20, 20)
        }

        function test_waveformDrawsWhatFits() {
            const waveform = createTemporaryObject(waveformComponent, host, { width: 100, height: 28 })
            verify(waveform)
            const levels = []
            for (let i = 0; i < 30; ++i)
                levels.push(i % 2 === 0 ? 1.4 : 0.03)
            waveform.levels = levels
            const bars = waveform.drawnBars()
            compare(bars.length, 20)
            compare(bars[0][0], 0)
            compare(bars[19][0], 95)
            // Out-of-range levels are drawn as the nearest that exists: full height, and the quietest tick.
            fuzzyCompare(bars[18][2] - bars[18][1], 28, 0.001)
            fuzzyCompare(bars[19][2] - bars[19][1], 0.06 * 28, 0.001)
        }
    }

    Component {
        id: pooledSpy
        SignalSpy { signalName: "pooled" }
    }

    Component {
        id: reusedSpy
        SignalSpy { signalName: "reused" }
    }

    TestCase {
        id: bubbleTest
        name: "VoiceBubble"
        when: windowShown

        function find(bubble, name) {
            const item = findChild(bubble, name)
            verify(item, "no item named " + name)
            return item
        }

        function test_labelAndBarFollowThePlayer_data() {
            return [
                { tag: "length not known yet", playing: false, position: 0, duration: 0, label: "Voice", bar: 0 },
                { tag: "before the first playback", playing: false, position: 0, duration: 75000, label: "1:15",
                  bar: 0 },
                { tag: "playing at 12 s", playing: true, position: 12000, duration: 75000, label: "0:12",
                  bar: 110 * 0.16 },
                { tag: "paused at 30 s", playing: false, position: 30000, duration: 75000, label: "0:30",
                  bar: 110 * 0.4 },
            ]
        }

        function test_labelAndBarFollowThePlayer(data) {
            const bubble = createTemporaryObject(bubbleComponent, host, { path: "" })
            bubble.duration = data.duration
            bubble.position = data.position
            bubble.playing = data.playing
            compare(find(bubble, "voiceLabel").text, data.label)
            fuzzyCompare(find(bubble, "voiceProgressBar").width, data.bar, 0.001)
            compare(find(bubble, "voicePlayGlyph").name, data.playing ? "pause" : "play")
        }

        // The length shows before anything plays, read from the clip's own index.
        function test_theLengthShowsBeforeThePlayerExists() {
            const bubble = createTemporaryObject(bubbleComponent, host, { path: host.toneClip })
            tryVerify(() => bubble.duration > 0, 10000)
            verify(Math.abs(bubble.duration - 5888) < 50, bubble.duration)
            compare(bubble.player, null)
            compare(find(bubble, "voiceLabel").text, Format.formatClipDuration(bubble.duration))
            verify(!bubble.unplayable)
        }

        // A clip that plays stops when its bubble scrolls out of the thread and is set aside for reuse, and the
        // bubble that comes back holds no player.
        function test_aPlayingClipStopsWhenItsBubbleIsRecycled() {
            const thread = createTemporaryObject(recyclingThread, host)
            verify(thread)
            tryVerify(() => findChild(thread, "voiceMessageBubble") !== null)
            const bubble = findChild(thread, "voiceMessageBubble")
            tryVerify(() => bubble.duration > 0, 10000)
            mouseClick(find(bubble, "voicePlayButton"))
            tryVerify(() => bubble.playing || bubble.unplayable, 10000)
            verify(!bubble.unplayable, "the clip does not play here")

            const delegate = bubble.listDelegate
            verify(delegate)
            const pooled = createTemporaryObject(pooledSpy, bubbleTest, { target: delegate.ListView })
            thread.positionViewAtEnd()
            tryVerify(() => pooled.count === 1)
            verify(!bubble.playing)
            compare(bubble.player, null)

            const reused = createTemporaryObject(reusedSpy, bubbleTest, { target: delegate.ListView })
            thread.positionViewAtBeginning()
            tryVerify(() => reused.count === 1)
            compare(findChild(thread, "voiceMessageBubble"), bubble)
            verify(!bubble.playing)
            compare(bubble.position, 0)
            compare(find(bubble, "voiceLabel").text, Format.formatClipDuration(bubble.duration))
        }

        function test_aClipThatCannotBePlayedKeepsTheIdleLook_data() {
            return [
                { tag: "missing", content: null },
                { tag: "not a clip", content: "this is not an MPEG-4 file" },
            ]
        }

        function test_aClipThatCannotBePlayedKeepsTheIdleLook(data) {
            const path = data.content === null ? Fixture.folder + "/gone/kivo-voice-1.m4a"
                                               : Fixture.writeFile("Kivo/Voice/kivo-voice-2.m4a", data.content)
            const bubble = createTemporaryObject(bubbleComponent, host, { path: path })
            tryVerify(() => bubble.unplayable, 10000)
            mouseClick(find(bubble, "voicePlayButton"))
            verify(!bubble.playing)
            compare(find(bubble, "voiceLabel").text, "Voice")
            compare(find(bubble, "voiceProgressBar").width, 0)
            compare(find(bubble, "voicePlayGlyph").name, "play")
        }
    }
}
