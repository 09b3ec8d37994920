import QtQuick
import Kivo.Kit
import Kivo.App

// This device as others see it, and its recognition name. A tap on the header opens the card; saving closes it.
// The field is filled once, when the card is made: a change made elsewhere while the panel is open does not
// overwrite what the user is typing.
Rectangle {
    id: root
    objectName: "thisDeviceCard"

    property bool open: false
    readonly property alias nameField: field

    implicitHeight: header.height + body.height
    radius: 12
    color: Theme.withAlpha(Theme.textPrimary, 0.04)
    border.color: Theme.hairline
    clip: true

    function save() {
        Devices.saveRecognitionName(field.text)
        open = false
        Notices.show(L10n.deviceNameSaved, 2000)
    }

    Component.onCompleted: field.text = Devices.deviceName

    Item {
        id: header
        objectName: "thisDeviceHeader"
        width: parent.width
        height: 68

        TapHandler {
            onTapped: root.open = !root.open
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        Rectangle {
            id: badge
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            color: Theme.withAlpha(Theme.accent, 0.16)

            PanelIcon {
                anchors.centerIn: parent
                name: "devices"
                size: 20
                color: Theme.accentText
            }
        }

        Column {
            anchors.left: badge.right
            anchors.leftMargin: 12
            anchors.right: arrow.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Row {
                width: parent.width
                spacing: 8

                KitLabel {
                    id: alias
                    objectName: "thisDeviceAlias"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - pill.width - parent.spacing)
                    text: Devices.thisDeviceAlias
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    id: pill
                    anchors.verticalCenter: parent.verticalCenter
                    width: pillText.implicitWidth + 14
                    height: pillText.implicitHeight + 4
                    radius: height / 2
                    color: Theme.withAlpha(Theme.accent, 0.14)

                    Text {
                        id: pillText
                        anchors.centerIn: parent
                        text: L10n.thisDevice
                        color: Theme.accentText
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Medium
                    }
                }
            }
            Text {
                objectName: "thisDeviceSubtitle"
                width: parent.width
                text: root.open ? L10n.windowsPc : L10n.tapToEditDeviceName
                elide: Text.ElideRight
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }

        PanelIcon {
            id: arrow
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            name: "chevronDown"
            size: 18
            color: Theme.textSecondary
            rotation: root.open ? 180 : 0
            Behavior on rotation { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        }
    }

    Item {
        id: body
        anchors.top: header.bottom
        width: parent.width
        height: root.open ? form.implicitHeight + 16 : 0
        visible: height > 0
        Behavior on height { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        Column {
            id: form
            x: 16
            width: parent.width - 32
            spacing: 6

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.divider
            }
            Item {
                width: 1
                height: 4
            }
            Text {
                text: L10n.deviceRecognitionName
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                text: L10n.deviceRecognitionDesc
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
            Item {
                width: parent.width
                height: field.height

                GlassField {
                    id: field
                    objectName: "deviceNameField"
                    anchors.left: parent.left
                    anchors.right: saveButton.left
                    anchors.rightMargin: 8
                    placeholderText: L10n.deviceNameFieldHint
                    input.maximumLength: 48
                    onSubmitted: root.save()
                }
                PanelButton {
                    id: saveButton
                    objectName: "saveDeviceName"
                    anchors.right: parent.right
                    anchors.verticalCenter: field.verticalCenter
                    iconName: "check"
                    toolTipText: L10n.saveRecognitionName
                    onClicked: root.save()
                }
            }
            Text {
                width: parent.width
                text: L10n.deviceNameEmptyHint
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }
    }
}
