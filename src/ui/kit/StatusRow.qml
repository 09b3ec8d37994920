import QtQuick
import QtQuick.Layouts
import Kivo.Kit

// A label at the left and a status badge at the right, one line of a settings group.
Item {
    id: root

    property string label: ""
    property alias badgeText: badge.text
    property alias tone: badge.tone

    Layout.fillWidth: true
    implicitWidth: labelText.implicitWidth + 16 + badge.implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, badge.implicitHeight)

    KitLabel {
        id: labelText
        anchors.left: parent.left
        anchors.right: badge.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 13
        elide: Text.ElideRight
    }

    StatusBadge {
        id: badge
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
    }
}
