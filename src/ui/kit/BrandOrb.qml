import QtQuick
import Qt5Compat.GraphicalEffects
import Kivo.Kit

// The brand mark: a gradient disc in a soft accent halo.
Item {
    id: root

    property real size: 40

    implicitWidth: size
    implicitHeight: size

    RectangularGlow {
        anchors.fill: orb
        // The halo's blur is 0.7 of the size; the glow reaches about half of a blur radius past the edge.
        glowRadius: 0.35 * root.size
        cornerRadius: orb.radius + glowRadius
        color: Theme.withAlpha(Theme.accent, 0.6)
    }

    Rectangle {
        id: orb
        anchors.fill: parent
        radius: width / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.brandStart }
            GradientStop { position: 1; color: Theme.brandEnd }
        }
    }
}
