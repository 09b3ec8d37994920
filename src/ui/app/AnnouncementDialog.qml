import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo.Kit
import Kivo.App

// One announcement from the maker. Title and body come from the maker's server and are shown as plain text. One
// that may not be dismissed closes only through its button, as an acknowledgement.
PopupFrame {
    id: root
    objectName: "announcementDialog"
    // Above the first-run guide, which lies over every other popup.
    z: 2

    property string title: ""
    property string body: ""
    // "critical" and "warning" have their own marks; any other level is a plain notice.
    property string level: ""
    property string url: ""
    property bool dismissible: true

    readonly property string iconName: level === "critical" ? "error" : level === "warning" ? "warning" : "campaign"
    readonly property color iconColor: level === "critical" ? Theme.danger
                                     : level === "warning" ? Theme.warning
                                     : Theme.accent

    // The user asked for the announcement's link; the dialog stays open.
    signal learnMore()

    width: Math.min(440, parent ? parent.width - 48 : 440)
    padding: 24
    closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            KitIcon {
                objectName: "announcementIcon"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: root.iconName
                size: 22
                color: root.iconColor
            }

            KitLabel {
                objectName: "announcementTitle"
                Layout.fillWidth: true
                text: root.title
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
        }

        Flickable {
            id: bodyScroll
            objectName: "announcementBody"
            Layout.fillWidth: true
            // A long body scrolls inside the dialog rather than pushing the buttons off the window.
            Layout.preferredHeight: Math.min(bodyText.implicitHeight,
                                             root.parent ? root.parent.height * 0.5 : 320)
            contentWidth: width
            contentHeight: bodyText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ScrollBar.vertical: ScrollBar {
                policy: bodyScroll.contentHeight > bodyScroll.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            KitLabel {
                id: bodyText
                width: bodyScroll.width
                text: root.body
                wrapMode: Text.Wrap
                lineHeight: 1.25
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 18

            TextLink {
                objectName: "announcementLearnMore"
                Layout.alignment: Qt.AlignVCenter
                visible: root.url !== ""
                text: L10n.learnMore
                onClicked: root.learnMore()
            }

            PrimaryButton {
                objectName: "announcementClose"
                implicitHeight: 38
                action: Action {
                    text: root.dismissible ? L10n.dismiss : L10n.gotIt
                    onTriggered: root.close()
                }
            }
        }
    }
}
