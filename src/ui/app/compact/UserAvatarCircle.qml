import QtQuick
import Kivo.Kit
import Kivo.App

// The user's own avatar: the picture from the settings, else the initial of the chosen name ("?" without one).
KivoAvatar {
    imagePath: Settings.avatarPath
    imageUrl: Settings.avatarUrl
    initials: Format.initial(Settings.displayName, "?")
    initialsColor: "white"
}
