#pragma once

// The program's own objects and scopes, made by the program's own wiring on temporary folders, with only the
// native link swapped for one that never touches a network: what the screen tests and the screenshot tool run
// the real QML on. The account is a real one too, on a service address where nothing listens unless a test gives
// another, and it keeps any session out of the user's keychain. The fixture is also the QML singleton `Fixture`,
// through which a test seeds data and inspects the outcome.

#include "support/FakeNativeLink.h"

#include "ChatScope.h"
#include "SettingsScope.h"
#include "app/AppScopes.h"
#include "app/AppStores.h"
#include "auth/AccountClient.h"
#include "auth/AuthController.h"
#include "auth/SessionVault.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QQmlEngine;

namespace kivo::test {

class UiFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder CONSTANT)
    Q_PROPERTY(double now READ now WRITE setNow NOTIFY nowChanged)

public:
    // A loopback port with no listener: every account request fails at once with a network error.
    static constexpr auto silentAccountServer = "http://127.0.0.1:9";

    explicit UiFixture(
        const QString &accountServer = QString::fromLatin1(silentAccountServer), QObject *parent = nullptr);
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
    // Pairs as a real pairing does, pinning the certificate "cert-<fingerprint>".
    Q_INVOKABLE double pairDevice(const QString &fingerprint, const QString &name, bool syncEnabled);
    // The device drops its pin, as one paired before pins were kept: it has to pair again.
    Q_INVOKABLE void forgetPin(const QString &fingerprint);
    // The name the paired device last announced (its holder name).
    Q_INVOKABLE void announceProfile(const QString &fingerprint, const QString &alias);
    // Discovery hears a device at 127.0.0.<host> (it probes a paired one first, which the fake link answers).
    Q_INVOKABLE void showNearby(const QString &fingerprint, const QString &alias, int host, const QString &deviceType,
        const QString &deviceModel);
    // Every nearby device falls silent long enough to leave the list.
    Q_INVOKABLE void forgetNearby();
    // A device asks to pair, over a connection that proved the certificate `cert`.
    Q_INVOKABLE void receivePairRequest(const QString &fingerprint, const QString &alias, const QString &cert);
    // A script on this computer, calling itself `client`, asks for the channel's messages; the answer's status.
    // On a channel open to automation, a client the user has not answered yet waits for the user's permission.
    Q_INVOKABLE int requestAutomation(double channelId, const QString &client);
    // Pushes wait until the test lets them end (finishPushes); meanwhile progressPushes reports how far each got.
    Q_INVOKABLE void holdPushes(bool hold) { m_native.holdPushes = hold; }
    Q_INVOKABLE void progressPushes(double fraction);
    // Ends every push held so far, with the error (none when empty).
    Q_INVOKABLE void finishPushes(const QString &error);
    // The system clipboard as a copy in another program leaves it: a picture, files from a file manager, a text.
    Q_INVOKABLE void copyPicture(int width, int height, const QString &color);
    Q_INVOKABLE void copyFiles(const QStringList &paths);
    Q_INVOKABLE void copyText(const QString &text);
    // Makes an empty folder under the fixture's folder and returns its path.
    Q_INVOKABLE QString makeFolder(const QString &relativePath);
    Q_INVOKABLE void setLanguage(const QString &code);
    Q_INVOKABLE void setDisplayName(const QString &name);
    Q_INVOKABLE void setAvatar(const QString &path, const QString &url);
    // Forgets every channel, message, paired and nearby device, pending pair request, pending automation request,
    // watched folder and push, the guides seen (the first-run guide back to not started), the profile and the glass
    // choice; the device is called "Desk" again.
    Q_INVOKABLE void reset();
    // Moves the pointer of the window that holds `item` to (x, y) of that window, as a mouse would: what hovers
    // follows it. Offscreen the pointer starts wherever the platform says, which may be over a button.
    Q_INVOKABLE void movePointer(QObject *item, double x, double y);

    // Inspection
    Q_INVOKABLE bool isPaired(const QString &fingerprint) const;
    Q_INVOKABLE QString pinnedCertificate(const QString &fingerprint) const;
    Q_INVOKABLE QString deviceName() const { return m_stores.settings->settings().deviceName; }
    // The alias this device falls back to without a recognition name: the host's name, or "Windows PC".
    Q_INVOKABLE QString hostAlias() const;
    // Files and payloads pushed through the link so far, as {host, port, path, pin}.
    Q_INVOKABLE QVariantList pushes() const;
    Q_INVOKABLE int pendingPairRequests() const { return int(m_stores.pairing->requests().size()); }
    // The selected channel's messages as {kind, body, outgoing, burnAfterRead}, oldest first, without search.
    Q_INVOKABLE QVariantList storedMessages() const;
    Q_INVOKABLE bool fileExists(const QString &path) const;
    // The settings record as stored: displayName, birthday, deviceName, avatarPath, avatarUrl, languageCode,
    // onboardingDone and reduceEffects (undefined until chosen).
    Q_INVOKABLE QVariantMap storedSettings() const;
    // Deliveries waiting in the outbox, one per item and device (texts, files and channel announcements to devices out
    // of reach).
    Q_INVOKABLE int outboxPending() const { return m_stores.outbox->pendingCount(); }

Q_SIGNALS:
    void nowChanged();

private:
    QTemporaryDir m_dir;
    std::int64_t m_now = 0;
    FakeNativeLink m_native;
    app::AppStores m_stores;
    // In creation order, so that each goes before what it uses; the scopes go first.
    std::unique_ptr<auth::SessionVault> m_vault;
    std::unique_ptr<auth::AccountClient> m_client;
    std::unique_ptr<auth::AuthController> m_account;
    app::AppScopes m_scopes;
};

} // namespace kivo::test
