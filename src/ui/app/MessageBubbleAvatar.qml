import QtQuick
import Kivo.Kit

// The small avatar beside a bubble: the sender's picture or initial in white.
KivoAvatar {
    property string initial: ""

    size: 28
    initials: initial
    initialsColor: "white"
}
