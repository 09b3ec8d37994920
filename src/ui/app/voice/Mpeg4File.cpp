#include "Mpeg4File.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <functional>

namespace kivo::ui {

namespace {

// A real clip has a handful of boxes on each level; a file with thousands is not one, and reading on would only
// cost time.
constexpr int mostBoxesPerLevel = 4096;
// Beyond this many seconds a stated length is nonsense, and multiplying it into milliseconds could overflow.
constexpr quint64 longestSeconds = quint64(1) << 40;

struct Box {
    QByteArray type;
    qint64 body = 0; // where the contents start
    qint64 end = 0; // one past the last byte
    bool open = false; // its size said "up to the end": what a muxer leaves until it writes the real size
};

// The box whose header starts at `at`, if it is whole within [at, limit).
std::optional<Box> readBox(QFile &file, qint64 at, qint64 limit)
{
    if (limit - at < 8 || !file.seek(at))
        return std::nullopt;
    const QByteArray header = file.read(16);
    if (header.size() < 8)
        return std::nullopt;
    quint64 size = qFromBigEndian<quint32>(header.constData());
    qint64 headerSize = 8;
    bool open = false;
    if (size == 1) {
        if (header.size() < 16)
            return std::nullopt;
        size = qFromBigEndian<quint64>(header.constData() + 8);
        headerSize = 16;
    } else if (size == 0) {
        size = quint64(limit - at);
        open = true;
    }
    if (size < quint64(headerSize) || size > quint64(limit - at))
        return std::nullopt;
    return Box {header.mid(4, 4), at + headerSize, at + qint64(size), open};
}

// Visits the boxes that fill [from, to) one after another; false when they do not fill it exactly.
bool forEachBox(QFile &file, qint64 from, qint64 to, const std::function<void(const Box &)> &visit)
{
    qint64 at = from;
    for (int count = 0; at < to; ++count) {
        const std::optional<Box> box = readBox(file, at, to);
        if (!box || count == mostBoxesPerLevel)
            return false;
        visit(*box);
        at = box->end;
    }
    return at == to;
}

// The first box of `type` among those that fill [from, to).
std::optional<Box> findBox(QFile &file, qint64 from, qint64 to, const char *type)
{
    std::optional<Box> found;
    forEachBox(file, from, to, [&](const Box &box) {
        if (!found && box.type == type)
            found = box;
    });
    return found;
}

// The length a movie header ("mvhd") or a media header ("mdhd") states. Both begin alike: a version, three bytes
// of flags, the times of creation and modification, the time scale (units per second) and the duration in those
// units; version 1 widens the two times and the duration to 64 bits. A duration of all ones means "not known".
std::optional<qint64> headerDurationMs(QFile &file, const Box &header)
{
    if (!file.seek(header.body))
        return std::nullopt;
    const QByteArray bytes = file.read(std::min<qint64>(32, header.end - header.body));
    if (bytes.isEmpty())
        return std::nullopt;
    const char *data = bytes.constData();
    quint32 scale = 0;
    quint64 duration = 0;
    if (data[0] == 0 && bytes.size() >= 20) {
        scale = qFromBigEndian<quint32>(data + 12);
        duration = qFromBigEndian<quint32>(data + 16);
        if (duration == 0xffffffffu)
            duration = 0;
    } else if (data[0] == 1 && bytes.size() >= 32) {
        scale = qFromBigEndian<quint32>(data + 20);
        duration = qFromBigEndian<quint64>(data + 24);
        if (duration == ~quint64(0))
            duration = 0;
    } else {
        return std::nullopt;
    }
    if (scale == 0 || duration / scale >= longestSeconds)
        return std::nullopt;
    return qint64(duration / scale * 1000 + duration % scale * 1000 / scale);
}

} // namespace

bool isFinishedMpeg4File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool sawIndex = false;
    bool sawOpen = false;
    const bool filled = forEachBox(file, 0, file.size(), [&](const Box &box) {
        sawIndex = sawIndex || box.type == "moov";
        sawOpen = sawOpen || box.open;
    });
    return filled && sawIndex && !sawOpen;
}

std::optional<qint64> mpeg4DurationMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Box> index = findBox(file, 0, file.size(), "moov");
    if (!index)
        return std::nullopt;
    std::optional<qint64> movie;
    std::optional<qint64> longestTrack;
    forEachBox(file, index->body, index->end, [&](const Box &box) {
        if (box.type == "mvhd" && !movie) {
            movie = headerDurationMs(file, box);
        } else if (box.type == "trak") {
            const std::optional<Box> media = findBox(file, box.body, box.end, "mdia");
            const std::optional<Box> header = media ? findBox(file, media->body, media->end, "mdhd") : std::nullopt;
            if (const std::optional<qint64> track = header ? headerDurationMs(file, *header) : std::nullopt)
                longestTrack = std::max(longestTrack.value_or(0), *track);
        }
    });
    if (movie && *movie > 0)
        return movie;
    return longestTrack ? longestTrack : movie;
}

} // namespace kivo::ui
