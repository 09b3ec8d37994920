import QtQuick
import Kivo.Kit
import Kivo.App

// The message search of the top bar: starts from the store's search text, takes the focus when it appears and
// hands every edit to the store.
GlassField {
    id: root
    objectName: "compactSearch"

    placeholderText: L10n.searchHint
    leadingIcon: "search"
    Component.onCompleted: {
        text = Chat.searchText
        input.forceActiveFocus()
    }
    onTextChanged: if (text !== Chat.searchText) Chat.setSearch(text)
}
