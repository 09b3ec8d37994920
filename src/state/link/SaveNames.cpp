#include "SaveNames.h"

#include "state/link/LanLink.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kivo::state {

namespace {

// The extension is the part from the last dot, dot included; a name whose only dot is its first
// character (".bashrc") has none.
qsizetype extensionStart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? -1 : dot;
}

} // namespace

// One rule for every way a file arrives: a download is named as a push of the same name would be.
QString safeFileName(const QString &name) { return LanLink::receivedFileName(name); }

QString uniqueSavePath(const QString &folder, const QString &name, const QSet<QString> &handedOut)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    auto isFree = [&handedOut](const QString &path) {
        return !handedOut.contains(path) && !QFileInfo::exists(path) && !QFileInfo::exists(path + u".part"_s);
    };

    const QString safe = safeFileName(name);
    const QString candidate = dir.filePath(safe);
    if (isFree(candidate))
        return candidate;
    const qsizetype dot = extensionStart(safe);
    const QString stem = dot < 0 ? safe : safe.left(dot);
    const QString extension = dot < 0 ? QString() : safe.mid(dot);
    for (int n = 1;; ++n) {
        const QString numbered = dir.filePath(stem + u" ("_s + QString::number(n) + u")"_s + extension);
        if (isFree(numbered))
            return numbered;
    }
}

} // namespace kivo::state
