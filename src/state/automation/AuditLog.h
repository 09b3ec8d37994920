#pragma once

// The automation audit log: every automation step, every permission decision and every change to paired devices is
// appended with who did it ("user", "system", "watcher" or a client's id), what, in which channel, and a detail.

#include "data/AppDatabase.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kivo::state {

class AuditLog {
public:
    explicit AuditLog(data::AppDatabase &db) : m_db(db) { }

    void record(const QString &action, const QString &actor, std::optional<std::int64_t> channelId = std::nullopt,
        const QString &detail = {})
    {
        m_db.addAutomationAudit(action, actor, channelId, detail);
    }

private:
    data::AppDatabase &m_db;
};

} // namespace kivo::state
