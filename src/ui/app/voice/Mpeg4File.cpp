#include "Mpeg4File.h"

#include <QFile>
#include <QtEndian>

namespace kivo::ui {

bool isFinishedMpeg4File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 end = file.size();
    qint64 at = 0;
    bool sawIndex = false;
    while (at < end) {
        if (!file.seek(at))
            return false;
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return false;
        quint64 size = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        if (size == 1) {
            if (header.size() < 16)
                return false;
            size = qFromBigEndian<quint64>(header.constData() + 8);
        }
        // Size 0 means "up to the end of the file": what a muxer leaves until it writes the real size.
        if (size < 8 || quint64(end - at) < size)
            return false;
        sawIndex = sawIndex || type == "moov";
        at += qint64(size);
    }
    return sawIndex && at == end;
}

} // namespace kivo::ui
