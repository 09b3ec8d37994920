import QtQuick
import Kivo.App

// Scrolls a thread list so that a day's separator stands at 5 % of the view from the top, gliding there.
NumberAnimation {
    id: root

    required property ListView list

    property: "contentY"
    target: list
    duration: 350
    easing.type: Easing.InOutQuad

    function toDay(key) {
        const row = Chat.thread.rowOfDay(key)
        if (row < 0)
            return false
        const from = list.contentY
        list.positionViewAtIndex(row, ListView.Beginning)
        const top = list.originY - list.topMargin
        const end = list.originY + list.contentHeight - list.height + list.bottomMargin
        const to = Math.max(top, Math.min(list.contentY - list.height * 0.05, end))
        list.contentY = from
        root.to = to
        restart()
        return true
    }
}
