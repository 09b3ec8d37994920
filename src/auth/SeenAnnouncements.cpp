/*
 * Keeps the ids of announcements already shown as a JSON array in one file, oldest first. Nothing
 * is cached: marking an id reads the list, changes it and writes it back whole.
 */
#include "SeenAnnouncements.h"

#include "platform/ReplaceFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace kivo::auth {

namespace {

Q_LOGGING_CATEGORY(lcSeen, "kivo.auth.announcements")

// 200 ids of any sensible length fit many times over; anything larger is not ours.
constexpr qint64 largestFile = 1024 * 1024;

} // namespace

// A file that cannot be read or parsed counts as an empty list.
QStringList SeenAnnouncements::ids() const
{
    const std::optional<QByteArray> content = platform::readSmallFile(m_filePath, largestFile);
    if (!content)
        return {};
    QStringList seen;
    for (const QJsonValue &value : QJsonDocument::fromJson(*content).array())
        if (value.isString())
            seen.append(value.toString());
    return seen;
}

void SeenAnnouncements::markSeen(const QString &id) const
{
    if (id.isEmpty())
        return;
    QStringList seen = ids();
    // Removing before appending avoids duplicates and makes the id the newest, so trimming from
    // the front drops the oldest: with room for three, a, b, c plus d leaves b, c, d.
    seen.removeAll(id);
    seen.append(id);
    if (seen.size() > kept)
        seen = seen.mid(seen.size() - kept);
    const QByteArray content = QJsonDocument(QJsonArray::fromStringList(seen)).toJson(QJsonDocument::Compact);
    if (auto error = platform::replaceFile(m_filePath, content, platform::FileAccess::everyone))
        qCWarning(lcSeen).noquote() << *error;
}

} // namespace kivo::auth
