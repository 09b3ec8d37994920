import QtQuick
import Kivo.Kit
import Kivo.App
import Kivo.App.Voice

// What stands in for the text field while a clip records: the dot, the time, the live waveform and the hint to
// slide away; once sliding has armed the cancel, only the warning that letting go deletes the clip.
Item {
    id: root
    objectName: "recordingBar"

    property var levels: []
    property real elapsed: 0
    property bool cancelArmed: false

    implicitHeight: 44

    KitLabel {
        objectName: "releaseToCancel"
        anchors.centerIn: parent
        visible: root.cancelArmed
        text: L10n.releaseToCancel
        color: Theme.danger
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    Row {
        id: live
        objectName: "recordingLive"
        visible: !root.cancelArmed
        x: 8
        width: parent.width - 16
        height: parent.height
        spacing: 8

        RecordingDot {
            anchors.verticalCenter: parent.verticalCenter
        }

        KitLabel {
            id: time
            objectName: "recordingTime"
            anchors.verticalCenter: parent.verticalCenter
            text: Format.formatClipDuration(root.elapsed)
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }

        VoiceWaveform {
            objectName: "recordingWaveform"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, live.width - x - slide.width - live.spacing)
            height: 28
            levels: root.levels
            color: Theme.accentText
        }

        Row {
            id: slide
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                // The Chinese text brings its own arrow.
                visible: !L10n.slideToCancel.startsWith("←")
                name: "chevronRight"
                rotation: 180
                size: 12
                color: Theme.textSecondary
            }

            KitLabel {
                objectName: "slideToCancel"
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.slideToCancel
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }
    }
}
