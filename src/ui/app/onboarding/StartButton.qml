import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// The welcome's call to action: a full-width pill in the brand gradient, its label followed by a forward arrow.
AbstractButton {
    id: control

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: 46
    font.family: Theme.fontFamily
    font.pixelSize: 15
    font.weight: Font.DemiBold

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.brandStart }
            GradientStop { position: 1; color: Theme.brandEnd }
        }
        opacity: control.down ? 0.85 : control.hovered ? 0.95 : 1
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            KitLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: Theme.onAccent
            }

            GuideIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow"
                size: 18
                color: Theme.onAccent
            }
        }
    }
}
