pragma Singleton
import QtQuick

// Opens the devices and sync panel from anywhere (the sidebar, later the compact menu). Returns the panel, so
// callers and tests can follow it.
QtObject {
    readonly property Component panel: Component { DevicesSyncPanel {} }

    function showDevicesSyncSheet(host) {
        if (!host || !host.Window || !host.Window.window)
            return null
        const sheet = panel.createObject(host.Window.window.contentItem) as DevicesSyncPanel
        sheet.open()
        return sheet
    }
}
