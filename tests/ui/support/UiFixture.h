#pragma once

// The program's own objects and scopes, made by the program's own wiring on temporary folders, with only the
// native link swapped for one that never touches a network: what the screen tests and the screenshot tool run
// the real QML on. The fixture is also the QML singleton `Fixture`, through which a test seeds data and inspects
// the outcome.

#include "support/FakeNativeLink.h"

#include "ChatScope.h"
#include "SettingsScope.h"
#include "app/AppScopes.h"
#include "app/AppStores.h"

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

    state::ChatStore &store() { return *m_stores.chat; }
    state::AppSettingsStore &settings() { return *m_stores.settings; }
    ui::ChatScope &chat() { return *m_scopes.chat; }
    l10n::AppL10n &l10n() { return *m_scopes.l10n; }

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
    Q_INVOKABLE int outboxPending() const { return m_stores.outbox->pendingCount(); }

Q_SIGNALS:
    void nowChanged();

private:
    QTemporaryDir m_dir;
    std::int64_t m_now = 0;
    FakeNativeLink m_native;
    app::AppStores m_stores;
    app::AppScopes m_scopes;
};

} // namespace kivo::test
