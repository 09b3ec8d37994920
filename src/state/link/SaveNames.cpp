#include "SaveNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kivo::state {

namespace {

const QString fallbackName = u"received_file"_s;

// The extension is the part from the last dot, dot included; a name whose only dot is its first
// character (".bashrc") has none.
qsizetype extensionStart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? -1 : dot;
}

QString withoutTrailingBlanksAndDots(QString name)
{
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace()))
        name.chop(1);
    return name;
}

bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression reserved(u"^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"_s);
    return reserved.match(name.section(u'.', 0, 0).toUpper()).hasMatch();
}

} // namespace

QString safeFileName(const QString &name)
{
    static const QRegularExpression separators(u"[\\\\/]+"_s);
    QString last;
    for (const QString &part : name.split(separators)) {
        if (!part.trimmed().isEmpty())
            last = part.trimmed();
    }
    if (last.isEmpty() || last == u"."_s || last == u".."_s)
        return fallbackName;

    for (QChar &c : last) {
        if (c.unicode() <= 0x1F || c.unicode() == 0x7F || QStringView(u"<>:\"|?*").contains(c))
            c = u'_';
    }
    last = withoutTrailingBlanksAndDots(last.trimmed());
    if (last.isEmpty() || last == u"."_s || last == u".."_s)
        return fallbackName;
    if (isReservedDeviceName(last))
        last.prepend(u'_');
    return last.size() > maxSavedNameLength ? truncateFileName(last) : last;
}

QString truncateFileName(const QString &name)
{
    const qsizetype dot = extensionStart(name);
    QString extension = dot < 0 ? QString() : name.mid(dot);
    if (extension.size() > 40)
        extension.clear();
    const qsizetype keep = std::max<qsizetype>(1, maxSavedNameLength - extension.size());
    QString kept = withoutTrailingBlanksAndDots(name.left(keep));
    if (kept.isEmpty())
        kept = fallbackName;
    return kept + extension;
}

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
