import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// The download of a newer release, from connecting to a verified installer waiting for the next start. It only
// shows what it is given: whoever opens it keeps the phase and the byte counts up to date and restarts the
// download on `retry`. Closing it with "Later" leaves the download running.
PopupFrame {
    id: root
    objectName: "updateDownloadDialog"

    property string version: ""
    property string notes: ""
    // A release the user must install: there is no putting it off.
    property bool forceUpdate: false

    // "connecting", "downloading", "verifying", "ready" or "failed".
    property string phase: "connecting"
    property real received: 0
    // -1 while the server has not said how large the installer is.
    property real total: -1
    property string errorText: ""

    // true after Continue, false after Later; undefined while open.
    property var result: undefined

    readonly property bool inProgress: phase === "connecting" || phase === "downloading" || phase === "verifying"
    readonly property real progress: phase === "ready" ? 1 : total > 0 ? Math.min(1, Math.max(0, received / total)) : 0
    readonly property string progressText: phase === "connecting" ? ""
                                         : formatBytes(received) + (total >= 0 ? " / " + formatBytes(total) : "")

    signal retry()

    width: Math.min(400, parent ? parent.width - 48 : 400)
    padding: 22
    closePolicy: Popup.NoAutoClose

    // 1536 → "1.5 KB": binary units up to GB, one decimal only below 100 and only when not whole.
    function formatBytes(count) {
        const units = ["B", "KB", "MB", "GB"]
        let value = count
        let divisions = 0
        while (value >= 1024 && divisions < 3) {
            value /= 1024
            ++divisions
        }
        const shown = value < 100 && value !== Math.floor(value) ? value.toFixed(1) : String(Math.round(value))
        return shown + " " + units[divisions]
    }

    function finish(choice) {
        result = choice
        close()
    }

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Item {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24

                KitIcon {
                    objectName: "updateDialogIcon"
                    anchors.centerIn: parent
                    visible: root.phase !== "ready"
                    name: root.phase === "failed" ? "error" : "update"
                    size: 22
                    color: root.phase === "failed" ? Theme.danger : Theme.accent
                }

                // The kit has no check-in-a-circle: a ring around its check.
                Rectangle {
                    anchors.centerIn: parent
                    visible: root.phase === "ready"
                    width: 20
                    height: 20
                    radius: 10
                    color: "transparent"
                    border.width: 1.8
                    border.color: Theme.success

                    KitIcon {
                        anchors.centerIn: parent
                        name: "check"
                        size: 14
                        color: Theme.success
                    }
                }
            }

            KitLabel {
                objectName: "updateDialogTitle"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: root.phase === "ready" ? L10n.updateReadyTitle
                    : root.phase === "failed" ? L10n.updateFailedTitle
                    : L10n.updateDownloadingTitle
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
        }

        KitLabel {
            objectName: "updateDialogVersion"
            Layout.fillWidth: true
            text: L10n.updateNewVersion(root.version)
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        Rectangle {
            objectName: "updateDialogNotes"
            Layout.fillWidth: true
            visible: root.notes.trim() !== ""
            implicitHeight: Math.min(notesText.implicitHeight + 20, 160)
            radius: 8
            color: Theme.withAlpha(Theme.textPrimary, 0.04)
            border.width: 1
            border.color: Theme.hairline
            clip: true

            KitLabel {
                id: notesText
                x: 10
                y: 10
                width: parent.width - 20
                text: root.notes.trim()
                wrapMode: Text.Wrap
                lineHeight: 1.2
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }

        ColumnLayout {
            objectName: "updateDialogProgress"
            Layout.fillWidth: true
            visible: root.inProgress
            spacing: 8

            KitLabel {
                objectName: "updateDialogProgressLine"
                Layout.fillWidth: true
                // The body is on disk and the checksum runs: no bytes move for a while, and this says why.
                text: root.phase === "verifying" ? L10n.updateVerifying : L10n.updateDownloadingDesc
                wrapMode: Text.Wrap
                lineHeight: 1.25
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }

            Rectangle {
                id: track
                objectName: "updateDialogBar"
                Layout.fillWidth: true
                implicitHeight: 8
                radius: 4
                color: Theme.withAlpha(Theme.textPrimary, 0.08)
                clip: true

                readonly property bool indeterminate: root.phase === "connecting"

                Rectangle {
                    objectName: "updateDialogBarFill"
                    visible: !track.indeterminate
                    width: track.width * root.progress
                    height: parent.height
                    radius: 4
                    color: Theme.accent
                }

                // While connecting nothing is known yet: a short piece sweeps along the track.
                Rectangle {
                    id: sweep
                    visible: track.indeterminate
                    width: track.width * 0.3
                    height: parent.height
                    radius: 4
                    color: Theme.accent

                    NumberAnimation on x {
                        running: track.indeterminate && root.visible
                        loops: Animation.Infinite
                        from: -sweep.width
                        to: track.width
                        duration: 1200
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true

                KitLabel {
                    objectName: "updateDialogBytes"
                    Layout.fillWidth: true
                    text: root.progressText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }

                KitLabel {
                    objectName: "updateDialogPercent"
                    text: Math.round(root.progress * 100) + "%"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }

        KitLabel {
            objectName: "updateDialogReady"
            Layout.fillWidth: true
            visible: root.phase === "ready"
            text: L10n.updateInstallNextLaunch
            wrapMode: Text.Wrap
            lineHeight: 1.25
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        KitLabel {
            objectName: "updateDialogError"
            Layout.fillWidth: true
            visible: root.phase === "failed"
            text: root.errorText
            wrapMode: Text.Wrap
            color: Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        TextLink {
            objectName: "updateDialogLaterLink"
            Layout.alignment: Qt.AlignHCenter
            visible: root.inProgress && !root.forceUpdate
            text: L10n.later
            onClicked: root.finish(false)
        }

        PrimaryButton {
            objectName: "updateDialogContinue"
            Layout.fillWidth: true
            visible: root.phase === "ready"
            fullWidth: true
            iconName: "check"
            action: Action {
                text: L10n.continueUsing
                onTriggered: root.finish(true)
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            visible: root.phase === "failed"
            spacing: 10

            GhostButton {
                objectName: "updateDialogLater"
                visible: !root.forceUpdate
                implicitHeight: 38
                action: Action {
                    text: L10n.later
                    onTriggered: root.finish(false)
                }
            }

            PrimaryButton {
                objectName: "updateDialogRetry"
                implicitHeight: 38
                iconName: "sync"
                action: Action {
                    text: L10n.retry
                    onTriggered: root.retry()
                }
            }
        }
    }
}
