pragma Singleton
import QtQuick

// The shell's own dialogs, opened from the sidebar (and, later, from the compact layout).
QtObject {
    readonly property Component favoritesDialog: Component { FavoritesDialog {} }

    function showFavoritesDialog(host) {
        const popup = favoritesDialog.createObject(host.Window.window.contentItem) as FavoritesDialog
        popup.open()
        return popup
    }
}
