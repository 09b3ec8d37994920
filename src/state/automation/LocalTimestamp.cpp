/*
 * Adds the zone's offset to a UTC time, then splits the local sum into date and clock parts with
 * plain integer arithmetic. write() does the work, taking the offset from offsetMs() and reusing
 * the last day's text, and format() wraps it in a string. Both change the caches without a lock,
 * so one instance must not be used by two threads at once.
 */
#include "LocalTimestamp.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kivo::state {

namespace {

constexpr std::int64_t quarterHourMs = 15 * 60 * 1000;
constexpr std::int64_t dayMs = 24 * 60 * 60 * 1000;

// Rounds down where C++ division truncates towards zero, so times before 1970 get their own
// bucket: -1 / dayMs is 0, but this gives -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

char *twoDigits(char *out, int value)
{
    out[0] = char('0' + value / 10);
    out[1] = char('0' + value % 10);
    return out + 2;
}

} // namespace

std::int64_t LocalTimestamps::offsetMs(std::int64_t msSinceEpoch)
{
    const std::int64_t bucket = floorDiv(msSinceEpoch, quarterHourMs);
    if (bucket != m_lastBucket) {
        auto offset = m_offsetMsByQuarterHour.constFind(bucket);
        if (offset == m_offsetMsByQuarterHour.cend())
            offset = m_offsetMsByQuarterHour.insert(
                bucket, std::int64_t(QDateTime::fromMSecsSinceEpoch(msSinceEpoch).offsetFromUtc()) * 1000);
        m_lastBucket = bucket;
        m_lastOffsetMs = *offset;
    }
    return m_lastOffsetMs;
}

char *LocalTimestamps::write(std::int64_t msSinceEpoch, char *out)
{
    const std::int64_t local = msSinceEpoch + offsetMs(msSinceEpoch);
    const std::int64_t days = floorDiv(local, dayMs);
    if (days != m_lastDay) {
        const std::chrono::year_month_day date {std::chrono::sys_days {std::chrono::days {days}}};
        m_lastDateLength = std::snprintf(m_lastDate, sizeof m_lastDate, "%04d-%02u-%02uT", int(date.year()),
            unsigned(date.month()), unsigned(date.day()));
        m_lastDay = days;
    }
    // Because days was rounded down, this lies within 0 to 86,399,999 even for negative times,
    // which keeps the hour within two digits.
    const auto inDay = int(local - days * dayMs);
    out = std::copy_n(m_lastDate, m_lastDateLength, out);
    out = twoDigits(out, inDay / 3'600'000);
    *out++ = ':';
    out = twoDigits(out, inDay / 60'000 % 60);
    *out++ = ':';
    out = twoDigits(out, inDay / 1000 % 60);
    *out++ = '.';
    const int ms = inDay % 1000;
    *out++ = char('0' + ms / 100);
    return twoDigits(out, ms % 100);
}

std::string LocalTimestamps::format(std::int64_t msSinceEpoch)
{
    char text[maxLength];
    return std::string(text, write(msSinceEpoch, text));
}

} // namespace kivo::state
