import QtQuick
import Kivo.Kit
import Kivo.App

// Stands in for the nearby list while nothing has answered yet.
Column {
    id: root
    objectName: "searchingHint"

    topPadding: 10
    bottomPadding: 10
    spacing: 6

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        ProgressRing {
            anchors.verticalCenter: parent.verticalCenter
            size: 14
            strokeWidth: 2
            color: Theme.accentText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.searchingLan
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }
    Text {
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        text: L10n.searchingLanDesc
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
}
