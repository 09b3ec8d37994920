/*
 * Turns times, dates, retention settings, names, paths, durations and speeds into the short
 * strings the views show, and filters channels by name. The functions keep no state, and the
 * padded forms all go through one two-digit helper.
 */
#include "ViewFormat.h"

#include <cmath>

#include <QDateTime>
#include <QTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kivo::ui {

QString two(int value) { return QString::number(value).rightJustified(2, u'0'); }

QString hhmm(std::int64_t epochMs)
{
    const QTime time = QDateTime::fromMSecsSinceEpoch(epochMs).time();
    return two(time.hour()) + u':' + two(time.minute());
}

QString dayKeyString(QDate day)
{
    return QString::number(day.year()) + u'-' + QString::number(day.month()) + u'-' + QString::number(day.day());
}

QString friendlyDay(QDate day, QDate today, const QString &todayText, const QString &yesterdayText)
{
    // A day after today gives a negative count, matches neither case and is written as a date.
    const qint64 daysAgo = day.daysTo(today);
    if (daysAgo == 0)
        return todayText;
    if (daysAgo == 1)
        return yesterdayText;
    return QString::number(day.year()) + u'-' + two(day.month()) + u'-' + two(day.day());
}

QString retentionLabel(data::RetentionKind kind, std::optional<std::int64_t> value)
{
    const QString number = QString::number(value.value_or(0));
    switch (kind) {
    case data::RetentionKind::byCount:
        return u"Keep last "_s + number;
    case data::RetentionKind::byAgeDays:
        return u"Auto-clear after "_s + number + u" d"_s;
    case data::RetentionKind::none:
        break;
    }
    return u"Keep everything"_s;
}

QString nameInitial(const QString &name, const QString &blank)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return blank;
    // An emoji or any character outside the basic plane is two UTF-16 units; half of one is not a character.
    const qsizetype length = trimmed.size() > 1 && trimmed[0].isHighSurrogate() && trimmed[1].isLowSurrogate() ? 2 : 1;
    // Upper-casing comes after the cut and may lengthen the result: "ß" becomes "SS".
    return trimmed.left(length).toUpper();
}

QList<data::Channel> filterChannels(const QList<data::Channel> &channels, const QString &query)
{
    const QString needle = query.trimmed().toLower();
    // A query of spaces only trims to nothing and keeps the full list.
    if (needle.isEmpty())
        return channels;
    QList<data::Channel> kept;
    for (const data::Channel &channel : channels) {
        if (channel.name.toLower().contains(needle))
            kept.append(channel);
    }
    return kept;
}

QString fileNameOfPath(const QString &path)
{
    // Without a separator both searches give -1, so the cut starts at 0 and the whole path is
    // returned; a path ending in a separator gives an empty name.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

QString formatClipDuration(std::int64_t ms)
{
    // Part seconds are dropped, not rounded: 75,999 ms is 75 s, shown as "1:15".
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    return QString::number(seconds / 60) + u':' + two(int(seconds % 60));
}

QString formatByteRate(double bytesPerSecond)
{
    constexpr double kilo = 1024;
    // Zero must stay the first argument: std::max returns it when the comparison fails, so a NaN
    // rate also becomes 0.
    const double rate = std::max(0.0, bytesPerSecond);
    if (rate < kilo * kilo)
        return QString::number(std::round(rate / kilo)) + u" KB/s"_s;
    if (rate < kilo * kilo * kilo)
        return QString::number(rate / (kilo * kilo), 'f', 1) + u" MB/s"_s;
    return QString::number(rate / (kilo * kilo * kilo), 'f', 1) + u" GB/s"_s;
}

} // namespace kivo::ui
