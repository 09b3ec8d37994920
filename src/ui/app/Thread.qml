pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Qt.labs.qmlmodels
import Kivo.App

// The selected channel's messages grouped by day. After a channel switch, a new or deleted message or a change
// of search or filters it stays pinned to its end over the next frames, while thumbnails and cards settle.
ListView {
    id: root
    objectName: "thread"

    property double seenChannel: -2
    property int seenCount: -1
    property int pinFrames: 0

    model: Chat.thread
    leftMargin: 16
    rightMargin: 16
    topMargin: 12
    bottomMargin: 12
    clip: true
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Binding { target: Chat.thread; property: "todayText"; value: L10n.today }
    Binding { target: Chat.thread; property: "yesterdayText"; value: L10n.yesterday }

    // The end of the list including its bottom margin, which positionViewAtEnd() leaves out.
    function endContentY() {
        return Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
    }

    function jumpToEnd() {
        positionViewAtEnd()
        contentY = endContentY()
    }

    function maybeJumpToLatest() {
        if (Chat.selectedChannelId === seenChannel && Chat.messageCount === seenCount)
            return
        seenChannel = Chat.selectedChannelId
        seenCount = Chat.messageCount
        pinFrames = 13
        jumpToEnd()
    }

    // Scrolls so that the day's separator stands near the top; the pin to the end lets go.
    function scrollToDay(key) {
        if (dayScroll.toDay(key))
            pinFrames = 0
    }

    DayScroll {
        id: dayScroll
        list: root
    }

    Connections {
        target: Chat
        function onChanged() { root.maybeJumpToLatest() }
    }

    Connections {
        target: root.Window.window
        enabled: root.pinFrames > 0
        function onAfterAnimating() {
            if (root.pinFrames <= 0)
                return
            root.pinFrames--
            if (root.endContentY() - root.contentY > 4)
                root.jumpToEnd()
        }
    }

    Component.onCompleted: maybeJumpToLatest()

    delegate: DelegateChooser {
        role: "isDay"

        DelegateChoice {
            roleValue: true
            DateSeparator {
                width: root.width - root.leftMargin - root.rightMargin
            }
        }

        DelegateChoice {
            roleValue: false
            MessageBubble {
                width: root.width - root.leftMargin - root.rightMargin
            }
        }
    }
}
