#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kivo::platform {

enum class FileAccess { everyone, ownerOnly };

// Writes `content` beside `path` and renames it over `path` only when complete, so a crash mid-write leaves the
// previous complete file in place. The error's text, or nothing.
std::optional<QString> replaceFile(const QString &path, const QByteArray &content, FileAccess access);

// Reads at most `limit` bytes of a file; nothing when the file is missing, unreadable or larger than `limit`, so a
// huge or runaway file is never read whole.
std::optional<QByteArray> readSmallFile(const QString &path, qint64 limit);

} // namespace kivo::platform
