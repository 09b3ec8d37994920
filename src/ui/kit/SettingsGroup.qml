import QtQuick
import QtQuick.Layouts
import Kivo.Kit

// A titled box of settings rows. Rows are laid out in a column; give them Layout.fillWidth to span the box.
Item {
    id: root

    property string title: ""
    default property alias rows: rowColumn.data

    implicitWidth: Math.max(heading.implicitWidth + 4, rowColumn.implicitWidth + 32)
    implicitHeight: heading.implicitHeight + 8 + box.height
    Layout.fillWidth: true

    SectionLabel {
        id: heading
        x: 4
        text: root.title
    }

    Rectangle {
        id: box
        y: heading.height + 8
        width: parent.width
        height: rowColumn.implicitHeight + 32
        radius: 10
        color: Theme.fieldFill
        border.width: 1
        border.color: Theme.divider

        ColumnLayout {
            id: rowColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12
        }
    }
}
