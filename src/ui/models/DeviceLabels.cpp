/*
 * Picks a device's display name by falling through candidates from the most to the least telling,
 * and builds its address line. The functions take the fallback words from the caller and keep
 * nothing between calls but a compiled pattern.
 */
#include "DeviceLabels.h"

#include "state/link/DeviceIdentity.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kivo::ui {

QString nearbyDeviceName(const state::LanDevice &device, const GenericDeviceNames &generic)
{
    // Android hands out "android-<hex>" when the user never named the phone.
    static const QRegularExpression generatedName(
        u"^android[-_][0-9a-f]+$"_s, QRegularExpression::CaseInsensitiveOption);
    const QString alias = state::normalizeDeviceDisplayName(device.alias);
    // The pattern covers the whole alias: "android-3fa2b1" is passed over, while "android-tv" is
    // kept because t is not a hex digit.
    if (!alias.isEmpty() && !generatedName.match(alias).hasMatch())
        return alias;
    const QString model = state::normalizeDeviceDisplayName(device.deviceModel.value_or(QString()));
    if (!model.isEmpty() && model.compare(u"android"_s, Qt::CaseInsensitive) != 0)
        return model;
    const QString type = device.deviceType.value_or(QString());
    if (type == u"mobile")
        return generic.mobile;
    if (type == u"desktop")
        return generic.desktop;
    if (type == u"server")
        return generic.server;
    return generic.other;
}

QString pairedDeviceName(
    const data::PairedDevice &device, const std::optional<QString> &liveName, const GenericDeviceNames &generic)
{
    const QString name = device.name.trimmed();
    const QString holder = device.holderName.value_or(QString()).trimmed();
    // A stored name equal to the holder name counts as announced, not as a nickname, so the live
    // name may replace it.
    if (!name.isEmpty() && name != holder)
        return name;
    if (liveName)
        return *liveName;
    if (!holder.isEmpty())
        return holder;
    return name.isEmpty() ? generic.paired : name;
}

QString deviceAddressLine(const state::LanDevice &device)
{
    // Every link is TLS whatever the device announced, so its scheme would only mislead ("http" reads as unencrypted).
    QString line = device.ip + u':' + QString::number(device.port);
    if (!device.version.isEmpty())
        line += u" · v"_s + device.version;
    return line;
}

} // namespace kivo::ui
