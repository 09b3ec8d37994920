import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// The main screen as the program shows it (Main.qml without the start-up states), at its default size.
ApplicationWindow {
    width: 1120
    height: 720
    font.family: Theme.fontFamily
    color: GlassConfig.reduceEffects ? Theme.background : Theme.withAlpha(Theme.background, 0.5)

    KivoShell {
        anchors.fill: parent
    }

    NoticeHost {}
}
