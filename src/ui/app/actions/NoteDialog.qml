import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// The note of one message, edited in place. A blank note is stored as none, so saving an emptied field removes the
// note mark from the bubble.
PopupFrame {
    id: root
    objectName: "noteDialog"

    required property double messageId

    radius: 10
    padding: 24

    function save() {
        Chat.setNote(messageId, field.text)
        close()
    }

    contentItem: ColumnLayout {
        spacing: 16

        KitLabel {
            text: L10n.note
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }

        Rectangle {
            id: box
            Layout.preferredWidth: 360
            // One line high when empty, up to four lines; longer notes scroll.
            Layout.preferredHeight: Math.min(field.implicitHeight, field.topPadding + field.bottomPadding
                                             + 4 * fieldMetrics.lineSpacing)
            radius: 8
            color: Theme.fieldFill
            border.width: field.activeFocus ? 1.5 : 1
            border.color: field.activeFocus ? Theme.accent : Theme.hairline
            Behavior on border.color { ColorAnimation { duration: 160 } }

            FontMetrics {
                id: fieldMetrics
                font: field.font
            }

            ScrollView {
                anchors.fill: parent
                clip: true

                TextArea {
                    id: field
                    objectName: "noteField"
                    text: Chat.message(root.messageId).note ?? ""
                    textFormat: TextEdit.PlainText
                    placeholderText: L10n.noteHint
                    focus: true
                    wrapMode: TextEdit.Wrap
                    padding: 12
                    color: Theme.textPrimary
                    placeholderTextColor: Theme.textMuted
                    selectionColor: Theme.withAlpha(Theme.accent, 0.45)
                    selectedTextColor: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    background: null
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            GhostButton {
                objectName: "noteCancel"
                action: Action {
                    text: L10n.cancel
                    onTriggered: root.close()
                }
            }

            PrimaryButton {
                objectName: "noteSave"
                action: Action {
                    text: L10n.save
                    onTriggered: root.save()
                }
            }
        }
    }

    onOpened: field.forceActiveFocus()
}
