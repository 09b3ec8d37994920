pragma Singleton
import QtQuick
import Kivo.App

// The shell's own dialogs, opened from the sidebar (and, later, from the compact layout).
QtObject {
    readonly property Component favoritesDialog: Component { FavoritesDialog {} }
    readonly property Component settingsDialog: Component { SettingsDialog {} }

    function showFavoritesDialog(host) {
        const popup = favoritesDialog.createObject(host.Window.window.contentItem) as FavoritesDialog
        popup.open()
        return popup
    }

    function showSettingsDialog(host) {
        const popup = settingsDialog.createObject(host.Window.window.contentItem) as SettingsDialog
        popup.open()
        return popup
    }

    // The crop dialog on the picked picture `path`; done(cropped, failed) runs once: `cropped` the path of the JPEG
    // it wrote (the support folder's Kivo/my_avatar.jpg; "" when cancelled or unreadable), `failed` true when that
    // file could not be written.
    function showAvatarCropDialog(host, path, done) {
        return cropAvatar(host, path, Settings.avatarTargetPath(), done)
    }

    readonly property Component avatarCropDialog: Component { AvatarCropDialog {} }

    // Lets the user frame the picture at `path` as an avatar, written as a JPEG to `target`. `callback(written,
    // failed)` runs exactly once: `written` is `target` once it holds the crop, "" when the user cancelled or the
    // picture could not be read (the dialog then never opens, and the callback runs before this returns); `failed`
    // is true only when a confirmed crop could not be written. Returns the dialog, or null.
    function cropAvatar(host, path, target, callback) {
        const size = Format.avatarPictureSize(path)
        const under = host && host.Window && host.Window.window ? host.Window.window.contentItem : null
        if (!under || size.width <= 0 || size.height <= 0) {
            if (callback)
                callback("", false)
            return null
        }
        const popup = avatarCropDialog.createObject(under, {
            source: path,
            target: target,
            picture: size
        }) as AvatarCropDialog
        if (callback)
            popup.finished.connect(callback)
        popup.open()
        return popup
    }
}
