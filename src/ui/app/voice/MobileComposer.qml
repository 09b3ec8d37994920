pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Qt5Compat.GraphicalEffects
import Kivo.Kit
import Kivo.App
import Kivo.App.Voice

// The compact layout's input bar: text, files waiting to be sent, and voice clips recorded by holding the round
// button. Texts and files go out through the Chat scope as from the desktop composer; a finished clip goes out
// as one more picked file.
Item {
    id: root
    objectName: "mobileComposer"

    property alias pendingFiles: draft.pendingFiles
    readonly property bool hasText: field.text.trim() !== ""
    readonly property bool canSend: hasText || pendingFiles.length > 0
    readonly property alias text: field.text

    // The clip recorder: made on first use unless a test hands in its own with the same signals and functions.
    property var recorder: null

    property bool recording: false
    property bool cancelArmed: false
    // The recent input levels (0..1), oldest first.
    property var levels: []
    property real elapsed: 0
    property real startedAt: 0
    // Whether the recorder's next stopped() answers this composer's stop, so its clip is to be sent.
    property bool awaitingClip: false

    readonly property int levelHistory: 64
    readonly property real cancelDistance: 90

    ComposerDraft {
        id: draft
    }

    implicitHeight: box.height + 8

    Component {
        id: ownRecorder
        VoiceRecorder {}
    }

    Connections {
        target: root.recorder
        ignoreUnknownSignals: true

        function onStarted(ok) {
            if (ok || !root.recording)
                return
            ticker.stop()
            root.recording = false
            root.cancelArmed = false
            root.startedAt = 0
            Notices.show(L10n.micPermissionNeeded, 2000)
        }
        function onLevel(value) {
            if (!root.recording)
                return
            const next = root.levels.concat([value])
            if (next.length > root.levelHistory)
                next.shift()
            root.levels = next
        }
        function onStopped(path) {
            if (!root.awaitingClip)
                return
            root.awaitingClip = false
            if (path !== "")
                Chat.sendFiles([path], false)
        }
        // A clip held long enough to keep that holds no usable sound is not sent; the notice says so, and the bar
        // gives way at once even while the button is still held.
        function onFailed(why) {
            ticker.stop()
            root.recording = false
            root.cancelArmed = false
            root.startedAt = 0
            root.awaitingClip = false
            Notices.show(why === VoiceRecorder.NoSound ? L10n.voiceNoSound : L10n.voiceRecordingFailed, 4000)
        }
    }

    Timer {
        id: ticker
        interval: 200
        repeat: true
        onTriggered: {
            if (root.startedAt > 0)
                root.elapsed = Date.now() - root.startedAt
        }
    }

    function send() {
        const hadText = hasText
        if (!draft.send(field.text, false))
            return
        if (hadText)
            field.text = ""
    }

    function pickFiles() {
        picker.open()
    }

    // The picker's result: existing files are appended in the picker's order.
    function addPickedFiles(paths) {
        draft.addPickedFiles(paths)
    }

    function removePendingAt(index) {
        draft.removePendingAt(index)
    }

    function hintHold() {
        Notices.show(L10n.holdToRecord, 1000)
    }

    function startRecording() {
        if (!recorder)
            recorder = ownRecorder.createObject(root)
        recording = true
        cancelArmed = false
        levels = []
        elapsed = 0
        startedAt = Date.now()
        ticker.start()
        recorder.start()
    }

    function onRecordDrag(dx) {
        const armed = dx < -cancelDistance
        if (armed !== cancelArmed)
            cancelArmed = armed
    }

    function finishRecording() {
        ticker.stop()
        const cancel = cancelArmed
        recording = false
        cancelArmed = false
        startedAt = 0
        if (!recorder)
            return
        if (cancel) {
            awaitingClip = false
            recorder.cancel()
        } else {
            awaitingClip = true
            recorder.stop()
        }
    }

    FileDialog {
        id: picker
        fileMode: FileDialog.OpenFiles
        currentFolder: Desktop.documentsFolderUrl()
        onAccepted: {
            try {
                root.addPickedFiles(Desktop.pathsFromUrls(selectedFiles))
            } catch (error) {
                Notices.show(L10n.fileAddError(String(error)), 4000)
            }
        }
    }

    RectangularGlow {
        anchors.fill: box
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        glowRadius: 12
        spread: 0
        cornerRadius: box.radius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.3)
    }

    Rectangle {
        id: box
        objectName: "mobileComposerBox"
        width: parent.width
        height: column.height + 8
        radius: 12
        color: Theme.incomingBubble
        border.color: Theme.hairline

        Column {
            id: column
            x: 4
            y: 4
            width: parent.width - 8
            spacing: 4

            ListView {
                id: strip
                objectName: "pendingStrip"
                visible: root.pendingFiles.length > 0
                width: parent.width
                height: visible ? 30 : 0
                orientation: ListView.Horizontal
                spacing: 6
                clip: true
                model: root.pendingFiles

                delegate: Rectangle {
                    id: chip
                    required property int index
                    required property string modelData
                    objectName: "pendingChip_" + index
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    height: 26
                    width: chipRow.width + 16
                    radius: 13
                    color: Theme.withAlpha(Theme.accent, 0.12)

                    Row {
                        id: chipRow
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4

                        KitLabel {
                            objectName: "chipName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, 160)
                            text: Format.fileName(chip.modelData)
                            elide: Text.ElideMiddle
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                        }
                        RoundIconButton {
                            objectName: "removeChip"
                            anchors.verticalCenter: parent.verticalCenter
                            padding: 2
                            iconName: "close"
                            onClicked: root.removePendingAt(chip.index)
                        }
                    }
                }
            }

            Item {
                id: row
                width: parent.width
                height: Math.max(44, fieldScroll.height)

                MobileComposerIconBtn {
                    id: attach
                    objectName: "attachButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !root.recording
                    width: visible ? 44 : 0
                    iconName: "plus"
                    toolTipText: L10n.attachFiles
                    onClicked: root.pickFiles()
                }

                ScrollView {
                    id: fieldScroll
                    visible: !root.recording
                    anchors.left: attach.right
                    anchors.leftMargin: 4
                    anchors.right: micButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    // One to four lines; longer texts scroll inside the field.
                    height: Math.min(field.implicitHeight, field.topPadding + field.bottomPadding
                                     + 4 * fontMetrics.lineSpacing)

                    TextArea {
                        id: field
                        objectName: "mobileComposerField"
                        placeholderText: L10n.messageHint
                        placeholderTextColor: Theme.textMuted
                        color: Theme.textPrimary
                        selectionColor: Theme.withAlpha(Theme.accent, 0.45)
                        wrapMode: TextArea.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        topPadding: 10
                        bottomPadding: 10
                        background: null
                        EnterKey.type: Qt.EnterKeySend

                        function submit(event) {
                            if (event.modifiers & Qt.ShiftModifier) {
                                event.accepted = false
                                return
                            }
                            if (root.canSend)
                                root.send()
                        }
                        Keys.onReturnPressed: event => submit(event)
                        Keys.onEnterPressed: event => submit(event)
                    }
                }

                FontMetrics {
                    id: fontMetrics
                    font: field.font
                }

                RecordingBar {
                    visible: root.recording
                    anchors.left: parent.left
                    anchors.right: micButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    levels: root.levels
                    elapsed: root.elapsed
                    cancelArmed: root.cancelArmed
                }

                SendOrMicButton {
                    id: micButton
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    canSend: root.canSend
                    recording: root.recording
                    cancelArmed: root.cancelArmed
                    onSendRequested: root.send()
                    onHoldHintRequested: root.hintHold()
                    onRecordStarted: root.startRecording()
                    onRecordDragged: dx => root.onRecordDrag(dx)
                    onRecordFinished: root.finishRecording()
                }
            }
        }
    }
}
