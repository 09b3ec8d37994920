import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Kivo.Kit

// A labelled single-line text field on a frosted box. The label and the border take the accent while the
// field has the focus.
FocusScope {
    id: root

    property string label: ""
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias inputMethodHints: input.inputMethodHints
    property alias echoMode: input.echoMode
    property alias validator: input.validator
    // The key shown for Enter on virtual keyboards (Qt.EnterKeyDone, Qt.EnterKeyNext, ...).
    property int enterKeyType: Qt.EnterKeyDefault
    // Name of a KitIcon shape or a glyph, shown before the text.
    property string leadingIcon: ""
    readonly property bool focused: input.activeFocus
    readonly property bool labelled: label !== ""
    readonly property alias input: input

    // Enter was pressed in the field.
    signal submitted(string text)

    implicitWidth: 280
    // A field without a label keeps no room for one.
    implicitHeight: (root.labelled ? labelText.implicitHeight + 6 : 0) + box.implicitHeight
    activeFocusOnTab: true
    opacity: enabled ? 1 : 0.55

    KitLabel {
        id: labelText
        visible: root.labelled
        text: root.label
        color: root.focused ? Theme.accentText : Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Medium
        Behavior on color { ColorAnimation { duration: 160 } }
    }

    RectangularGlow {
        anchors.fill: box
        anchors.margins: 2
        glowRadius: 6
        spread: 0
        cornerRadius: box.radius + glowRadius
        color: Theme.withAlpha(Theme.accent, 0.16)
        opacity: root.focused ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 160 } }
    }

    Rectangle {
        id: box
        objectName: "fieldBox"
        y: root.labelled ? labelText.height + 6 : 0
        width: parent.width
        implicitHeight: input.implicitHeight
        radius: 8
        color: Theme.fieldFill
        border.width: root.focused ? 1.5 : 1
        border.color: root.focused ? Theme.accent : Theme.hairline
        Behavior on border.color { ColorAnimation { duration: 160 } }
        Behavior on border.width { NumberAnimation { duration: 160 } }

        KitIcon {
            id: icon
            visible: root.leadingIcon !== ""
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: root.leadingIcon
            size: 17
            color: root.focused ? Theme.accentText : Theme.textMuted
            Behavior on color { ColorAnimation { duration: 160 } }
        }

        TextField {
            id: input
            x: icon.visible ? icon.x + icon.width : 0
            width: parent.width - x
            focus: true
            padding: 12
            leftPadding: icon.visible ? 8 : 12
            color: Theme.textPrimary
            placeholderTextColor: Theme.textMuted
            selectionColor: Theme.withAlpha(Theme.accent, 0.45)
            selectedTextColor: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
            background: null
            EnterKey.type: root.enterKeyType
            onAccepted: root.submitted(text)
        }
    }
}
