import QtQuick
import Kivo.Kit
import Kivo.App

// Where an outgoing message stands with its devices, beside its time: a clock while some device has yet to get it,
// a check once every device has it, a warning when one cannot get it without the user (its menu offers a retry).
KitIcon {
    id: root

    // "", "waiting", "delivered" or "failed".
    property string mark: ""

    objectName: "deliveryMark"
    visible: mark !== ""
    name: mark === "delivered" ? "check" : mark === "failed" ? "error" : "clock"
    size: 13
    color: mark === "delivered" ? Theme.success : mark === "failed" ? Theme.danger : Theme.textMuted

    HoverHandler {
        id: hover
    }
    Loader {
        active: hover.hovered && root.visible
        // qmllint disable unqualified
        sourceComponent: KitToolTip {
            visible: true
            text: root.mark === "delivered" ? L10n.deliveryDelivered
                : root.mark === "failed" ? L10n.deliveryFailed
                : L10n.deliveryWaiting
        }
        // qmllint enable unqualified
    }
}
