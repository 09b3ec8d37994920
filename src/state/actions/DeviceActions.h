#pragma once

// What the user can do to a paired device: rename it, unpair it, switch its syncing. Each step is audited. The
// devices panel and the headless console both come here.

#include <QString>

#include <cstdint>

namespace kivo::state {

class AuditLog;
class PairedDevices;

class DeviceActions {
public:
    DeviceActions(PairedDevices &devices, AuditLog &audit) : m_devices(devices), m_audit(audit) { }

    // A name of blanks only changes nothing and is not audited.
    void rename(std::int64_t deviceId, const QString &name);
    void revoke(std::int64_t deviceId);
    void setSyncEnabled(std::int64_t deviceId, bool enabled);

private:
    PairedDevices &m_devices;
    AuditLog &m_audit;
};

} // namespace kivo::state
