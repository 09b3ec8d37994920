import QtQuick
import Kivo.App

// Marks its parent as the element the guide's spotlight points at for `key` (one of the Onboarding scope's
// anchor keys), for as long as this marker exists. Place it inside the element; it takes no room.
Item {
    id: root

    property string key: ""

    // What is registered now, so that exactly that is withdrawn when the key or the parent changes.
    property string registeredKey: ""
    property Item registeredItem: null

    width: 0
    height: 0
    visible: false

    function sync() {
        if (registeredItem && (registeredKey !== key || registeredItem !== parent)) {
            Onboarding.unregisterAnchor(registeredKey, registeredItem)
            registeredItem = null
            registeredKey = ""
        }
        if (!registeredItem && parent && key !== "") {
            Onboarding.registerAnchor(key, parent)
            registeredItem = parent
            registeredKey = key
        }
    }

    onKeyChanged: sync()
    onParentChanged: sync()
    Component.onCompleted: sync()
    Component.onDestruction: {
        if (registeredItem)
            Onboarding.unregisterAnchor(registeredKey, registeredItem)
    }
}
