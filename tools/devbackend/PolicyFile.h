#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kivo::devbackend {

// The policy file: announcements, the version record and canned answers, changed by hand or by tests while the
// service runs. It is looked at on every request and read again whenever its time or size changed; a file that is
// missing or not a JSON object is reported once and the last good policy stays in force.
class PolicyFile {
public:
    explicit PolicyFile(QString path); // empty: no file, an empty policy

    const QJsonObject &current();

private:
    struct Stamp {
        bool exists = false;
        qint64 modifiedMs = 0;
        qint64 size = 0;
        bool operator==(const Stamp &) const = default;
    };

    QString m_path;
    QJsonObject m_policy;
    std::optional<Stamp> m_seen;
};

} // namespace kivo::devbackend
