/*
 * Keeps the stored rows of paired devices, with the database as its only state: nothing is cached,
 * so a lookup sees the latest write. The trust test is built in steps: find() yields the row,
 * pairingPin() reduces it to a pin, and isAuthenticPeer() compares that pin with the certificate
 * presented. Changes are written first and announced with changed() afterwards, so a slot that
 * reads back gets the new values.
 */
#include "PairedDevices.h"

namespace kivo::state {

using data::PairedDevice;

PairedDevices::PairedDevices(data::AppDatabase &db, QObject *parent) : QObject(parent), m_db(db) { }

std::optional<PairedDevice> PairedDevices::find(const QString &fingerprint)
{
    if (fingerprint.isEmpty())
        return std::nullopt;
    for (PairedDevice &device : m_db.pairedDevices()) {
        if (device.fingerprint == fingerprint)
            return std::move(device);
    }
    return std::nullopt;
}

// Asked for every device discovery lists anew: one read of the paired devices answers both questions.
std::optional<QString> PairedDevices::pairingPin(const QString &fingerprint)
{
    const auto device = find(fingerprint);
    if (!device)
        return std::nullopt;
    return device->certSha256.value_or(QString());
}

bool PairedDevices::isAuthenticPeer(const QString &fingerprint, const QString &certSha256)
{
    if (certSha256.isEmpty())
        return false;
    const QString pin = pairingPin(fingerprint).value_or(QString());
    // An unpaired device and a paired one without a pin both arrive here as "", and both are
    // refused. Case is ignored because pinCertificate() stores lower case while the digest passed
    // in may be in either.
    return !pin.isEmpty() && pin.compare(certSha256, Qt::CaseInsensitive) == 0;
}

std::optional<QString> PairedDevices::peerAvatarPath(const std::optional<QString> &fingerprint)
{
    if (!fingerprint || fingerprint->isEmpty())
        return std::nullopt;
    return m_db.peerAvatarPath(*fingerprint);
}

std::int64_t PairedDevices::upsert(const QString &fingerprint, const QString &name)
{
    const QString trimmed = fingerprint.trimmed();
    // A fingerprint of nothing but spaces writes no row and emits no changed().
    if (trimmed.isEmpty())
        return -1;
    const std::int64_t id = m_db.upsertPairedDevice(trimmed, name);
    Q_EMIT changed();
    return id;
}

void PairedDevices::pinCertificate(const QString &fingerprint, const QString &certSha256)
{
    m_db.pinCertificate(fingerprint, certSha256.toLower());
    // The link reserves room for paired devices by their certificates.
    Q_EMIT changed();
}

void PairedDevices::recordProfile(
    const QString &announcedName, const std::optional<QString> &avatarPath, const QString &fingerprint)
{
    if (fingerprint.isEmpty())
        return;
    // A missing picture or a blank name leaves the stored one as it was, so a partial profile
    // erases nothing. changed() follows even when neither was given.
    if (avatarPath)
        m_db.setPeerAvatar(fingerprint, *avatarPath);
    if (!announcedName.trimmed().isEmpty())
        m_db.setPeerName(fingerprint, announcedName);
    Q_EMIT changed();
}

void PairedDevices::rename(std::int64_t id, const QString &name)
{
    m_db.renamePairedDevice(id, name);
    Q_EMIT changed();
}

void PairedDevices::revoke(std::int64_t id)
{
    m_db.revokeDevice(id);
    Q_EMIT changed();
}

void PairedDevices::setSyncEnabled(std::int64_t id, bool enabled)
{
    m_db.setDeviceSyncEnabled(id, enabled);
    Q_EMIT changed();
}

} // namespace kivo::state
