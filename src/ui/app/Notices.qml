pragma Singleton
import QtQuick

// Floating notices ("snack bars") from anywhere; the window's NoticeHost shows them. A new notice replaces the
// one showing.
QtObject {
    signal requested(string text, int durationMs)
    signal withdrawn(string text)

    function show(text, durationMs) {
        requested(text, durationMs === undefined ? 2000 : durationMs)
    }

    // Takes the notice down early when what it says is over (and leaves a newer one showing).
    function withdraw(text) {
        withdrawn(text)
    }
}
