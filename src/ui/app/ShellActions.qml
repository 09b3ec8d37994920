pragma Singleton
import QtQuick

// The shell's own dialogs, opened from the sidebar (and, later, from the compact layout).
QtObject {
    // The component is made on first use from its file, so this singleton does not depend on the dialog's type
    // (which in turn reaches other singletons of the module).
    function showFavoritesDialog(host) {
        const component = Qt.createComponent(Qt.resolvedUrl("FavoritesDialog.qml"))
        const popup = component.createObject(host.Window.window.contentItem)
        popup.open()
        return popup
    }
}
