#pragma once

// How the conversation views write times, days, channel labels and file names; shared by every layout.

#include "data/Records.h"

#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace kivo::ui {

// A message kind as the screens name it: "text", "link", "file", "media", "voice".
inline QString kindName(data::MessageKind kind)
{
    switch (kind) {
    case data::MessageKind::text:
        return QStringLiteral("text");
    case data::MessageKind::link:
        return QStringLiteral("link");
    case data::MessageKind::file:
        return QStringLiteral("file");
    case data::MessageKind::media:
        return QStringLiteral("media");
    case data::MessageKind::voice:
        return QStringLiteral("voice");
    }
    return QStringLiteral("text");
}

inline std::optional<data::MessageKind> kindFromName(const QString &name)
{
    for (const auto kind : {data::MessageKind::text, data::MessageKind::link, data::MessageKind::file,
             data::MessageKind::media, data::MessageKind::voice})
        if (kindName(kind) == name)
            return kind;
    return std::nullopt;
}

// The decimal text of `value`, left-padded with "0" to at least two characters.
QString two(int value);
// Local hour and minute on a 24-hour clock: 9:05 gives "09:05".
QString hhmm(std::int64_t epochMs);
// Year, month and day joined by "-" without padding (7 March 2024 gives "2024-3-7"); identifies one day separator.
QString dayKeyString(QDate day);
// "Today", "Yesterday" (given in the interface language), else the padded date 2024-03-07.
QString friendlyDay(QDate day, QDate today, const QString &todayText, const QString &yesterdayText);

using data::isImagePath;
using data::isTextPreviewPath;

// The line under a channel's name; English only. A missing value counts as 0.
QString retentionLabel(data::RetentionKind kind, std::optional<std::int64_t> value);
// The first character of the trimmed name, upper-cased, or `blank` when the name is blank.
QString nameInitial(const QString &name, const QString &blank);
// Channels whose lower-cased name contains the trimmed, lower-cased query, in list order.
QList<data::Channel> filterChannels(const QList<data::Channel> &channels, const QString &query);
// The text after the last backslash or slash of a path.
QString fileNameOfPath(const QString &path);
// A clip's length as minutes and seconds, "1:15"; minutes go past 59 rather than into hours ("60:00"), and a
// negative duration counts as none.
QString formatClipDuration(std::int64_t ms);
// "850 KB/s", "3.1 MB/s", "1.2 GB/s": a transfer's speed, in the units every language shows.
QString formatByteRate(double bytesPerSecond);

} // namespace kivo::ui
