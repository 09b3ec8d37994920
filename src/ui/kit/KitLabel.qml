import QtQuick

// Text shown exactly as written. Names, bodies and notes come from other devices: read as rich text they could
// lay out markup or make the window fetch an image, so nothing a label shows is ever interpreted.
Text {
    textFormat: Text.PlainText
}
