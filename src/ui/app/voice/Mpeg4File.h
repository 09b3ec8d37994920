#pragma once

#include <QString>

namespace kivo::ui {

// Whether the file is a finished MPEG-4 file: its top-level boxes follow one another exactly to the end of the
// file, none is left open, and the index ("moov") is among them. A file a muxer is still writing fails this: its
// media box still has no size, or the index is missing or cut short.
bool isFinishedMpeg4File(const QString &path);

} // namespace kivo::ui
