pragma ComponentBehavior: Bound
import QtQuick
import Kivo.Kit
import Kivo.App

// A card message: its title, then to-do rows (tickable on screen only) or the item texts, and a small footer.
// The view ticks its own copy of the items; nothing is stored or sent. The thread reuses a bubble for another
// message by handing it another card, so the copy is taken again whenever the card changes.
Column {
    id: root

    property var card: null
    property color textColor: Theme.textPrimary
    property real maxWidth: 400
    property var items: []

    objectName: "card"
    spacing: 0
    width: Math.min(maxWidth, Math.max(titleText.visible ? titleText.implicitWidth : 0,
                                       todo.visible ? todo.implicitWidth : 0,
                                       noteText.visible ? noteText.implicitWidth : 0,
                                       footer.implicitWidth))

    function copyItems() {
        items = card ? card.items.map(item => ({ text: item.text, done: item.done })) : []
    }

    onCardChanged: copyItems()
    Component.onCompleted: copyItems()

    KitLabel {
        id: titleText
        objectName: "cardTitle"
        visible: root.card && root.card.title !== undefined
        // Its own width, not the card's: the card's width follows this text's, and a title wrapped at a width
        // that is still settling would feed a different width back.
        width: Math.min(implicitWidth, root.maxWidth)
        text: visible ? root.card.title : ""
        wrapMode: Text.Wrap
        color: root.textColor
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.bold: true
        bottomPadding: 6
    }

    Column {
        id: todo
        objectName: "cardTodo"
        visible: root.card && root.card.isTodo
        spacing: 4

        Repeater {
            model: todo.visible ? root.items.length : 0
            delegate: Row {
                id: todoRow
                required property int index
                readonly property var item: root.items[index]
                objectName: "todo_" + index
                spacing: 8

                KitIcon {
                    name: todoRow.item.done ? "checkboxChecked" : "checkbox"
                    size: 16
                    color: todoRow.item.done ? Theme.accentText : Theme.withAlpha(root.textColor, 0.5)
                }
                KitLabel {
                    width: Math.min(implicitWidth, root.maxWidth - 24)
                    text: todoRow.item.text
                    wrapMode: Text.Wrap
                    color: todoRow.item.done ? Theme.withAlpha(root.textColor, 0.45) : root.textColor
                    font.strikeout: todoRow.item.done
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }

                TapHandler {
                    onTapped: {
                        const copy = root.items.slice()
                        copy[todoRow.index] = { text: todoRow.item.text, done: !todoRow.item.done }
                        root.items = copy
                    }
                }
            }
        }
    }

    KitLabel {
        id: noteText
        objectName: "cardText"
        visible: root.card && !root.card.isTodo
        width: Math.min(implicitWidth, root.maxWidth)
        text: visible ? root.card.items.map(item => item.text).join("\n") : ""
        wrapMode: Text.Wrap
        color: root.textColor
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }

    Row {
        id: footer
        topPadding: 8
        spacing: 5

        KitIcon {
            name: "grid"
            size: 12
            color: Theme.withAlpha(root.textColor, 0.35)
        }
        KitLabel {
            objectName: "cardFooter"
            text: root.card && root.card.isTodo ? L10n.kivoTodo : L10n.kivoCard
            color: Theme.withAlpha(root.textColor, 0.35)
            font.family: Theme.fontFamily
            font.pixelSize: 11
        }
    }
}
