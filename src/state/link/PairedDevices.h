#pragma once

// The devices this one is paired with, and whom to believe: the certificate each proved at pairing (its pin), the
// names and pictures they announced, and the trust test every incoming payload and outgoing transfer passes.

#include "data/AppDatabase.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace kivo::state {

class PairedDevices : public QObject {
    Q_OBJECT

public:
    // The database must outlive this object.
    explicit PairedDevices(data::AppDatabase &db, QObject *parent = nullptr);

    // Newest pairing first.
    QList<data::PairedDevice> list() { return m_db.pairedDevices(); }
    std::optional<data::PairedDevice> find(const QString &fingerprint);
    bool isPaired(const QString &fingerprint) { return find(fingerprint).has_value(); }
    // Nothing for a device that is not paired, "" for a paired one with no pinned certificate, else the pin.
    std::optional<QString> pairingPin(const QString &fingerprint);
    // The digest a paired device must present, or "" when none is pinned (or it is not paired).
    QString pinnedCertificate(const QString &fingerprint) { return pairingPin(fingerprint).value_or(QString()); }
    // True when the device is paired and the certificate is the one pinned for it. A row from before pins were kept
    // is not handed to whoever claims it first: it must pair again.
    bool isAuthenticPeer(const QString &fingerprint, const QString &certSha256);
    std::optional<QString> peerAvatarPath(const std::optional<QString> &fingerprint);

    // The row's id, or -1 for a blank fingerprint.
    std::int64_t upsert(const QString &fingerprint, const QString &name);
    void pinCertificate(const QString &fingerprint, const QString &certSha256);
    void recordProfile(
        const QString &announcedName, const std::optional<QString> &avatarPath, const QString &fingerprint);
    void rename(std::int64_t id, const QString &name);
    void revoke(std::int64_t id);
    void setSyncEnabled(std::int64_t id, bool enabled);

Q_SIGNALS:
    // Added, renamed, revoked, pinned, their sync switch or their announced profile.
    void changed();

private:
    data::AppDatabase &m_db;
};

} // namespace kivo::state
