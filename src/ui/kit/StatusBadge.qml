import QtQuick
import Kivo.Kit

// A small pill naming a state, tinted by its tone.
Rectangle {
    id: root

    enum Tone { Ok, Warn, Neutral }

    property string text: ""
    property int tone: StatusBadge.Neutral

    readonly property color toneColor: tone === StatusBadge.Ok ? Theme.success
                                     : tone === StatusBadge.Warn ? Theme.danger
                                     : Theme.textMuted

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Theme.withAlpha(toneColor, 0.12)
    border.width: 1
    border.color: Theme.withAlpha(toneColor, 0.30)

    KitLabel {
        id: label
        anchors.centerIn: parent
        text: root.text
        color: root.toneColor
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Medium
    }
}
