/*
 * Compares a file's lower-cased base name with each token of a lower-cased pattern and stops at
 * the first hit; the folder part of the path plays no role.
 */
#include "WatchPattern.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kivo::state {

bool watchPatternMatches(const QString &pattern, const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    const QString wanted = pattern.trimmed().toLower();
    if (wanted.isEmpty() || wanted == u"*")
        return true;
    static const QRegularExpression separators(u"[,\\s]+"_s);
    for (const QString &raw : wanted.split(separators, Qt::SkipEmptyParts)) {
        const QString token = raw.trimmed();
        if (token.isEmpty())
            continue;
        if (token == u"*")
            return true;
        if (token.startsWith(u"*.")) {
            // Dropping only the star keeps the dot: "*.gz" takes "a.tar.gz" but not "agz".
            if (name.endsWith(token.mid(1)))
                return true;
        } else if (token.startsWith(u'.')) {
            if (name.endsWith(token))
                return true;
        } else if (name == token) {
            // Unlike the suffix tokens, this one needs the whole name.
            return true;
        }
    }
    return false;
}

} // namespace kivo::state
