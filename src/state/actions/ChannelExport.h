#pragma once

// Writing a channel's files into one zip archive.

#include "data/Records.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace kivo::state {

// A name safe on every file system: reserved characters and control characters become "-", runs of white space
// one blank; an empty result becomes "channel".
QString safeExportName(const QString &text);
// A safe entry name not yet in `used` (compared without letter case): "a.pdf", then "a (2).pdf", "a (3).pdf"...
// The chosen name is recorded in `used`, lower-cased.
QString uniqueArchiveName(const QString &fileName, QSet<QString> &used);
// The path with ".zip" appended unless it already ends with it in any letter case.
QString withZipSuffix(const QString &path);

struct ArchiveEntry {
    QString sourcePath;
    QString entryName;
    bool operator==(const ArchiveEntry &) const = default;
};

// The attachments whose local file exists, in order, with unique entry names.
QList<ArchiveEntry> archiveEntries(const QList<data::Attachment> &attachments);

// Called after each entry with (done, total); returning false cancels the export.
using ArchiveProgress = std::function<bool(int done, int total)>;

// Writes the entries into a zip archive at `target` (replacing a file the user chose to replace). The archive is
// built under a temporary name beside the target and renamed only when complete, so a failed or cancelled export
// leaves no partial archive behind. Returns the failure's text, or nothing on success. Safe to call off the
// interface thread.
std::optional<QString> writeArchive(
    const QString &target, const QList<ArchiveEntry> &entries, const ArchiveProgress &progress = {});

} // namespace kivo::state
