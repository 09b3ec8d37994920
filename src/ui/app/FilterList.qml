pragma ComponentBehavior: Bound
import QtQuick
import Kivo.App

// The kind filters of the search: Inbox (files and media), one chip per kind, and Clear while any is active.
Item {
    id: root

    readonly property var kinds: [
        { kind: "link", text: L10n.filterLinks },
        { kind: "file", text: L10n.filterFiles },
        { kind: "media", text: L10n.filterMedia },
        { kind: "text", text: L10n.filterText }
    ]

    implicitHeight: 48

    Flickable {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        contentWidth: chips.width
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: chips
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            FilterChip {
                objectName: "filter_inbox"
                text: L10n.inbox
                // What counts as the inbox is the scope's rule; the filters are read for their change signal.
                selected: {
                    void Chat.activeFilters
                    return Chat.inboxSelected()
                }
                onClicked: Chat.toggleInbox()
            }

            Repeater {
                model: root.kinds
                delegate: FilterChip {
                    required property var modelData
                    objectName: "filter_" + modelData.kind
                    text: modelData.text
                    selected: Array.from(Chat.activeFilters).includes(modelData.kind)
                    onClicked: Chat.toggleFilter(modelData.kind)
                }
            }

            FilterChip {
                objectName: "filter_clear"
                visible: Chat.activeFilters.length > 0
                text: L10n.filterClear
                onClicked: Chat.clearFilters()
            }
        }
    }
}
