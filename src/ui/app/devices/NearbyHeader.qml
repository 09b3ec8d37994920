import QtQuick
import Kivo.Kit
import Kivo.App

// The heading of the nearby devices, with the pulse that says the search goes on and a button to search again.
Item {
    id: root

    implicitHeight: refresh.height

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        SectionLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.nearby
        }
        Pulse {
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    PanelButton {
        id: refresh
        objectName: "searchAgain"
        anchors.right: parent.right
        iconName: "refresh"
        toolTipText: L10n.searchAgain
        onClicked: Devices.refresh()
    }
}
