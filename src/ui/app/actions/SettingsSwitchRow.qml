import QtQuick
import QtQuick.Layouts
import Kivo.Kit

// A settings row: what the switch does, a line on what it means, and the switch itself at the end. A disabled row
// keeps its texts readable so that its explanation can say why it cannot be used.
RowLayout {
    id: row

    property string title
    property string description
    property bool checked
    property string switchName
    signal toggled(bool on)

    Layout.fillWidth: true
    spacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        KitLabel {
            Layout.fillWidth: true
            text: row.title
            color: row.enabled ? Theme.textPrimary : Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        KitLabel {
            Layout.fillWidth: true
            text: row.description
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
    }
    SettingsSwitch {
        objectName: row.switchName
        checked: row.checked
        onToggled: row.toggled(checked)
    }
}
