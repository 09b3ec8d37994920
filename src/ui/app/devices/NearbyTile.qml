import QtQuick
import QtQuick.Dialogs
import Kivo.Kit
import Kivo.App

// One device discovery found: what kind it is, its name and address, a button to send it a file and either the
// Pair button or, once paired, a chip that says so. A device that has to pair again gets the button back.
Rectangle {
    id: root
    objectName: "nearby_" + fingerprint

    required property string fingerprint
    required property string alias
    required property string deviceType
    required property string displayName
    required property string addressLine
    required property bool paired

    readonly property var typeIcons: ({ mobile: "phone", desktop: "desktop", web: "globe", server: "server",
                                        headless: "terminal" })
    property bool asking: false

    implicitHeight: 62
    radius: 10
    color: Theme.withAlpha(Theme.textPrimary, 0.04)
    border.color: Theme.hairline

    // Sends a file the user picked; the panel reports how it went.
    function sendTo(path) {
        if (path === "")
            return
        const fileName = path.split(/[\\/]/).pop()
        Notices.show(L10n.sendingFileTo(fileName, alias), 30000)
        Devices.sendFile(fingerprint, path)
    }

    function pair() {
        asking = true
        Devices.requestPair(fingerprint)
    }

    Connections {
        target: Devices
        function onPairRequestFinished() {
            root.asking = false
        }
    }

    // Made when asked for, so that a long list of devices does not keep a file dialog per row.
    Component {
        id: pickerComponent
        FileDialog {
            title: L10n.sendAFile
            fileMode: FileDialog.OpenFile
            currentFolder: Desktop.documentsFolderUrl()
        }
    }

    function pickFile() {
        const picker = pickerComponent.createObject(root) as FileDialog
        picker.accepted.connect(() => {
            root.sendTo(Desktop.pathFromUrl(picker.selectedFile))
            picker.destroy()
        })
        picker.rejected.connect(() => picker.destroy())
        picker.open()
    }

    Rectangle {
        id: iconBadge
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 18
        color: Theme.withAlpha(Theme.accent, 0.14)

        PanelIcon {
            objectName: "deviceTypeIcon"
            anchors.centerIn: parent
            name: root.typeIcons[root.deviceType] ?? "devices"
            size: 18
            color: Theme.accentText
        }
    }

    Column {
        anchors.left: iconBadge.right
        anchors.leftMargin: 12
        anchors.right: actions.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        KitLabel {
            objectName: "nearbyName"
            width: parent.width
            text: root.displayName
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        KitLabel {
            objectName: "nearbyAddress"
            width: parent.width
            text: root.addressLine
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        PanelButton {
            objectName: "sendFile"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "sendFile"
            toolTipText: L10n.sendAFile
            onClicked: root.pickFile()
        }
        // As wide as the wider of the two, so that the send buttons of all rows line up.
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(chip.implicitWidth, pairButton.implicitWidth)
            height: Math.max(chip.implicitHeight, pairButton.implicitHeight)

            PairedChip {
                id: chip
                objectName: "pairedChip"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: root.paired
            }
            PairButton {
                id: pairButton
                objectName: "pairButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !root.paired
                enabled: !root.asking
                onClicked: root.pair()
            }
        }
    }
}
