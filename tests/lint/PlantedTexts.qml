import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs

// The fixture of `scripts/qml-texts --self-test`: every line marked "planted" shows a literal text the checker must
// report; every other string in this file is a name, a key, a colour or an allowed word it must leave alone. Not
// part of any module: nothing loads it.
Item {
    id: root
    objectName: "plantedRoot"

    property string mode: "byCount"
    property string pending: ""
    property string bannerText: ""
    readonly property color cardText: mode === "dark" ? "white" : "black"
    readonly property string statusLabel: "Saved" // planted
    readonly property var styleLabels: ["Dark", "Light"] // planted
    readonly property var kindIcons: ({ "text": "chat", "link": "link" })
    readonly property var kinds: [{ kind: "link", en: "Links", zh: "链接" }] // planted
    readonly property string shownName: pending !== "" ? pending : "Kivo"

    function showBanner(text) {
        bannerText = text
    }

    function choose(key) {
        if (key.startsWith("retry_"))
            return
        switch (key) {
        case "copy":
            Notices.show(L10n.copied, 1000)
            Notices.show("Copied", 1000) // planted
            break
        case "note":
            root.showBanner(L10n.noteSaved)
            console.warn("note dialog failed to open:", key)
            break
        }
        pending = "send"
        root.bannerText = "Code sent." // planted
    }

    Text {
        objectName: "title"
        text: "Sign in" // planted
        font.family: "DejaVu Sans Mono"
        color: Theme.withAlpha("black", 0.25)
    }

    Text {
        text: root.mode === "byAgeDays" ? L10n.retentionDays
            : root.mode === "byCount" ? L10n.retentionCount
            : "Keep everything" // planted
        visible: root.mode !== "none"
    }

    Text {
        // Symbols, digits and the brand need no catalogue.
        text: "Kivo · " + Math.round(42) + "% · 1 / 2 · \u2190 \n"
    }

    Text {
        text: L10n.sendingFileTo(root.pending,
                                 "Office PC") // planted
    }

    Image {
        source: Qt.resolvedUrl("file:///tmp/avatar.png")
    }

    RoundButton {
        icon.name: "search"
        ToolTip.text: "Search messages" // planted
        Accessible.name: L10n.searchMessages
    }

    TextField {
        placeholderText: L10n.messageHint
        placeholderTextColor: "gray"
    }

    FileDialog {
        nameFilters: ["Zip archive (*.zip)"] // planted
        currentFolder: "file:///home"
    }

    ListModel {
        id: rows
        Component.onCompleted: {
            rows.append({ key: "copy", icon: "copy", text: L10n.copyText })
            rows.append({ key: "delete", icon: "delete", text: "Delete" }) // planted
        }
    }
}
