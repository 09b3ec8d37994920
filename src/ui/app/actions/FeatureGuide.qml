import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// Explains a feature the first time it is used: icon and title on one row, the text below, "Got it", and an
// optional action that runs once the guide has closed.
PopupFrame {
    id: root
    objectName: "featureGuide"

    property string iconName: ""
    property string title: ""
    property string body: ""
    property string actionLabel: ""
    property var actionCallback: null
    property var closedCallback: null

    readonly property bool hasAction: actionLabel !== "" && typeof actionCallback === "function"
    property bool actionChosen: false

    width: Math.min(380, parent ? parent.width - 48 : 380)
    padding: 22

    onClosed: {
        // Read before running anything: the callbacks may open the next popup.
        const action = actionChosen && hasAction ? actionCallback : null
        const done = closedCallback
        if (action)
            action()
        if (typeof done === "function")
            done()
    }

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            spacing: 10
            Layout.fillWidth: true

            KitIcon {
                name: root.iconName
                size: 22
                color: Theme.accent
            }
            KitLabel {
                objectName: "guideTitle"
                Layout.fillWidth: true
                text: root.title
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
            }
        }

        KitLabel {
            objectName: "guideBody"
            Layout.fillWidth: true
            text: root.body
            wrapMode: Text.Wrap
            lineHeight: 1.25
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 16

            TextLink {
                objectName: "guideAction"
                visible: root.hasAction
                text: root.actionLabel
                onClicked: {
                    root.actionChosen = true
                    root.close()
                }
            }
            PrimaryButton {
                objectName: "guideGotIt"
                implicitHeight: 38
                action: Action {
                    text: L10n.gotIt
                    onTriggered: root.close()
                }
            }
        }
    }
}
