pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions

// The input bar under the thread: a text and a list of files waiting to be sent, optionally for review (burn
// after read). Sending hands the files over first, then the text, each as its own message.
Item {
    id: root
    objectName: "composer"

    property alias pendingFiles: draft.pendingFiles
    property bool review: false
    readonly property bool hasText: field.text.trim() !== ""
    readonly property bool canSend: hasText || pendingFiles.length > 0
    readonly property alias text: field.text

    ComposerDraft {
        id: draft
    }

    implicitHeight: surface.height + 24

    Connections {
        target: ChannelPopups
        function onComposeRequested() {
            field.forceActiveFocus()
        }
    }

    function send() {
        const hadFiles = pendingFiles.length > 0
        const hadText = hasText
        if (!draft.send(field.text, review))
            return
        if (hadFiles)
            review = false
        if (hadText)
            field.text = ""
    }

    // The picker's result: existing files are appended in the picker's order.
    function addPickedFiles(paths) {
        draft.addPickedFiles(paths)
    }

    function removePendingAt(index) {
        draft.removePendingAt(index)
    }

    function toggleReview() {
        const next = !review
        if (next && !Settings.reviewGuideSeen) {
            ChannelPopups.showFeatureGuide(root, {
                icon: "review",
                title: L10n.reviewGuideTitle,
                body: L10n.reviewGuideBody,
                onClosed: () => {
                    Settings.markReviewGuideSeen()
                    root.review = next
                }
            })
            return
        }
        review = next
    }

    FileDialog {
        id: picker
        fileMode: FileDialog.OpenFiles
        currentFolder: Desktop.documentsFolderUrl()
        onAccepted: {
            try {
                root.addPickedFiles(Desktop.pathsFromUrls(selectedFiles))
            } catch (error) {
                Notices.show(L10n.fileAddError(String(error)), 4000)
            }
        }
    }

    GlassSurface {
        id: surface
        x: 12
        y: 12
        width: parent.width - 24
        height: column.height + 8
        source: Backdrop.layer
        radius: 12
        blurStrength: 18
        tint: Theme.incomingBubble

        Column {
            id: column
            x: 8
            y: 4
            width: parent.width - 16
            spacing: 4

            ListView {
                id: strip
                objectName: "pendingStrip"
                visible: root.pendingFiles.length > 0
                width: parent.width
                height: visible ? 34 : 0
                orientation: ListView.Horizontal
                spacing: 6
                clip: true
                model: root.pendingFiles

                delegate: Rectangle {
                    id: chip
                    required property int index
                    required property string modelData
                    objectName: "pendingChip_" + index
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    height: 28
                    width: chipRow.width + 20
                    radius: 14
                    color: Theme.fieldFill
                    border.color: Theme.hairline

                    Row {
                        id: chipRow
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6

                        KitIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "file"
                            size: 14
                            color: Theme.textSecondary
                        }
                        KitLabel {
                            objectName: "chipName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, 180)
                            text: Format.fileName(chip.modelData)
                            elide: Text.ElideMiddle
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                        }
                        RoundIconButton {
                            objectName: "removeChip"
                            anchors.verticalCenter: parent.verticalCenter
                            padding: 3
                            iconName: "close"
                            onClicked: root.removePendingAt(chip.index)
                        }
                    }
                }
            }

            Item {
                width: parent.width
                height: Math.max(44, field.implicitHeight + 8)

                Row {
                    id: leading
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    RoundIconButton {
                        objectName: "attachButton"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "attach"
                        toolTipText: L10n.attachFiles
                        onClicked: picker.open()
                    }

                    AbstractButton {
                        id: reviewPill
                        objectName: "reviewPill"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.pendingFiles.length > 0
                        hoverEnabled: true
                        leftPadding: 10
                        rightPadding: 12
                        topPadding: 6
                        bottomPadding: 6
                        onClicked: root.toggleReview()

                        background: Rectangle {
                            radius: height / 2
                            color: root.review ? Theme.withAlpha(Theme.accent, 0.22) : "transparent"
                            border.color: root.review ? Theme.withAlpha(Theme.accent, 0.6) : Theme.divider
                        }
                        contentItem: Row {
                            spacing: 5
                            KitIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "review"
                                size: 15
                                color: root.review ? Theme.accentText : Theme.textSecondary
                            }
                            KitLabel {
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.reviewMode
                                color: root.review ? Theme.accentText : Theme.textSecondary
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                            }
                        }

                        KitToolTip {
                            text: L10n.reviewTooltip
                            visible: reviewPill.hovered
                        }
                    }
                }

                ScrollView {
                    id: fieldScroll
                    anchors.left: leading.right
                    anchors.leftMargin: 8
                    anchors.right: sendButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    // One to four lines; longer texts scroll inside the field.
                    height: Math.min(field.implicitHeight, field.topPadding + field.bottomPadding
                                     + 4 * fontMetrics.lineSpacing)

                    TextArea {
                        id: field
                        objectName: "composerField"
                        placeholderText: L10n.composerHint
                        placeholderTextColor: Theme.textMuted
                        color: Theme.textPrimary
                        selectionColor: Theme.withAlpha(Theme.accent, 0.45)
                        wrapMode: TextArea.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        topPadding: 8
                        bottomPadding: 8
                        background: null
                        EnterKey.type: Qt.EnterKeySend

                        // Enter sends; Shift+Enter starts a new line.
                        function submit(event) {
                            if (event.modifiers & Qt.ShiftModifier) {
                                event.accepted = false
                                return
                            }
                            if (root.canSend)
                                root.send()
                        }
                        Keys.onReturnPressed: event => submit(event)
                        Keys.onEnterPressed: event => submit(event)
                        Keys.onPressed: event => {
                            if (event.matches(StandardKey.Paste) && draft.pasteAttachments())
                                event.accepted = true
                        }
                    }
                }

                FontMetrics {
                    id: fontMetrics
                    font: field.font
                }

                SendButton {
                    id: sendButton
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: root.canSend
                    onClicked: root.send()
                }
            }
        }
    }
}
