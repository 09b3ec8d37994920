import QtQuick
import Kivo.Kit
import Kivo.App

// Where to get Kivo for a computer. A click on the link copies it; the copy icon turns into a check for a moment.
Column {
    id: root
    objectName: "desktopDownloadSection"

    property bool copied: false

    spacing: 6

    function copyLink() {
        Desktop.copyText(Devices.downloadPageUrl)
        copied = true
        copiedTimer.restart()
        Notices.show(L10n.downloadLinkCopied, 2000)
    }

    Timer {
        id: copiedTimer
        interval: 1800
        onTriggered: root.copied = false
    }

    Text {
        text: L10n.getKivoForComputer
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
    Text {
        width: parent.width
        text: L10n.getKivoForComputerDesc
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
    Rectangle {
        id: linkField
        objectName: "downloadLink"
        width: parent.width
        height: 40
        radius: 8
        color: hover.hovered ? Theme.withAlpha(Theme.accent, 0.10) : Theme.fieldFill
        border.color: hover.hovered ? Theme.withAlpha(Theme.accent, 0.45) : Theme.hairline
        Behavior on color { ColorAnimation { duration: 120 } }

        HoverHandler {
            id: hover
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler {
            onTapped: root.copyLink()
        }

        PanelIcon {
            id: linkIcon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "link"
            size: 16
            color: Theme.textMuted
        }
        Text {
            objectName: "downloadLinkText"
            anchors.left: linkIcon.right
            anchors.leftMargin: 8
            anchors.right: copyIcon.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: Devices.downloadPageUrl.replace(/^[a-z]+:\/\//i, "")
            elide: Text.ElideRight
            color: Theme.accentText
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
        PanelIcon {
            id: copyIcon
            objectName: "copyLinkIcon"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: root.copied ? "check" : "copy"
            size: 16
            color: root.copied ? Theme.success : Theme.textSecondary

            HoverHandler {
                id: copyHover
            }
            KitToolTip {
                text: root.copied ? L10n.copied : L10n.copyLink
                visible: copyHover.hovered
            }
        }
    }
}
