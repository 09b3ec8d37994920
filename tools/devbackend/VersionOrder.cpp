/*
 * Compares dotted version strings part by part as numbers, so "1.10" comes after "1.9"; the first
 * pair of parts that differs decides.
 */
#include "VersionOrder.h"

#include <QStringList>

namespace kivo::devbackend {

namespace {

quint64 part(const QStringList &parts, qsizetype index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    // The whole part must parse: "3-beta" or a number too large for 64 bits gives 0, not 3.
    const quint64 value = parts.at(index).toULongLong(&ok);
    return ok ? value : 0;
}

} // namespace

int compareVersions(const QString &left, const QString &right)
{
    const QStringList leftParts = left.trimmed().split(u'.');
    const QStringList rightParts = right.trimmed().split(u'.');
    const qsizetype count = std::max(leftParts.size(), rightParts.size());
    for (qsizetype i = 0; i < count; ++i) {
        const quint64 a = part(leftParts, i);
        const quint64 b = part(rightParts, i);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

} // namespace kivo::devbackend
