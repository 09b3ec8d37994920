#pragma once

// Pairing between two of the user's devices: the requester asks, the responder's user allows
// or declines, and both then record each other, pinning the certificate the other proved.
// Paired devices also exchange profile updates (alias and avatar).

#include "state/link/LanLink.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace kivo::state {

// Where this module logs; a caller that starts one of its tasks unawaited launches it under this too.
Q_DECLARE_LOGGING_CATEGORY(lcPairing)

class AppSettingsStore;
class ChatStore;
class DiscoveryController;

struct PairRequest {
    QString from;
    QString name;
    std::optional<QString> avatar;
    std::optional<QString> ip;
    std::optional<int> port;
    // The certificate the request arrived with; pinned when the user allows it.
    QString certSha256;
    bool operator==(const PairRequest &) const = default;
};

class PairingController : public QObject {
    Q_OBJECT

public:
    // The wait between two attempts to answer; the controller awaits it bound to itself.
    using Delay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    static constexpr int acceptAttempts = 6;
    static constexpr std::chrono::milliseconds acceptRetryDelay {2000};

    PairingController(ChatStore &store, DiscoveryController &discovery, AppSettingsStore &settings, LanLink &link,
        QString supportFolder, Delay delay = {}, QObject *parent = nullptr);

    const QList<PairRequest> &requests() const { return m_requests; }
    std::optional<PairRequest> current() const;
    // Accept requests without asking (server devices started with --accept-pairing).
    void setAutoAccept(bool autoAccept) { m_autoAccept = autoAccept; }

    QCoro::Task<> requestPair(LanDevice device);
    QCoro::Task<> accept(PairRequest request);
    void decline(const PairRequest &request);

    void onPairRequest(const QString &alias, const std::optional<QString> &avatar, const QString &from,
        const std::optional<QString> &ip, std::optional<int> port, const QString &certSha256);
    void onPairAccept(const QString &alias, const std::optional<QString> &avatar, const QString &from,
        const std::optional<QString> &ip, std::optional<int> port, const QString &certSha256);
    void onProfile(
        const QString &alias, const std::optional<QString> &avatar, const QString &from, const QString &certSha256);

    QCoro::Task<> broadcastProfile();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> sendAccept(QString fingerprint, std::optional<QString> ip, std::optional<int> port, QString pin);
    QCoro::Task<> cachePeerAvatar(QString fingerprint, QString alias, std::optional<QString> avatar);
    std::optional<QString> localAvatar() const;
    std::uint16_t selfPort() const;
    bool isOwnOrEmpty(const QString &fingerprint) const;
    void removeRequest(const QString &from);

    ChatStore &m_store;
    DiscoveryController &m_discovery;
    AppSettingsStore &m_settings;
    LanLink &m_link;
    QString m_supportFolder;
    Delay m_delay;
    QList<PairRequest> m_requests;
    QSet<QString> m_awaitingAccept;
    bool m_autoAccept = false;
};

} // namespace kivo::state
