#pragma once

#include <QHash>

#include <cstdint>
#include <string>

namespace kivo::state {

// Local date and time in ISO 8601 without zone, to the millisecond ("2024-03-07T14:05:09.123"), for many
// timestamps in a row: the zone's offset is looked up once per quarter hour of UTC time (zones change their offset
// on quarter-hour boundaries at the finest), and the text is assembled without QDateTime's formatter, which a
// listing of 100,000 messages would otherwise spend most of its time in.
class LocalTimestamps {
public:
    std::string format(std::int64_t msSinceEpoch);

private:
    QHash<std::int64_t, std::int64_t> m_offsetMsByQuarterHour;
};

} // namespace kivo::state
