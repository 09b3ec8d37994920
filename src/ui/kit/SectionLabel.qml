import QtQuick
import Kivo.Kit

// A small muted heading above a group. Latin titles are set in spaced capitals; CJK text stays as written,
// a little larger and tighter, since capitals and wide tracking mean nothing there.
Item {
    id: root

    property string text: ""

    readonly property bool cjk: KitText.hasCjk(text)
    readonly property alias shownText: label.text
    readonly property real pixelSize: label.font.pixelSize
    readonly property real letterSpacing: label.font.letterSpacing

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    KitLabel {
        id: label
        text: KitText.sectionLabelText(root.text)
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.weight: Font.DemiBold
        font.pixelSize: root.cjk ? 11 : 10
        font.letterSpacing: root.cjk ? 0.8 : 1.5
        lineHeight: 1.0
    }
}
