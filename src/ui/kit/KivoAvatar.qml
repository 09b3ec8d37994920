pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects
import Kivo.Kit

// A round avatar: the local picture when its file exists, else the picture at the URL, else the initials.
// A picture that fails to load also falls back to the initials.
Item {
    id: root

    property string imagePath: ""
    property string imageUrl: ""
    property string initials: ""
    property real size: 40
    // Fill of the circle; null draws the brand gradient.
    property var backgroundColor: null
    property color initialsColor: "white"

    readonly property alias sourceKind: pick.kind
    readonly property alias cacheKey: pick.cacheKey
    readonly property bool showsImage: pick.kind !== AvatarSource.Initials && image.status === Image.Ready

    implicitWidth: size
    implicitHeight: size

    AvatarSource {
        id: pick
        imagePath: root.imagePath
        imageUrl: root.imageUrl
        initials: root.initials
    }

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        visible: !root.backgroundColor
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.brandStart }
            GradientStop { position: 1; color: Theme.brandEnd }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: !!root.backgroundColor
        color: root.backgroundColor ? root.backgroundColor : "transparent"
    }

    KitLabel {
        objectName: "initials"
        anchors.centerIn: parent
        visible: !root.showsImage
        text: pick.initialsText
        color: root.initialsColor
        font.family: Theme.fontFamily
        font.pixelSize: Math.max(1, root.size * 0.4)
        font.bold: true
    }

    Image {
        id: image
        objectName: "picture"
        anchors.fill: parent
        visible: root.showsImage
        source: pick.source
        // Decoded at twice the shown size only: sharp on high-density screens, cheap everywhere.
        sourceSize.width: Math.round(root.size * 2)
        sourceSize.height: Math.round(root.size * 2)
        fillMode: Image.PreserveAspectCrop
        asynchronous: pick.kind === AvatarSource.Url
        smooth: true
        mipmap: true
        layer.enabled: visible
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: image.width
                height: image.height
                radius: width / 2
            }
        }
    }
}
