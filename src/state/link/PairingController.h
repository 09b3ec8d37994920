#pragma once

// Pairing between two of the user's devices: the requester asks, the responder's user allows
// or declines, and both then record each other, pinning the certificate the other proved.
// Paired devices also exchange profile updates (alias and avatar).
//
// Both users see the same six-digit code, derived from the two certificates that the request's
// connection proved; a device in the middle shows a different one. The requester accepts an
// answer only over the certificate its request reached, and only for two minutes.

#include "data/AppDatabase.h"
#include "state/link/LanLink.h"

#include <QHash>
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
class DiscoveryController;
class PairedDevices;

struct PairRequest {
    QString from;
    QString name;
    std::optional<QString> avatar;
    std::optional<QString> ip;
    std::optional<int> port;
    // The certificate the request arrived with; pinned when the user allows it.
    QString certSha256;
    // What the requesting device shows its user, to compare.
    QString verificationCode;
    bool operator==(const PairRequest &) const = default;
};

// A request this device sent and that has not been answered yet.
struct OutgoingPairRequest {
    QString fingerprint;
    QString name;
    // The certificate the connection that carried the request proved; the answer must come over it.
    QString certSha256;
    QString verificationCode;
    std::int64_t sentAtMs = 0;
};

struct PairRequestOutcome {
    std::optional<QString> error;
    QString verificationCode;
};

class PairingController : public QObject {
    Q_OBJECT

public:
    // The wait between two attempts to answer; the controller awaits it bound to itself.
    using Delay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    static constexpr int acceptAttempts = 6;
    static constexpr std::chrono::milliseconds acceptRetryDelay {2000};
    static constexpr std::int64_t outgoingLifetimeMs = 120'000;
    // Requests waiting for the user; beyond this the oldest goes.
    static constexpr int maxPendingRequests = 16;
    // A larger avatar is not kept with a waiting request (a real one, 512 KiB of JPEG, is about 700 KB of Base64).
    static constexpr qsizetype maxRequestAvatarBytes = 1024 * 1024;

    PairingController(PairedDevices &devices, DiscoveryController &discovery, AppSettingsStore &settings, LanLink &link,
        QString supportFolder, Delay delay = {}, data::Clock clock = data::systemClock(), QObject *parent = nullptr);

    // "123 456": six digits from the two certificates' digests, the same whichever side computes it.
    static QString verificationCode(const QString &certA, const QString &certB);

    const QList<PairRequest> &requests() const { return m_requests; }
    std::optional<PairRequest> current() const;
    // The request sent to this device and still waiting for its answer, if any.
    std::optional<OutgoingPairRequest> outgoing(const QString &fingerprint) const;
    // A paired device that must pair again before its content counts: its row has no pinned certificate (it
    // predates pins), or it came back with another certificate than the pinned one.
    bool needsPairingAgain(const QString &fingerprint);
    // Content or a request from a paired device's id came over another certificate than its pin.
    void noteCertificateMismatch(const QString &fingerprint);
    // Accept requests without asking (server devices started with --accept-pairing).
    void setAutoAccept(bool autoAccept) { m_autoAccept = autoAccept; }

    QCoro::Task<PairRequestOutcome> requestPair(LanDevice device);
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
    // A device asks to pair and waits for the user (also when it asks again while its earlier request waits).
    void requestArrived(const kivo::state::PairRequest &request);

private:
    QCoro::Task<> sendAccept(QString fingerprint, std::optional<QString> ip, std::optional<int> port, QString pin);
    QCoro::Task<> cachePeerAvatar(QString fingerprint, QString alias, std::optional<QString> avatar);
    std::optional<QString> localAvatar() const;
    std::uint16_t selfPort() const;
    bool isOwnOrEmpty(const QString &fingerprint) const;
    void removeRequest(const PairRequest &answered);
    void queue(PairRequest request);

    PairedDevices &m_devices;
    DiscoveryController &m_discovery;
    AppSettingsStore &m_settings;
    LanLink &m_link;
    QString m_supportFolder;
    Delay m_delay;
    data::Clock m_now;
    QList<PairRequest> m_requests;
    QHash<QString, OutgoingPairRequest> m_outgoing;
    QSet<QString> m_certificateMismatch;
    bool m_autoAccept = false;
};

} // namespace kivo::state
