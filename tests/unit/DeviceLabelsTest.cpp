/*
 * Checks the texts shown for a device: the name of a nearby one, the name of a paired one and the
 * address line. The name tests are tables in which a row gives the known names and the expected
 * choice, so a row shows which source wins when several are set. Passing {} for the generic names
 * gives the English defaults; the Chinese set shows that these words come from the caller.
 */
#include "models/DeviceLabels.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kivo::data::PairedDevice;
using kivo::state::LanDevice;
using kivo::ui::GenericDeviceNames;

// GoogleTest finds this printer by the argument's type, and QString lives in the global namespace,
// so the function must stay outside the unnamed one. Failures then show readable text.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The order matters, as the fields are filled by position: mobile, desktop, server, any other
// kind, paired device without a name.
GenericDeviceNames chinese()
{
    return {u"移动设备"_s, u"桌面设备"_s, u"服务器设备"_s, u"Kivo 设备"_s, u"已配对设备"_s};
}

TEST(DeviceLabels, NearbyDevicesAreNamedByAliasThenModelThenKind)
{
    struct Case {
        QString alias;
        std::optional<QString> model;
        std::optional<QString> type;
        QString shown;
    };
    // The first usable source wins: alias, model, then a word for the type. "tablet" and "web"
    // have no word of their own and end at "Kivo device", as a missing type does.
    const Case cases[] = {
        {u"Office PC"_s, u"Windows PC"_s, u"desktop"_s, u"Office PC"_s},
        // The alias is cleaned as every device name is.
        {u"  Office\t<PC> "_s, std::nullopt, std::nullopt, u"Office PC"_s},
        // A generated phone name says nothing; neither does the model "android".
        {u"android-3fa2b1"_s, u"android"_s, u"mobile"_s, u"Mobile device"_s},
        {u"ANDROID_3FA2B1"_s, u"Pixel 8"_s, u"mobile"_s, u"Pixel 8"_s},
        {u"android-3fa2b1"_s, u"Android"_s, u"tablet"_s, u"Kivo device"_s},
        // Only a whole generated name gives way.
        {u"android-phone"_s, u"Pixel 8"_s, u"mobile"_s, u"android-phone"_s},
        {u"my android-3fa2b1"_s, u"Pixel 8"_s, u"mobile"_s, u"my android-3fa2b1"_s},
        {u" "_s, u" "_s, u"desktop"_s, u"Desktop device"_s},
        {u""_s, std::nullopt, u"server"_s, u"Server device"_s},
        {u""_s, std::nullopt, u"web"_s, u"Kivo device"_s},
        {u""_s, std::nullopt, std::nullopt, u"Kivo device"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alias.toStdString());
        LanDevice device;
        device.alias = c.alias;
        device.deviceModel = c.model;
        device.deviceType = c.type;
        EXPECT_EQ(kivo::ui::nearbyDeviceName(device, {}), c.shown);
    }
    LanDevice phone;
    phone.alias = u"android-3fa2b1"_s;
    phone.deviceType = u"mobile"_s;
    EXPECT_EQ(kivo::ui::nearbyDeviceName(phone, chinese()), u"移动设备"_s) << "generic names follow the language";
}

TEST(DeviceLabels, ANicknameWinsThenTheLiveNameThenTheAnnouncedOne)
{
    struct Case {
        const char *what;
        QString name;
        std::optional<QString> holder;
        std::optional<QString> live; // set while the device is nearby
        QString shown;
    };
    // A stored name counts as a nickname when it differs from the name the holder announced. "Den
    // laptop" against "Ada's laptop" is one and beats the live name; " Ada " against "Ada" is
    // equal once trimmed, so the live "Pixel 8" is shown.
    const Case cases[] = {
        {"a nickname stays while online", u"Den laptop"_s, u"Ada's laptop"_s, u"Ada's MacBook"_s, u"Den laptop"_s},
        {"a nickname stays while offline", u"Den laptop"_s, u"Ada's laptop"_s, std::nullopt, u"Den laptop"_s},
        {"no nickname: the live name while online", u"Ada's laptop"_s, u"Ada's laptop"_s, u"Ada's MacBook"_s,
            u"Ada's MacBook"_s},
        {"no nickname: the announced name while offline", u"Ada's laptop"_s, u"Ada's laptop"_s, std::nullopt,
            u"Ada's laptop"_s},
        {"names compare trimmed", u" Ada "_s, u"Ada"_s, u"Pixel 8"_s, u"Pixel 8"_s},
        {"a blank name is no nickname", u"  "_s, u"Phone"_s, std::nullopt, u"Phone"_s},
        {"nothing announced yet: the stored name", u"Phone"_s, std::nullopt, std::nullopt, u"Phone"_s},
        {"no name at all", u""_s, std::nullopt, std::nullopt, u"Paired device"_s},
        {"no name at all, online", u""_s, u" "_s, u"Pixel 8"_s, u"Pixel 8"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PairedDevice device;
        device.name = c.name;
        device.holderName = c.holder;
        EXPECT_EQ(kivo::ui::pairedDeviceName(device, c.live, {}), c.shown);
    }
    // A device with no stored, announced or live name is left with the generic word, here in the
    // caller's language.
    EXPECT_EQ(kivo::ui::pairedDeviceName(PairedDevice {}, std::nullopt, chinese()), u"已配对设备"_s);
}

// Every link is TLS, so the line never names a scheme: "http" would read as unencrypted.
TEST(DeviceLabels, TheAddressLineNamesTheAddressAndAKnownVersionButNoScheme)
{
    LanDevice device;
    device.ip = u"192.168.1.20"_s;
    device.port = 47820;
    device.https = true;
    device.version = u"1.4.0"_s;
    EXPECT_EQ(kivo::ui::deviceAddressLine(device), u"192.168.1.20:47820 · v1.4.0"_s);
    // Turning https off must leave the line exactly as it was.
    device.https = false;
    EXPECT_EQ(kivo::ui::deviceAddressLine(device), u"192.168.1.20:47820 · v1.4.0"_s);
    // Without a version the separator goes too, so no dot is left hanging at the end.
    device.version.clear();
    EXPECT_EQ(kivo::ui::deviceAddressLine(device), u"192.168.1.20:47820"_s);
}

} // namespace
