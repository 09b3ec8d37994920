#include "LocalTimestamp.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>

namespace kivo::state {

namespace {

constexpr std::int64_t quarterHourMs = 15 * 60 * 1000;
constexpr std::int64_t dayMs = 24 * 60 * 60 * 1000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

std::string LocalTimestamps::format(std::int64_t msSinceEpoch)
{
    const std::int64_t bucket = floorDiv(msSinceEpoch, quarterHourMs);
    auto offset = m_offsetMsByQuarterHour.constFind(bucket);
    if (offset == m_offsetMsByQuarterHour.cend())
        offset = m_offsetMsByQuarterHour.insert(
            bucket, std::int64_t(QDateTime::fromMSecsSinceEpoch(msSinceEpoch).offsetFromUtc()) * 1000);
    const std::int64_t local = msSinceEpoch + *offset;

    const std::int64_t days = floorDiv(local, dayMs);
    const std::int64_t inDay = local - days * dayMs;
    const std::chrono::year_month_day date {std::chrono::sys_days {std::chrono::days {days}}};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", int(date.year()), unsigned(date.month()),
        unsigned(date.day()), int(inDay / 3'600'000), int(inDay / 60'000 % 60), int(inDay / 1000 % 60),
        int(inDay % 1000));
    return text;
}

} // namespace kivo::state
