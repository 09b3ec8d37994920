pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// Every favourite message across the channels, newest first. A row opens the message's content; the star takes
// it out of the favourites.
PopupFrame {
    id: root
    objectName: "favoritesDialog"

    readonly property Item windowItem: parent
    readonly property bool wide: windowItem && windowItem.width >= 600
    // The icon of each message kind. The keys are quoted: "text" is a kind here, not a text shown.
    readonly property var kindIcons: ({ "text": "chat", "link": "link", "file": "attach", "media": "image",
                                        "voice": "mic" })

    width: wide ? Math.min(640, windowItem.width - 160) : windowItem.width - 36
    height: wide ? Math.min(560, windowItem.height - 104) : windowItem.height * 0.68

    Binding { target: Chat.favorites; property: "todayText"; value: L10n.today }
    Binding { target: Chat.favorites; property: "yesterdayText"; value: L10n.yesterday }

    contentItem: Item {
        Row {
            id: header
            x: 20
            y: 16
            spacing: 10

            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "star"
                size: 20
                color: Theme.accentText
            }
            KitLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.favorites
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
        }

        RoundIconButton {
            objectName: "closeFavorites"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: header.verticalCenter
            iconName: "close"
            toolTipText: L10n.close
            onClicked: root.close()
        }

        Rectangle {
            id: divider
            anchors.top: header.bottom
            anchors.topMargin: 14
            width: parent.width
            height: 1
            color: Theme.divider
        }

        Column {
            objectName: "noFavorites"
            anchors.centerIn: list
            visible: list.count === 0
            spacing: 8

            KitIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "starOutline"
                size: 34
                color: Theme.textMuted
            }
            KitLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.noFavoritesYet
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            KitLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.favoritesHint
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }

        ListView {
            id: list
            objectName: "favoritesList"
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: Chat.favorites
            topMargin: 8
            bottomMargin: 8

            delegate: ItemDelegate {
                id: row

                required property double messageId
                required property string kind
                required property string body
                required property string dayLabel
                required property string time

                width: ListView.view.width
                padding: 12
                leftPadding: 20
                rightPadding: 12
                background: Rectangle {
                    color: row.hovered ? Theme.withAlpha(Theme.textPrimary, 0.05) : "transparent"
                }
                onClicked: MessagePopups.openMessageAttachment(root.windowItem, row.messageId)

                contentItem: Item {
                    implicitHeight: Math.max(texts.implicitHeight, 32)

                    KitIcon {
                        id: kindIcon
                        y: 2
                        name: root.kindIcons[row.kind]
                        size: 18
                        color: Theme.textSecondary
                    }
                    Column {
                        id: texts
                        anchors.left: kindIcon.right
                        anchors.leftMargin: 12
                        anchors.right: unstar.left
                        anchors.rightMargin: 8
                        spacing: 4

                        KitLabel {
                            width: parent.width
                            text: row.body
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                        }
                        KitLabel {
                            text: row.dayLabel + "  " + row.time
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                        }
                    }
                    RoundIconButton {
                        id: unstar
                        objectName: "unfavorite"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "star"
                        toolTipText: L10n.removeFromFavorites
                        onClicked: Chat.toggleFavorite(row.messageId)
                    }
                }
            }
        }
    }
}
