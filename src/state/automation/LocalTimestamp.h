#pragma once

#include <QHash>

#include <cstdint>
#include <string>

namespace kivo::state {

// Local date and time in ISO 8601 without zone, to the millisecond ("2024-03-07T14:05:09.123"), for many
// timestamps in a row: the zone's offset is looked up once per quarter hour of UTC time (zones change their offset
// on quarter-hour boundaries at the finest), the date is worked out once per day, and the text is assembled without
// QDateTime's formatter, which a listing of 100,000 messages would otherwise spend most of its time in.
class LocalTimestamps {
public:
    // 23 characters for years 0 to 9999; room for any year an int64 of milliseconds reaches.
    static constexpr int maxLength = 40;

    // Writes the text at `out` (at most maxLength characters) and returns its end.
    char *write(std::int64_t msSinceEpoch, char *out);
    std::string format(std::int64_t msSinceEpoch);

private:
    std::int64_t offsetMs(std::int64_t msSinceEpoch);

    QHash<std::int64_t, std::int64_t> m_offsetMsByQuarterHour;
    // A channel's messages come in time order, so the last quarter hour and day nearly always serve the next one.
    std::int64_t m_lastBucket = INT64_MIN;
    std::int64_t m_lastOffsetMs = 0;
    std::int64_t m_lastDay = INT64_MIN;
    char m_lastDate[maxLength] = {}; // "yyyy-MM-ddT"
    int m_lastDateLength = 0;
};

} // namespace kivo::state
