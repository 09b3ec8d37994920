import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit

// Every piece of the kit on one page, over a busy backdrop so that the glass has something to blur.
Item {
    id: page
    width: 1100
    height: 880

    Component { id: action; Action {} }

    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: Theme.background

        Repeater {
            model: [
                { x: 60, y: 90, d: 220, c: "#7B6BF0" },
                { x: 420, y: 30, d: 160, c: "#FF5C7A" },
                { x: 700, y: 220, d: 260, c: "#34D399" },
                { x: 250, y: 420, d: 200, c: "#A99CFF" },
                { x: 880, y: 480, d: 180, c: "#5B4BD6" },
            ]
            Rectangle {
                x: modelData.x
                y: modelData.y
                width: modelData.d
                height: modelData.d
                radius: modelData.d / 2
                color: modelData.c
                opacity: 0.7
            }
        }

        Column {
            x: 24
            y: 60
            spacing: 6
            Repeater {
                model: 18
                Text {
                    text: "Notes, links and files move between your own devices. ".repeat(3)
                    color: "#55ffffff"
                    font.pixelSize: 14
                }
            }
        }
    }

    WindowTitleBar {
        width: parent.width
    }

    GlassSurface {
        id: formGlass
        x: 24
        y: 64
        width: 500
        source: backdrop
        radius: 16
        padding: 20

        Column {
            width: parent.width
            spacing: 14

            SectionLabel { text: "Sign in" }
            GlassField {
                width: parent.width
                label: "Phone number"
                placeholderText: "+86 138 0000 0000"
            }
            GlassField {
                id: focusedField
                width: parent.width
                label: "Code (focused)"
                leadingIcon: "key"
                text: "1234"
                Component.onCompleted: forceActiveFocus()
            }
            MessageBanner { width: parent.width; isError: true; text: "The code has expired. Ask for a new one." }
            MessageBanner { width: parent.width; text: "We sent a code to your phone." }
            PrimaryButton { text: "Send code"; iconName: "send"; fullWidth: true; action: Action {} }
            Row {
                spacing: 12
                PrimaryButton { text: "Continue"; action: Action {} }
                PrimaryButton { text: "No action" }
                PrimaryButton { text: "Busy"; busy: true; action: Action {} }
            }
            Row {
                spacing: 12
                GhostButton { text: "Later"; action: Action {} }
                GhostButton { text: "Disabled" }
                RoundIconButton { iconName: "close"; toolTipText: "Close" }
                RoundIconButton { iconName: "info"; enabled: false }
                TextLink { text: "Privacy policy"; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }

    GlassSurface {
        x: 548
        y: 64
        width: 528
        source: backdrop
        radius: 16
        padding: 20

        Column {
            width: parent.width
            spacing: 16

            Row {
                spacing: 14
                KivoAvatar { size: 56; initials: "KV" }
                KivoAvatar { size: 56; initials: "" ; backgroundColor: Theme.surface; initialsColor: Theme.accentText }
                KivoAvatar { size: 40; initials: "AB"; imagePath: "/nonexistent/me.png" }
                BrandOrb { size: 40; anchors.verticalCenter: parent.verticalCenter }
                BrandOrb { size: 18; anchors.verticalCenter: parent.verticalCenter }
                StatusBadge { text: "Online"; tone: StatusBadge.Ok; anchors.verticalCenter: parent.verticalCenter }
                StatusBadge { text: "Blocked"; tone: StatusBadge.Warn; anchors.verticalCenter: parent.verticalCenter }
                StatusBadge { text: "Idle"; tone: StatusBadge.Neutral; anchors.verticalCenter: parent.verticalCenter }
            }
            Row {
                spacing: 24
                SectionLabel { text: "Devices" }
                SectionLabel { text: "设备" }
            }
            SettingsGroup {
                width: parent.width
                title: "Devices"
                StatusRow { label: "Office PC"; badgeText: "Online"; tone: StatusBadge.Ok }
                StatusRow { label: "Phone"; badgeText: "Offline"; tone: StatusBadge.Neutral }
                StatusRow { label: "Old laptop"; badgeText: "Not paired"; tone: StatusBadge.Warn }
            }
            SettingsGroup {
                width: parent.width
                title: "Sync"
                StatusRow { label: "Local API"; badgeText: "Off"; tone: StatusBadge.Neutral }
            }
        }
    }

    KitIcon { id: iconNames; visible: false }

    // Every icon at the sizes the screens use (16 and 22), with its name. A plain panel: one
    // more blurred surface only slows the software GL of the screenshot without showing anything new.
    Rectangle {
        x: 24
        y: 580
        width: parent.width - 48
        height: iconGrid.height + 32
        radius: 16
        color: Theme.surface
        border.color: Theme.hairline

        Grid {
            id: iconGrid
            x: 16
            y: 16
            columns: 9
            columnSpacing: 2
            rowSpacing: 10

            Repeater {
                model: iconNames.names
                Column {
                    width: 110
                    spacing: 4
                    Row {
                        spacing: 10
                        KitIcon { name: modelData; size: 16; anchors.verticalCenter: parent.verticalCenter }
                        KitIcon { name: modelData; size: 22; color: Theme.textPrimary }
                    }
                    Text {
                        text: modelData
                        color: Theme.textMuted
                        font.pixelSize: 11
                    }
                }
            }
        }
    }
}
