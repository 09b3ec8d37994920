#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kivo::ui {

// Whether the file is a finished MPEG-4 file: its top-level boxes follow one another exactly to the end of the
// file, none is left open, and the index ("moov") is among them. A file a muxer is still writing fails this: its
// media box still has no size, or the index is missing or cut short.
bool isFinishedMpeg4File(const QString &path);

// The length of an MPEG-4 file's presentation in milliseconds, as its index states it: the movie header's duration,
// or, where that is left unset, the longest track's media header. Only box headers and these two small boxes are
// read, never the sound itself, so the answer costs a few reads whatever the clip's length. Nothing when the file
// cannot be read or has no readable index; 0 for an index that holds no sound.
std::optional<qint64> mpeg4DurationMs(const QString &path);

} // namespace kivo::ui
