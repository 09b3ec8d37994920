pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Qt.labs.qmlmodels
import Kivo.App

// The selected channel's messages grouped by day, for the compact layout. Unlike the desktop thread it leaves
// its scroll position where the user put it when messages change.
ListView {
    id: root
    objectName: "compactThread"

    model: Chat.thread
    leftMargin: 18
    rightMargin: 18
    topMargin: 8
    bottomMargin: 20
    spacing: 4
    clip: true
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Binding { target: Chat.thread; property: "todayText"; value: L10n.today }
    Binding { target: Chat.thread; property: "yesterdayText"; value: L10n.yesterday }

    function scrollToDay(key) {
        dayScroll.toDay(key)
    }

    DayScroll {
        id: dayScroll
        list: root
    }

    delegate: DelegateChooser {
        role: "isDay"

        DelegateChoice {
            roleValue: true
            // The desktop separator with 14 pixels of space above and below its label.
            DateSeparator {
                width: root.width - root.leftMargin - root.rightMargin
                height: implicitHeight + 4
            }
        }

        DelegateChoice {
            roleValue: false
            MobileMessageBubble {
                width: root.width - root.leftMargin - root.rightMargin
            }
        }
    }
}
