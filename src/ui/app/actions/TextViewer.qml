import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// A read-only look at the head of a text file. Bytes are shown one character each, so any file opens quickly and
// nothing is lost to a wrong guess at its encoding.
PopupFrame {
    id: root
    objectName: "textViewer"

    required property string path
    readonly property string text: Desktop.readTextPreview(path)
    readonly property string monoFamily: {
        const installed = Qt.fontFamilies()
        return ["Consolas", "Cascadia Mono", "Menlo", "DejaVu Sans Mono", "Liberation Mono"]
            .find(family => installed.indexOf(family) >= 0) ?? "monospace"
    }

    veilOpacity: 0.55
    radius: 12
    blurStrength: 28
    // Kept 32 pixels from the window's sides and 48 from its top and bottom.
    width: parent ? Math.max(300, Math.min(800, parent.width - 64)) : 0
    height: parent ? Math.min(parent.height * 0.75, parent.height - 96) : 0

    contentItem: Item {
        Item {
            id: header
            width: parent.width
            height: 52

            KitIcon {
                id: icon
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "document"
                size: 18
                color: Theme.textSecondary
            }

            KitLabel {
                objectName: "previewTitle"
                anchors.left: icon.right
                anchors.leftMargin: 10
                anchors.right: closeButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: Format.fileName(root.path)
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }

            RoundIconButton {
                id: closeButton
                objectName: "previewClose"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                toolTipText: L10n.close
                onClicked: root.close()
            }
        }

        Rectangle {
            id: divider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }

        ScrollView {
            anchors.top: divider.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true

            TextArea {
                objectName: "previewText"
                text: root.text
                readOnly: true
                textFormat: TextEdit.PlainText
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                padding: 16
                color: Theme.textPrimary
                selectionColor: Theme.withAlpha(Theme.accent, 0.45)
                selectedTextColor: Theme.textPrimary
                font.family: root.monoFamily
                font.pixelSize: 13
                background: null
                // Once the text is in; spacing the lines changes the document's formatting, not root.text.
                Component.onCompleted: Desktop.setLineHeight(textDocument, 1.5)
            }
        }
    }
}
