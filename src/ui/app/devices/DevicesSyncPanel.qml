pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App
import Kivo.App.Onboarding

// The one screen of the LAN: this device and its recognition name, where to get Kivo for a computer, the devices
// nearby (send a file, pair) and the paired devices (online state, sync, rename, unpair). Opening it searches
// the network at once. Outcomes of work on the network show as notices while the panel is open.
PopupFrame {
    id: root
    objectName: "devicesSyncPanel"

    // The notice of our pair request while its answer is awaited.
    property string waitingNotice: ""

    readonly property Item windowItem: parent
    readonly property bool wide: windowItem !== null && windowItem.width >= 600
    readonly property alias content: content

    width: !windowItem ? 760 : wide ? Math.min(760, windowItem.width - 2 * 80) : windowItem.width - 36
    height: !windowItem ? 600 : wide ? Math.min(600, windowItem.height - 2 * 52)
                                     : Math.min(windowItem.height * 0.68, windowItem.height - 2 * 64)

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.97; to: 1; duration: 200; easing.type: Easing.OutCubic }
        }
    }

    // The panel lists a paired device: for the first-run guide, pairing is done (just now or long ago).
    readonly property bool listsPaired: opened && Devices.paired.count > 0

    onOpened: {
        Onboarding.devicesSheetOpened()
        Devices.refresh()
    }
    onListsPairedChanged: {
        if (listsPaired)
            pairedShown.restart()
    }

    // Runs once the frame that lists the device is done.
    Timer {
        id: pairedShown
        interval: 0
        onTriggered: {
            if (root.listsPaired)
                Onboarding.devicePaired()
        }
    }

    function scrollToEnd() {
        scroller.contentY = Math.max(0, scroller.contentHeight - scroller.height)
    }

    function showRename(deviceId, name) {
        const dialog = renameDialog.createObject(windowItem, { deviceId: deviceId, currentName: name })
            as RenameDeviceDialog
        dialog.open()
        return dialog
    }

    Component {
        id: renameDialog
        RenameDeviceDialog {}
    }

    Connections {
        target: Devices
        function onFileSendFinished(fileName, deviceAlias, error) {
            Notices.show(error === "" ? L10n.sentFileTo(fileName, deviceAlias) : L10n.sendFileFailed(error), 3000)
        }
        function onPairRequestFinished(deviceAlias, verificationCode, error) {
            if (error !== "") {
                Notices.show(L10n.pairRequestFailed(error), 4000)
                return
            }
            root.waitingNotice = L10n.pairRequestSent(deviceAlias) + " " + L10n.pairVerificationLine(verificationCode)
            Notices.show(root.waitingNotice, 8000)
        }
        // Once the row says paired, "waiting for them to confirm" is no longer true.
        function onPairingConfirmed(deviceAlias) {
            Notices.withdraw(root.waitingNotice)
            root.waitingNotice = ""
        }
        function onAddByAddressFinished(error) {
            if (error !== "")
                Notices.show(L10n.addByAddressFailed(error), 4000)
        }
    }

    contentItem: Item {
        Item {
            id: header
            width: parent.width
            height: 56

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.devicesSync
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }

            PanelButton {
                objectName: "closeDevicesPanel"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                toolTipText: L10n.close
                onClicked: root.close()
            }
        }

        Rectangle {
            id: divider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }

        Flickable {
            id: scroller
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 2 * 18
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: content
                objectName: "devicesPanelContent"
                x: 22
                y: 18
                width: scroller.width - 2 * 22
                spacing: 14

                ThisDeviceCard {
                    width: parent.width
                }

                DesktopDownloadSection {
                    width: parent.width
                }

                // The first-run guide's hint at its pairing step.
                Item {
                    objectName: "onboardingHintSlot"
                    width: parent.width
                    height: pairHint.implicitHeight
                    visible: Onboarding.step === "pairInSheet"

                    OnboardingHintBanner {
                        id: pairHint
                        width: parent.width
                        text: L10n.onbPairHint
                    }
                }

                NearbyHeader {
                    width: parent.width
                }

                Column {
                    objectName: "nearbyList"
                    width: parent.width
                    spacing: 8

                    Repeater {
                        model: Devices.nearby
                        delegate: NearbyTile {
                            width: content.width
                        }
                    }
                }

                SearchingHint {
                    width: parent.width
                    visible: Devices.nearby.count === 0
                }

                AddByAddressField {
                    width: parent.width
                }

                SectionLabel {
                    text: L10n.pairedDevices
                }

                Column {
                    objectName: "pairedList"
                    width: parent.width
                    spacing: 8

                    Repeater {
                        model: Devices.paired
                        delegate: PairedTile {
                            width: content.width
                            onRenameRequested: root.showRename(deviceId, name)
                        }
                    }
                }

                Text {
                    objectName: "noPairedDevices"
                    width: parent.width
                    visible: Devices.paired.count === 0
                    text: L10n.noPairedDevices2
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
            }
        }
    }
}
