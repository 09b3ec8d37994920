import QtQuick
import Kivo.Kit

// The guide's hint inside another screen (the devices panel, the channel dialog): a light bulb and one line of
// advice on an accent-tinted panel.
Rectangle {
    id: root
    objectName: "onboardingHintBanner"

    property string text: ""

    implicitHeight: row.implicitHeight + 2 * 10
    radius: 12
    color: Theme.over(Theme.withAlpha(Theme.accent, 0.16), "#121017")
    border.width: 1
    border.color: Theme.withAlpha(Theme.accent, 0.28)

    Row {
        id: row
        x: 12
        y: 10
        width: root.width - 2 * 12
        spacing: 10

        GuideIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "bulb"
            size: 18
            color: Theme.accent
        }

        KitLabel {
            objectName: "onboardingHintText"
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 18 - row.spacing
            text: root.text
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 13
            lineHeight: 1.3
        }
    }
}
