import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Kivo.Kit
import Kivo.App

// Stands in for the main screen while the maker's server says this version may no longer be used: the only ways
// on are updating, the homepage, or quitting.
StatusScaffold {
    id: root
    objectName: "updateRequired"

    // What the version check found; empty when it named no version.
    property string latestVersion: Auth.latestVersion
    // Between "Update now" and the release check's answer, so that a second press asks nothing twice.
    property bool checkingUpdate: false
    property UpdateDownloadDialog downloadDialog: null

    Component {
        id: downloadDialogComponent
        UpdateDownloadDialog {}
    }

    Connections {
        target: Auth
        enabled: root.checkingUpdate
        function onUpdateOffer(offer) {
            root.checkingUpdate = false
            // Without an installer to download, the browser takes over as it always has.
            if (offer.downloadUrl)
                root.showUpdateDownloadDialog(offer)
            else
                Auth.updateNow()
        }
    }

    // Opens the dialog on the download Auth runs for `offer`; it follows that download until it closes.
    function showUpdateDownloadDialog(offer) {
        if (downloadDialog || !root.Window.window)
            return null
        const shown = downloadDialogComponent.createObject(root.Window.window.contentItem, {
            version: offer.version,
            notes: offer.notes,
            forceUpdate: offer.forceUpdate,
        })
        shown.phase = Qt.binding(() => Auth.updatePhase === "" ? "connecting" : Auth.updatePhase)
        shown.received = Qt.binding(() => Auth.updateReceived)
        shown.total = Qt.binding(() => Auth.updateTotal)
        shown.errorText = Qt.binding(() => Auth.updateError)
        shown.retry.connect(() => Auth.startDownload())
        shown.closed.connect(() => {
            if (root.downloadDialog === shown)
                root.downloadDialog = null
        })
        downloadDialog = shown
        shown.open()
        Auth.startDownload()
        return shown
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 64
        height: 64
        radius: 32
        color: Theme.withAlpha(Theme.danger, 0.12)
        border.width: 1
        border.color: Theme.withAlpha(Theme.danger, 0.3)

        KitIcon {
            anchors.centerIn: parent
            name: "update"
            size: 32
            color: Theme.danger
        }
    }

    Item {
        width: 1
        height: 4
    }

    KitLabel {
        objectName: "updateRequiredTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: L10n.updateRequiredTitle
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pointSize: 17
        font.bold: true
    }

    KitLabel {
        objectName: "updateRequiredBody"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        lineHeight: 1.25
        text: L10n.updateExpiredBody
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }

    KitLabel {
        objectName: "latestVersion"
        width: parent.width
        visible: root.latestVersion !== ""
        horizontalAlignment: Text.AlignHCenter
        text: L10n.updateLatestVersion(root.latestVersion)
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }

    Item {
        width: 1
        height: 8
    }

    PrimaryButton {
        objectName: "updateNow"
        width: parent.width
        fullWidth: true
        iconName: "update"
        busy: root.checkingUpdate
        action: Action {
            text: L10n.updateNow
            onTriggered: {
                root.checkingUpdate = true
                Auth.checkForUpdate()
            }
        }
    }

    TextLink {
        objectName: "openHomepage"
        anchors.horizontalCenter: parent.horizontalCenter
        text: L10n.openKivoHomepage
        onClicked: Auth.openHomepage()
    }

    TextLink {
        objectName: "quitApp"
        anchors.horizontalCenter: parent.horizontalCenter
        text: L10n.quit
        // Quits also when the tray would otherwise keep Kivo running after its window closes.
        onClicked: Qt.quit()
    }
}
