/*
 * Passes each device change to PairedDevices and then records it in the audit log as done by
 * "user", with the device id written as text. The change comes first, the record second.
 */
#include "DeviceActions.h"

#include "state/automation/AuditLog.h"
#include "state/link/PairedDevices.h"

using namespace Qt::StringLiterals;

namespace kivo::state {

void DeviceActions::rename(std::int64_t deviceId, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    m_devices.rename(deviceId, trimmed);
    // Renaming device 7 to " Desk " records "7 Desk", with the trimmed name.
    m_audit.record(u"device_renamed"_s, u"user"_s, std::nullopt, QString::number(deviceId) + u' ' + trimmed);
}

void DeviceActions::revoke(std::int64_t deviceId)
{
    m_devices.revoke(deviceId);
    m_audit.record(u"device_revoked"_s, u"user"_s, std::nullopt, QString::number(deviceId));
}

void DeviceActions::setSyncEnabled(std::int64_t deviceId, bool enabled)
{
    m_devices.setSyncEnabled(deviceId, enabled);
    m_audit.record(enabled ? u"device_sync_enabled"_s : u"device_sync_disabled"_s, u"user"_s, std::nullopt,
        QString::number(deviceId));
}

} // namespace kivo::state
