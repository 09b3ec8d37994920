#pragma once

#include <QDateTime>
#include <QStringList>

#include <optional>

class QMimeData;

namespace kivo::platform {

// What a paste into the composer attaches: files copied in a file manager, else a picture saved as a PNG file.
// Text, links and remote addresses are not attachments: they paste as text.
struct ClipboardAttachments {
    QStringList files;
    // Set when a picture was there but could not be saved; nothing is attached then.
    std::optional<QString> error;
};

// Whether `data` holds anything takeAttachments turns into files.
bool holdsAttachments(const QMimeData &data);

// Copied local files as they are (folders left out); a picture written into `folder` as "Pasted <date time>.png",
// complete or not at all.
ClipboardAttachments takeAttachments(const QMimeData &data, const QString &folder, const QDateTime &now);

} // namespace kivo::platform
