import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// For networks that drop announcements: asks one address for its device, which then joins the nearby list. Why
// nothing was added shows as a notice (the panel reports it).
Item {
    id: root
    objectName: "addByAddress"

    readonly property alias field: field

    implicitHeight: field.height

    function add() {
        if (field.text.trim() === "")
            return
        Devices.addByAddress(field.text)
    }

    Connections {
        target: Devices
        function onAddByAddressFinished(error) {
            if (error === "")
                field.text = ""
        }
    }

    GlassField {
        id: field
        objectName: "addressField"
        anchors.left: parent.left
        anchors.right: addButton.left
        anchors.rightMargin: 8
        leadingIcon: "link"
        placeholderText: L10n.addByAddressHint
        onSubmitted: root.add()
    }
    GhostButton {
        id: addButton
        objectName: "addAddressButton"
        anchors.right: parent.right
        anchors.verticalCenter: field.verticalCenter
        implicitHeight: 38
        leftPadding: 16
        rightPadding: 16
        action: Action {
            text: L10n.addByAddress
            onTriggered: root.add()
        }
    }
}
