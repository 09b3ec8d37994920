import QtQuick

// The least a thread can be: one Text per row showing the body, over the bench's bare model.
Window {
    id: window

    required property var messages

    width: 1120
    height: 720
    color: "white"

    ListView {
        objectName: "thread"
        anchors.fill: parent
        model: window.messages
        delegate: Text {
            required property string body
            width: ListView.view.width
            text: body
            wrapMode: Text.Wrap
        }
    }
}
