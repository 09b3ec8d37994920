#pragma once

#include "DeviceTypes.h"
#include "ModelTypes.h"
#include "ProvidedSingleton.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>

namespace kivo::l10n {
class AppL10n;
}

namespace kivo::state {
class AppSettingsStore;
class DeviceActions;
class PairedDevices;
class DiscoveryController;
class LanLink;
class PairingController;
} // namespace kivo::state

namespace kivo::ui {

class NearbyDeviceModel;
class PairedDeviceModel;

// The LAN as the devices panel sees it: this device's name, the devices nearby and the paired ones, and what the
// panel does to them. Work on the network reports back through the *Finished signals, each with an error that is
// "" on success.
class DevicesScope : public QObject, public ProvidedSingleton<DevicesScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Devices)
    QML_SINGLETON

    // What discovery lists, most recently heard first (roles fingerprint, ip, port, alias, deviceType,
    // displayName, addressLine, paired, needsPairing).
    Q_PROPERTY(kivo::ui::NearbyDeviceModel *nearby READ nearby CONSTANT)
    // Every paired device, newest pairing first (roles deviceId, name, fingerprint, trusted, syncEnabled, online,
    // displayName, needsPairing).
    Q_PROPERTY(kivo::ui::PairedDeviceModel *paired READ paired CONSTANT)
    // The name this device goes by on the LAN now.
    Q_PROPERTY(QString thisDeviceAlias READ thisDeviceAlias NOTIFY identityChanged)
    // The recognition name as the user saved it ("" when the system's name is used).
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QString downloadPageUrl READ downloadPageUrl CONSTANT)

public:
    DevicesScope(state::DiscoveryController &discovery, state::PairingController &pairing,
        state::PairedDevices &devices, state::DeviceActions &actions, state::AppSettingsStore &settings,
        state::LanLink &link, const l10n::AppL10n &l10n, QString downloadPageUrl, QObject *parent = nullptr);
    ~DevicesScope() override;

    NearbyDeviceModel *nearby() const { return m_nearby.get(); }
    PairedDeviceModel *paired() const { return m_paired.get(); }
    QString thisDeviceAlias() const;
    QString deviceName() const;
    QString downloadPageUrl() const;

    // Cleans the name up as every device name is, and saves it; an empty name is saved too and hands the alias
    // back to the system's name. False when the settings could not be written.
    Q_INVOKABLE bool saveRecognitionName(const QString &text);
    // Scans and announces now.
    Q_INVOKABLE void refresh();
    // Pushes one file to a nearby device, paired or not (a paired one must prove its pinned certificate). Nothing
    // announces it, so the receiver files it under its "Received" channel; it is not queued for later either.
    Q_INVOKABLE void sendFile(const QString &fingerprint, const QString &path);
    Q_INVOKABLE void requestPair(const QString &fingerprint);
    // "host" or "host:port": asks that address for its device record.
    Q_INVOKABLE void addByAddress(const QString &text);
    Q_INVOKABLE void renameDevice(double deviceId, const QString &name);
    Q_INVOKABLE void unpair(double deviceId);
    Q_INVOKABLE void setSyncEnabled(double deviceId, bool enabled);

Q_SIGNALS:
    void identityChanged();
    void deviceNameChanged();
    void fileSendFinished(const QString &fileName, const QString &deviceAlias, const QString &error);
    void pairRequestFinished(const QString &deviceAlias, const QString &verificationCode, const QString &error);
    // The device asked last has said yes: it is paired, with its certificate pinned.
    void pairingConfirmed(const QString &deviceAlias);
    void addByAddressFinished(const QString &error);

private:
    QCoro::Task<> push(QString fingerprint, QString path);
    QCoro::Task<> askToPair(QString fingerprint);
    QCoro::Task<> probeAddress(QString text);
    void followLanguage();

    state::DiscoveryController &m_discovery;
    state::PairingController &m_pairing;
    state::PairedDevices &m_devices;
    state::DeviceActions &m_actions;
    state::AppSettingsStore &m_settings;
    state::LanLink &m_link;
    const l10n::AppL10n &m_l10n;
    // Where the computer versions of Kivo are offered (KIVO_DOWNLOAD_PAGE_URL, else the build's own).
    const QString m_downloadPageUrl;
    std::unique_ptr<NearbyDeviceModel> m_nearby;
    std::unique_ptr<PairedDeviceModel> m_paired;
    QString m_alias;
    // The device whose answer to our pair request is awaited, and its name as the request showed it.
    QString m_awaitedFingerprint;
    QString m_awaitedAlias;
};

} // namespace kivo::ui
