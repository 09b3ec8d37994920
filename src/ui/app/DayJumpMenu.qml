pragma ComponentBehavior: Bound
import QtQuick
import QtQml
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// The days of the selected channel's thread, near the window's top right corner; picking one reports its key.
// Shared by the desktop header and the compact top bar, so both jump the same way.
Menu {
    id: root
    objectName: "dayMenu"

    property var entries: []

    signal jumpToDay(string key)

    // Opens over the window of `host` (the item it was declared in); false when the thread has no days.
    function popUpDays() {
        const days = Chat.thread.dayEntries()
        if (days.length === 0)
            return false
        entries = days
        const host = parent as Item
        const w = host.Window.window
        x = host.mapFromItem(null, w.width - 24 - width, 0).x
        y = host.mapFromItem(null, 0, 80).y
        open()
        return true
    }

    width: 180
    padding: 6
    background: Rectangle {
        color: Theme.surface
        radius: 10
        border.color: Theme.hairline
    }

    Instantiator {
        model: root.entries
        // Each row reports its day from here, where the menu is in scope: the rows themselves are made by the
        // instantiator and see only their own entry.
        onObjectAdded: (index, object) => {
            const row = object as MenuItem
            const key = root.entries[index].key
            row.triggered.connect(() => root.jumpToDay(key))
            root.insertItem(index, row)
        }
        onObjectRemoved: (index, object) => root.removeItem(object as MenuItem)
        delegate: MenuItem {
            id: dayRow
            required property var modelData
            objectName: "day_" + modelData.key
            height: 48
            text: modelData.label
            contentItem: KitLabel {
                text: dayRow.text
                verticalAlignment: Text.AlignVCenter
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            background: Rectangle {
                radius: 6
                color: dayRow.highlighted ? Theme.withAlpha(Theme.textPrimary, 0.07) : "transparent"
            }
        }
    }
}
