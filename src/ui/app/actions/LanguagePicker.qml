pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// The interface language. Chinese only for the code "zh": any other stored code shows (and means) English.
RowLayout {
    id: root

    spacing: 12

    KitLabel {
        Layout.fillWidth: true
        text: L10n.language
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }

    ComboBox {
        id: box
        objectName: "languageBox"
        implicitWidth: 140
        implicitHeight: 36
        model: ["English", "中文"]
        currentIndex: Settings.languageCode === "zh" ? 1 : 0
        onActivated: index => Settings.setLanguageCode(index === 1 ? "zh" : "en")
        font.family: Theme.fontFamily
        font.pixelSize: 14

        background: Rectangle {
            radius: 8
            color: Theme.fieldFill
            border.width: box.activeFocus ? 1.5 : 1
            border.color: box.activeFocus ? Theme.accent : Theme.hairline
        }
        contentItem: KitLabel {
            leftPadding: 12
            rightPadding: box.indicator.width + 8
            text: box.displayText
            font: box.font
            color: Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        indicator: KitIcon {
            x: box.width - width - 12
            y: (box.height - height) / 2
            name: "chevronRight"
            rotation: 90
            size: 14
            color: Theme.textSecondary
        }
        delegate: ItemDelegate {
            id: option

            required property string modelData
            required property int index

            width: ListView.view.width
            highlighted: box.highlightedIndex === index
            contentItem: KitLabel {
                text: option.modelData
                color: Theme.textPrimary
                font: box.font
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: option.highlighted ? Theme.withAlpha(Theme.accent, 0.22) : "transparent"
            }
        }
        popup.background: Rectangle {
            radius: 8
            color: Theme.surface
            border.color: Theme.hairline
        }
    }
}
