#pragma once

#include <QString>
#include <QStringList>

namespace kivo::auth {

// The ids of the announcements this installation has shown, oldest first, at most 200: a JSON array in
// announcements_seen.json in the support folder.
class SeenAnnouncements {
public:
    static constexpr int kept = 200;

    explicit SeenAnnouncements(QString filePath) : m_filePath(std::move(filePath)) { }

    // A missing, unreadable, huge or malformed file reads as none seen; elements that are not texts are skipped.
    QStringList ids() const;
    // Adds the id as the newest (moving it there when it was seen before) and forgets the oldest beyond 200. The
    // file is replaced whole, never left half written; a failure only costs showing it again.
    void markSeen(const QString &id) const;

private:
    QString m_filePath;
};

} // namespace kivo::auth
