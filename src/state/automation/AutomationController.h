#pragma once

// What scripts and the user do to the automation side of Kivo, each step written to the automation audit log.
// For now: the paired-device operations of the devices panel (rename, unpair, sync switch), which the window,
// the headless console and the automation interface share.

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <cstdint>

namespace kivo::state {

// Where this module logs.
Q_DECLARE_LOGGING_CATEGORY(lcAutomation)

class ChatStore;

class AutomationController : public QObject {
    Q_OBJECT

public:
    explicit AutomationController(ChatStore &store, QObject *parent = nullptr);

    ChatStore &store() const { return m_store; }

    // A name of blanks only changes nothing and is not audited.
    void renameDevice(std::int64_t deviceId, const QString &name);
    void revokeDevice(std::int64_t deviceId);
    void setDeviceSyncEnabled(std::int64_t deviceId, bool enabled);

Q_SIGNALS:
    void changed();

private:
    ChatStore &m_store;
};

} // namespace kivo::state
