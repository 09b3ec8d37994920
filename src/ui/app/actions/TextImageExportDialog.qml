pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Shapes
import Kivo.Kit
import Kivo.App

// A long text message drawn as a card in one of three styles, saved as a PNG at three pixels per logical pixel so
// that it stays sharp when shared.
PopupFrame {
    id: root
    objectName: "textImageExportDialog"

    required property double messageId
    readonly property messageInfo message: Chat.message(messageId)
    // 0 dark, 1 light, 2 gradient.
    property int styleIndex: 0
    property bool exporting: false
    // The rendered picture waiting for the save dialog.
    property string renderedPath: ""

    readonly property var styleLabels: [L10n.styleDark, L10n.styleLight, L10n.styleGradient]
    readonly property color cardText: styleIndex === 1 ? Qt.rgba(0, 0, 0, 0.87) : "white"

    veilOpacity: 0.6
    width: parent ? Math.min(420, parent.width - 48) : 0
    bottomPadding: 16
    // The card is the dialog's face; the surface under it carries the style pills and the buttons.
    background: Rectangle {
        color: Theme.surface
        radius: 16
        border.color: Theme.hairline
    }

    // An SVG path of a w × h rectangle with corners of radius r.
    function roundedRect(w, h, r) {
        return `M ${r} 0 H ${w - r} A ${r} ${r} 0 0 1 ${w} ${r} V ${h - r} A ${r} ${r} 0 0 1 ${w - r} ${h}`
            + ` H ${r} A ${r} ${r} 0 0 1 0 ${h - r} V ${r} A ${r} ${r} 0 0 1 ${r} 0 Z`
    }

    function isAlive(item) {
        // A destroyed object keeps its JavaScript wrapper but loses every property.
        return !!item && item.objectName !== undefined
    }

    // Renders the card at three device pixels per logical pixel into a new PNG in the temporary folder; `done`
    // gets its path, or "" when nothing was written.
    function renderCard(done) {
        const size = Qt.size(card.width * 3, card.height * 3)
        const started = card.grabToImage(result => {
            const path = Desktop.temporaryExportPath()
            done(result.saveToFile(path) ? path : "")
        }, size)
        if (!started)
            done("")
    }

    function exportImage() {
        exporting = true
        const dialog = root
        renderCard(path => {
            if (!isAlive(dialog))
                return
            if (path === "") {
                exporting = false
                return
            }
            renderedPath = path
            saveDialog.open()
        })
    }

    // After the save dialog: copies the rendered picture to the chosen place. The dialog stays open for another
    // style or another place.
    function saveExport(fromPath, toPath) {
        const error = Desktop.copyFile(fromPath, toPath)
        if (error !== "")
            console.warn("Text image export failed:", error)
        exporting = false
    }

    contentItem: Column {
        spacing: 16

        Item {
            id: card
            objectName: "exportCard"
            width: parent.width
            height: cardColumn.implicitHeight + 48

            Rectangle {
                anchors.fill: parent
                radius: 16
                visible: root.styleIndex !== 2
                color: root.styleIndex === 0 ? Theme.surface : "white"
            }

            // A diagonal gradient has no Rectangle of its own; the path is drawn by every scene graph backend,
            // and its layer at three times the size keeps the export's edges smooth.
            Shape {
                anchors.fill: parent
                visible: root.styleIndex === 2
                layer.enabled: visible
                layer.samples: 4
                layer.textureSize.width: width * 3
                layer.textureSize.height: height * 3
                layer.smooth: true

                ShapePath {
                    strokeColor: "transparent"
                    strokeWidth: 0
                    fillGradient: LinearGradient {
                        x1: 0
                        y1: 0
                        x2: card.width
                        y2: card.height
                        GradientStop { position: 0; color: "#6C3FE8" }
                        GradientStop { position: 1; color: "#2A1A5E" }
                    }

                    PathSvg {
                        path: root.roundedRect(card.width, card.height, 16)
                    }
                }
            }

            Column {
                id: cardColumn
                x: 24
                y: 24
                width: parent.width - 48

                KitLabel {
                    objectName: "exportSender"
                    visible: !root.message.outgoing
                    width: parent.width
                    bottomPadding: 8
                    text: root.message.peer || L10n.unknownSender
                    elide: Text.ElideRight
                    color: Theme.withAlpha(root.cardText, 0.6)
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }

                KitLabel {
                    width: parent.width
                    text: root.message.body
                    wrapMode: Text.Wrap
                    lineHeight: 1.55
                    color: root.cardText
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                }

                KitLabel {
                    width: parent.width
                    topPadding: 16
                    text: Format.friendlyDay(root.message.createdAtMs, L10n.today, L10n.yesterday) + " "
                          + Format.hhmm(root.message.createdAtMs)
                    color: Theme.withAlpha(root.cardText, 0.45)
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                }
            }
        }

        Row {
            x: 16
            spacing: 8

            Repeater {
                model: root.styleLabels

                delegate: AbstractButton {
                    id: pill

                    required property int index
                    required property string modelData
                    readonly property bool selected: root.styleIndex === index

                    objectName: "stylePill_" + index
                    width: 72
                    height: 32
                    hoverEnabled: true

                    background: Rectangle {
                        radius: height / 2
                        color: pill.selected ? Theme.withAlpha(Theme.accent, 0.25) : Theme.fieldFill
                        border.width: 1
                        border.color: pill.selected ? Theme.accentText : Theme.hairline
                        Behavior on color { ColorAnimation { duration: 150 } }
                        Behavior on border.color { ColorAnimation { duration: 150 } }
                    }

                    contentItem: KitLabel {
                        text: pill.modelData
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: pill.selected ? Theme.accentText : Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        Behavior on color { ColorAnimation { duration: 150 } }
                    }

                    onClicked: root.styleIndex = index
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8

            GhostButton {
                objectName: "exportCancel"
                action: Action {
                    text: L10n.cancel
                    onTriggered: root.close()
                }
            }

            PrimaryButton {
                id: exportButton
                objectName: "exportButton"
                enabled: !root.exporting
                implicitWidth: exportContent.implicitWidth + leftPadding + rightPadding
                action: Action {
                    text: L10n.export
                    onTriggered: root.exportImage()
                }

                contentItem: Row {
                    id: exportContent
                    spacing: 8

                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 17
                        height: 17

                        KitIcon {
                            anchors.centerIn: parent
                            visible: !root.exporting
                            name: "download"
                            size: 17
                            color: Theme.onAccent
                        }

                        ProgressRing {
                            objectName: "exportProgress"
                            anchors.centerIn: parent
                            visible: root.exporting
                            size: 14
                            strokeWidth: 2
                            color: Theme.onAccent
                        }
                    }

                    KitLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: exportButton.text
                        font: exportButton.font
                        color: Theme.onAccent
                    }
                }
            }
        }

        FileDialog {
            id: saveDialog
            fileMode: FileDialog.SaveFile
            nameFilters: [L10n.pngFilter]
            selectedFile: Desktop.urlFromPath(Desktop.pathFromUrl(Desktop.downloadsFolderUrl()) + "/kivo_export.png")
            onAccepted: root.saveExport(root.renderedPath, Desktop.pathFromUrl(selectedFile))
            onRejected: root.exporting = false
        }
    }
}
