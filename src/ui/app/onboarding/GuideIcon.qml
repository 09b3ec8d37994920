import QtQuick
import QtQuick.Shapes
import Kivo.Kit

// The guide's own line icons on a 24 × 24 grid: "bulb" (a hint) and "arrow" (forward).
Item {
    id: root

    property string name: "bulb"
    property color color: Theme.accent
    property real size: 18

    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        scale: root.size / 24
        transformOrigin: Item.TopLeft

        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: root.name === "arrow"
                      ? "M5 12 H19 M13 6 L19 12 L13 18"
                      : "M9 18 H15 M10 21 H14 M12 3 C8.1 3 5.5 5.9 5.5 9.2 C5.5 11.6 6.8 13.3 8.3 14.5 "
                        + "C8.9 15 9.2 15.6 9.2 16.3 V16.5 H14.8 V16.3 C14.8 15.6 15.1 15 15.7 14.5 "
                        + "C17.2 13.3 18.5 11.6 18.5 9.2 C18.5 5.9 15.9 3 12 3 Z"
            }
        }
    }
}
