import QtQuick
import Kivo.Kit
import Kivo.App

// Says that a nearby device is paired already: a green check and the word.
Rectangle {
    id: root

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 30
    radius: height / 2
    color: Theme.withAlpha(Theme.success, 0.12)
    border.color: Theme.withAlpha(Theme.success, 0.30)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5

        PanelIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "check"
            size: 14
            color: Theme.success
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.paired
            color: Theme.success
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }
}
