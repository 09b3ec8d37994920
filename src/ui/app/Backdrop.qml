pragma Singleton
import QtQuick

// What glass surfaces blur. `layer` is the window's backdrop alone (for panels that lie on it); `scene` is
// everything drawn below the popups (for dialogs, which float over the panels).
QtObject {
    property Item layer: null
    property Item scene: null
}
