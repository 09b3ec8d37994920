import QtQuick
import QtQuick.Controls.Basic

// The least a dialog behind a button can be: a Popup with one TextField, made from a component on the click and
// destroyed when closed, fading in as the channel dialog does. Its names match the ones the benchmark looks for.
ApplicationWindow {
    id: window

    width: 1120
    height: 720
    color: "white"

    Component {
        id: dialogComponent

        Popup {
            id: popup
            objectName: "channelDialog"

            readonly property alias nameField: field

            x: (window.width - width) / 2
            y: (window.height - height) / 2
            modal: true
            focus: true
            enter: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140 }
            }
            onClosed: destroy()

            TextField {
                id: field
                width: 300
                focus: true
            }
        }
    }

    Button {
        objectName: "newChannelButton"
        x: 200
        y: 60
        text: "+"
        onClicked: dialogComponent.createObject(window.contentItem).open()
    }
}
