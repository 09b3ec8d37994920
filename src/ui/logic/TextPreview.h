#pragma once

#include <QString>

namespace kivo::ui {

inline constexpr qint64 textPreviewLimit = 128 * 1024;

// The first 128 KiB of a file, one character per byte (no UTF-8 decoding), or "Could not read file: " and the
// reason.
QString readTextPreview(const QString &path);

} // namespace kivo::ui
