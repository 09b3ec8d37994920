pragma Singleton
import QtQuick

// Floating notices ("snack bars") from anywhere; the window's NoticeHost shows them. A new notice replaces the
// one showing.
QtObject {
    signal requested(string text, int durationMs)

    function show(text, durationMs) {
        requested(text, durationMs === undefined ? 2000 : durationMs)
    }
}
