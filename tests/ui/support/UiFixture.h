#pragma once

// A complete set of stores behind the Kivo.App scopes, on temporary folders and a link that never touches a
// network: what the screen tests, the screenshot tool run the real QML on. The
// fixture is also the QML singleton `Fixture`, through which a test seeds data and inspects the outcome.

#include "support/FakeNativeLink.h"

#include "ChatScope.h"
#include "DesktopScope.h"
#include "SettingsScope.h"
#include "l10n/AppL10n.h"
#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"
#include "state/link/DiscoveryController.h"
#include "state/link/OutboxController.h"
#include "state/actions/SendActions.h"
#include "state/link/LanLink.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

class QQmlEngine;

namespace kivo::test {

class UiFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder CONSTANT)
    Q_PROPERTY(double now READ now WRITE setNow NOTIFY nowChanged)

public:
    explicit UiFixture(QObject *parent = nullptr);
    ~UiFixture() override;

    // Makes this fixture's scopes the ones QML finds.
    void provideScopes();

    QString folder() const { return m_dir.path(); }
    // The store's clock; 0 follows the system clock.
    double now() const { return double(m_now); }
    void setNow(double ms);

    state::ChatStore &store() { return *m_store; }
    state::AppSettingsStore &settings() { return *m_settings; }
    ui::ChatScope &chat() { return *m_chat; }
    l10n::AppL10n &l10n() { return m_l10n; }

    // Seeding
    Q_INVOKABLE double addChannel(const QString &name);
    Q_INVOKABLE double sendTextAt(const QString &text, double atMs);
    Q_INVOKABLE double receiveText(const QString &channel, const QString &peer, const QString &text);
    // Writes a file under the fixture's folder and returns its path.
    Q_INVOKABLE QString writeFile(const QString &relativePath, const QByteArray &content);
    Q_INVOKABLE QString writeImage(const QString &relativePath, int width, int height, const QString &color);
    Q_INVOKABLE double receiveFile(const QString &channel, const QString &peer, const QString &path, bool burn);
    Q_INVOKABLE double pairDevice(const QString &fingerprint, const QString &name, bool syncEnabled);
    Q_INVOKABLE void setLanguage(const QString &code);
    Q_INVOKABLE void setDisplayName(const QString &name);
    // Forgets every channel, message and paired device, and the guides seen.
    Q_INVOKABLE void reset();

    // Inspection
    // The selected channel's messages as {kind, body, outgoing, burnAfterRead}, oldest first, without search.
    Q_INVOKABLE QVariantList storedMessages() const;
    Q_INVOKABLE bool fileExists(const QString &path) const;
    // Items waiting in the outbox (texts, files and channel announcements to devices out of reach).
    Q_INVOKABLE int outboxPending() const { return m_outbox->pendingCount(); }

Q_SIGNALS:
    void nowChanged();

private:
    QTemporaryDir m_dir;
    std::int64_t m_now = 0;
    FakeNativeLink m_native;
    std::unique_ptr<state::LanLink> m_link;
    std::unique_ptr<state::ChatStore> m_store;
    std::unique_ptr<state::AppSettingsStore> m_settings;
    std::unique_ptr<state::DiscoveryController> m_discovery;
    std::unique_ptr<state::OutboxController> m_outbox;
    std::unique_ptr<state::SendActions> m_send;
    l10n::AppL10n m_l10n;
    std::unique_ptr<ui::SettingsScope> m_settingsScope;
    std::unique_ptr<ui::ChatScope> m_chat;
};

} // namespace kivo::test
