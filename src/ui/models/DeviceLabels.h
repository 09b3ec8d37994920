#pragma once

// How the devices panel names and describes a device. Aliases come from whoever announces them, so a
// generated phone name ("android-3fa2b1") says nothing and gives way to the model, or to the kind of device.

#include "data/Records.h"
#include "state/link/LinkTypes.h"

#include <QString>

#include <optional>

namespace kivo::ui {

// The names of devices that say nothing better about themselves, in the interface language.
struct GenericDeviceNames {
    QString mobile = QStringLiteral("Mobile device");
    QString desktop = QStringLiteral("Desktop device");
    QString server = QStringLiteral("Server device");
    QString other = QStringLiteral("Kivo device");
    QString paired = QStringLiteral("Paired device");
    bool operator==(const GenericDeviceNames &) const = default;
};

// The alias, unless it is blank or a generated phone name; then the model, unless it only says "android"; then
// the kind of device.
QString nearbyDeviceName(const state::LanDevice &device, const GenericDeviceNames &generic);

// A nickname the user gave (a name that differs from the one the device announced) always wins. Otherwise the
// device's live name while it is nearby, else the name it last announced, else the stored name.
QString pairedDeviceName(
    const data::PairedDevice &device, const std::optional<QString> &liveName, const GenericDeviceNames &generic);

// "192.168.1.20:47820 · https · v1.4.0"; a device whose version is not known yet has no version part.
QString deviceAddressLine(const state::LanDevice &device);

} // namespace kivo::ui
