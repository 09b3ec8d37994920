#include "AutomationController.h"

#include "state/store/ChatStore.h"

using namespace Qt::StringLiterals;

namespace kivo::state {

Q_LOGGING_CATEGORY(lcAutomation, "kivo.automation")

AutomationController::AutomationController(ChatStore &store, QObject *parent) : QObject(parent), m_store(store) { }

void AutomationController::renameDevice(std::int64_t deviceId, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    m_store.renamePairedDevice(deviceId, trimmed);
    m_store.addAutomationAudit(
        u"device_renamed"_s, u"user"_s, std::nullopt, QString::number(deviceId) + u' ' + trimmed);
    Q_EMIT changed();
}

void AutomationController::revokeDevice(std::int64_t deviceId)
{
    m_store.revokeDevice(deviceId);
    m_store.addAutomationAudit(u"device_revoked"_s, u"user"_s, std::nullopt, QString::number(deviceId));
    Q_EMIT changed();
}

void AutomationController::setDeviceSyncEnabled(std::int64_t deviceId, bool enabled)
{
    m_store.setDeviceSyncEnabled(deviceId, enabled);
    m_store.addAutomationAudit(enabled ? u"device_sync_enabled"_s : u"device_sync_disabled"_s, u"user"_s, std::nullopt,
        QString::number(deviceId));
    Q_EMIT changed();
}

} // namespace kivo::state
