/*
 * Checks how a device gets its name, its lasting id and its avatar data. The name tests call the
 * cleaning and fallback functions directly. The identity tests run ensureLanIdentity on a real
 * settings store and a device_id.txt in one temporary folder, because the id is kept in both and
 * each can restore the other. The avatar test covers the size limit for sending and the storing of
 * a peer's picture under a file name made from its fingerprint.
 */
#include "state/link/DeviceIdentity.h"
#include "state/store/AppSettingsStore.h"
#include "support/TestFolder.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;

namespace {

TEST(DeviceIdentity, DisplayNamesAreCleaned)
{
    struct Case {
        QString in;
        QString out;
    };
    // Control characters and angle brackets act as blanks, and runs of blanks shrink to one. In
    // the third case 47 x, a blank and "yz" make 50 characters; the cut at 48 would leave a blank
    // at the end, which goes too, so 47 remain.
    for (const Case &c : {Case {u"  Ana\t<Laptop>  "_s, u"Ana Laptop"_s}, Case {u"a\u0000b\u007Fc"_s, u"a b c"_s},
             Case {QString(47, u'x') + u"  yz"_s, QString(47, u'x')}, Case {QString(60, u'n'), QString(48, u'n')},
             Case {u"\n\t"_s, u""_s}}) {
        EXPECT_EQ(normalizeDeviceDisplayName(c.in), c.out) << c.in.toStdString();
    }
}

TEST(DeviceIdentity, AliasFallsBackToUsableHostNameThenWindowsPc)
{
    EXPECT_EQ(kivoDeviceAlias(u" Desk "_s, u"host"_s), u"Desk"_s);
    EXPECT_EQ(kivoDeviceAlias(u""_s, u" studio-pc "_s), u"studio-pc"_s);
    // Generated names are "android", a dash or underscore and then hex digits, in upper or lower
    // case.
    for (const QString &unusable : {u"LocalHost"_s, u"android-1a2B3c"_s, u"ANDROID_ff"_s, u"  "_s})
        EXPECT_EQ(kivoDeviceAlias(u""_s, unusable), u"Windows PC"_s) << unusable.toStdString();
    EXPECT_TRUE(usableHostName(u"android-phone"_s)) << "not a generated name: not all hex";
}

// The folder is declared before the store that is opened in it, so it is also destroyed after the
// store.
class IdentitySetup : public testing::Test {
protected:
    kivo::test::TestFolder folder;
    std::unique_ptr<AppSettingsStore> settings = AppSettingsStore::open(folder.path());
};

TEST_F(IdentitySetup, FirstStartCreatesAnIdInBothPlacesAndNamesTheDevice)
{
    const LanIdentity identity = ensureLanIdentity(*settings, folder.path(), 47820, u"studio"_s);
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(identity.fingerprint).hasMatch());
    EXPECT_EQ(settings->settings().deviceId, identity.fingerprint);
    EXPECT_EQ(folder.read(u"device_id.txt"_s), identity.fingerprint.toUtf8());
    EXPECT_EQ(settings->settings().deviceName, u"studio"_s);
    EXPECT_EQ(identity, (LanIdentity {u"studio"_s, identity.fingerprint, u"Windows PC"_s, 47820, false}));
    EXPECT_NE(randomFingerprint(), randomFingerprint());
}

TEST_F(IdentitySetup, LostSettingsTakeOverTheFileIdAndSettingsWinOverTheFile)
{
    // The settings hold no id yet, so the file's id is taken, without the blanks and line break
    // around it.
    folder.write(u"device_id.txt"_s, "  abc123\n");
    EXPECT_EQ(ensureLanIdentity(*settings, folder.path(), 1, u"localhost"_s).fingerprint, u"abc123"_s);
    EXPECT_EQ(settings->settings().deviceName, u""_s) << "an unusable host name is not taken";

    // The settings now hold "abc123", so a differing file is not believed but written over.
    folder.write(u"device_id.txt"_s, "other");
    EXPECT_EQ(ensureLanIdentity(*settings, folder.path(), 1, u"localhost"_s).fingerprint, u"abc123"_s);
    EXPECT_EQ(folder.read(u"device_id.txt"_s), "abc123");
}

TEST(Avatars, BroadcastSizeLimitAndPeerStorage)
{
    kivo::test::TestFolder folder;
    // 524,288 bytes is the largest picture accepted; one byte more is refused, as is an empty
    // file.
    const QString exact = folder.write(u"exact.png"_s, QByteArray(524'288, 'a'));
    const QString over = folder.write(u"over.png"_s, QByteArray(524'289, 'a'));
    const QString empty = folder.write(u"empty.png"_s, QByteArray());
    ASSERT_TRUE(encodeAvatarForBroadcast(exact).has_value());
    EXPECT_EQ(QByteArray::fromBase64(encodeAvatarForBroadcast(exact)->toLatin1()).size(), 524'288);
    EXPECT_FALSE(encodeAvatarForBroadcast(over).has_value());
    EXPECT_FALSE(encodeAvatarForBroadcast(empty).has_value());
    EXPECT_FALSE(encodeAvatarForBroadcast(u"  "_s).has_value());

    const auto stored
        = savePeerAvatar(folder.path(), u"../evil/fp"_s, QString::fromLatin1(QByteArray("img").toBase64()));
    ASSERT_TRUE(stored.has_value());
    // The two dots and the slash of "../" each become an underscore, as does the later slash, so
    // the fingerprint is a single file name and the picture stays inside peer_avatars.
    EXPECT_EQ(*stored, folder.file(u"Kivo/peer_avatars/___evil_fp.img"_s));
    EXPECT_FALSE(savePeerAvatar(folder.path(), u"fp"_s, u""_s).has_value());
    EXPECT_FALSE(savePeerAvatar(folder.path(), u"fp"_s, u"not base64 !!"_s).has_value());
}

} // namespace
