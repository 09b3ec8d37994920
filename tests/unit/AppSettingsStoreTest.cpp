/*
 * Runs the settings store against folders on disk and checks both sides of it, the record held in
 * memory and the text of its JSON file. The usual path is open, take the current settings, derive
 * a new record with copyWith, save it, then read the file directly or open a second store on the
 * same folder. Tests share no state, since each one makes its own folder. Reading is expected to
 * fall back to defaults and leave a bad file alone, while a failed save reports its reason as
 * text.
 */
#include "state/store/AppSettingsStore.h"
#include "support/TestFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kivo::state::AppSettings;
using kivo::state::AppSettingsStore;

namespace {

TEST(AppSettingsStore, MissingFileGivesDefaultsAndWritesNothing)
{
    kivo::test::TestFolder folder;
    const auto store = AppSettingsStore::open(folder.path());
    EXPECT_EQ(store->settings(), AppSettings {});
    EXPECT_EQ(store->settings().languageCode, u"zh"_s);
    // Opening must not create the file, or a mere start of the program would leave a settings file
    // behind.
    EXPECT_FALSE(QFile::exists(store->filePath()));
}

TEST(AppSettingsStore, SavesTheExactFormatAndCreatesTheFolder)
{
    kivo::test::TestFolder folder;
    // Neither new nor support exists yet. Opening accepts that, and the first save has to create
    // both levels.
    const auto store = AppSettingsStore::open(folder.file(u"new/support"_s));
    // The spy counts only signals sent after it is connected, so it has to be in place before the
    // save.
    QSignalSpy changed(store.get(), &AppSettingsStore::changed);
    const AppSettings next = store->settings().copyWith(
        {.displayName = u"Ana \"Q\" 李"_s, .deviceName = u"Desk"_s, .languageCode = u"en"_s, .onboardingDone = true});
    EXPECT_EQ(store->save(next), std::nullopt);
    EXPECT_EQ(changed.count(), 1);

    QFile file(store->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole text is compared, so this fixes the key order, the two-space indent, the unescaped
    // non-ASCII letters and the missing newline at the end. reduceEffects has no value yet and
    // therefore has no line here.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), uR"({
  "displayName": "Ana \"Q\" 李",
  "birthday": "",
  "avatarPath": "",
  "avatarUrl": "",
  "deviceId": "",
  "deviceName": "Desk",
  "screenSecure": false,
  "languageCode": "en",
  "onboardingDone": true,
  "syncGuideSeen": false,
  "reviewGuideSeen": false
})"_s);

    // Once chosen, reduceEffects is always written, between onboardingDone and syncGuideSeen.
    EXPECT_EQ(store->save(store->settings().copyWith({.reduceEffects = false})), std::nullopt);
    // This save names only deviceName. The false chosen just before must be carried along and
    // written, which shows that a chosen false is kept apart from no choice.
    EXPECT_EQ(store->save(store->settings().copyWith({.deviceName = u"Desk 2"_s})), std::nullopt);
    // The handle stands at the end of the old text, so it is closed and opened again to read the
    // new content from the start.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(u"\"onboardingDone\": true,\n  \"reduceEffects\": false,\n  \"syncGuideSeen\""_s))
        << text.toStdString();

    const auto reopened = AppSettingsStore::open(folder.file(u"new/support"_s));
    EXPECT_EQ(reopened->settings(), store->settings());
}

// The desktop switches are written only once chosen, so that files of earlier versions read and write back as they
// were; their defaults: closing quits, notifications on, no start at login.
TEST(AppSettingsStore, DesktopSwitchesAreWrittenOnlyOnceChosenAndReadBack)
{
    kivo::test::TestFolder folder;
    const auto store = AppSettingsStore::open(folder.path());
    // Nothing is stored at this point, so these accessors supply the defaults for unset switches.
    EXPECT_FALSE(store->settings().keepsRunningInTray());
    EXPECT_TRUE(store->settings().showsNotifications());
    EXPECT_FALSE(store->settings().startsAtLogin());

    ASSERT_EQ(store->save(store->settings().copyWith({.deviceName = u"Desk"_s})), std::nullopt);
    QFile file(store->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString before = QString::fromUtf8(file.readAll());
    for (const char *key : {"keepInTray", "notifications", "startAtLogin"})
        EXPECT_FALSE(before.contains(QLatin1StringView(key))) << key;
    file.close();

    // Each value is the opposite of its default, so a switch lost in writing or reading shows up
    // below as the default.
    ASSERT_EQ(
        store->save(store->settings().copyWith({.keepInTray = true, .notifications = false, .startAtLogin = true})),
        std::nullopt);
    // A later change of something else keeps them.
    ASSERT_EQ(store->save(store->settings().copyWith({.deviceName = u"Desk 2"_s})), std::nullopt);
    const auto reopened = AppSettingsStore::open(folder.path());
    EXPECT_TRUE(reopened->settings().keepsRunningInTray());
    EXPECT_FALSE(reopened->settings().showsNotifications());
    EXPECT_TRUE(reopened->settings().startsAtLogin());
    EXPECT_EQ(reopened->settings(), store->settings());
}

// One settings file to read. usesDefaults tells whether the record read from it must equal a
// default one; name also becomes part of the test's name.
struct ReadCase {
    const char *name;
    QByteArray file;
    bool usesDefaults;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of ReadCase. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class SettingsFileReading : public testing::TestWithParam<ReadCase> { };

TEST_P(SettingsFileReading, BadFilesFallBackToDefaultsAndStayUntouched)
{
    kivo::test::TestFolder folder;
    folder.write(u"settings.json"_s, GetParam().file);
    const auto store = AppSettingsStore::open(folder.path());
    if (GetParam().usesDefaults)
        EXPECT_EQ(store->settings(), AppSettings {});
    else
        EXPECT_NE(store->settings(), AppSettings {});
    // The bytes must be unchanged after opening. Someone who broke the file by hand can still
    // repair it, because the fallback to defaults is not written over it.
    EXPECT_EQ(folder.read(u"settings.json"_s), GetParam().file);
}

// The last argument turns each case name into a test name suffix, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, SettingsFileReading,
    testing::Values(ReadCase {"NotJson", "{ not json", true}, ReadCase {"Array", "[1, 2]", true},
        ReadCase {"Empty", "", true}, ReadCase {"NumberName", R"({"deviceName": 42})", true},
        ReadCase {"StringFlag", R"({"onboardingDone": "yes"})", true},
        ReadCase {"StringReduce", R"({"reduceEffects": "no"})", true},
        ReadCase {"BadUtf8", "{\"displayName\": \"\xff\xfe\"}", true},
        ReadCase {"Valid", R"({"deviceName": "Desk"})", false}),
    [](const testing::TestParamInfo<ReadCase> &c) { return std::string(c.param.name); });

TEST(AppSettingsStore, ReadingIsTolerantOfNullsBlanksAndUnknownKeys)
{
    kivo::test::TestFolder folder;
    // Null counts as absent and not as a wrong type, so the other keys of this file are still
    // read. Surrounding blanks are cut: "  en  " becomes "en".
    folder.write(u"settings.json"_s, R"({"languageCode": "  en  ", "displayName": null, "deviceName": " Desk ",
        "screenSecure": true, "reduceEffects": null, "unknown": [1], "syncGuideSeen": null})");
    auto store = AppSettingsStore::open(folder.path());
    AppSettings s = store->settings();
    EXPECT_EQ(s.languageCode, u"en"_s);
    EXPECT_EQ(s.deviceName, u"Desk"_s);
    EXPECT_EQ(s.displayName, u""_s);
    EXPECT_TRUE(s.screenSecure);
    EXPECT_FALSE(s.reduceEffects.has_value());

    // screenSecure survives every save; unknown keys are dropped; absent reduceEffects stays absent.
    ASSERT_EQ(store->save(s.copyWith({.birthday = u"1990-01-01"_s})), std::nullopt);
    const QString saved = QString::fromUtf8(folder.read(u"settings.json"_s));
    EXPECT_TRUE(saved.contains(u"\"screenSecure\": true"_s));
    EXPECT_FALSE(saved.contains(u"unknown"_s));
    EXPECT_FALSE(saved.contains(u"reduceEffects"_s));

    // This replaces the file behind the open store, so a fresh store is opened to read it. A
    // language of blanks only is empty after trimming and gives the default.
    folder.write(u"settings.json"_s, R"({"languageCode": "   "})");
    EXPECT_EQ(AppSettingsStore::open(folder.path())->settings().languageCode, u"zh"_s);
}

TEST(AppSettingsStore, FailedWriteKeepsTheRecordInMemoryAndNotifiesNobody)
{
    kivo::test::TestFolder folder;
    // A plain file in the place of a parent folder makes creating the folder fail without relying
    // on permissions, which would not stop a privileged user.
    folder.write(u"blocker"_s, "a file where the folder should be");
    const auto store = AppSettingsStore::open(folder.file(u"blocker/inner"_s));
    QSignalSpy changed(store.get(), &AppSettingsStore::changed);
    const auto error = store->save(store->settings().copyWith({.deviceName = u"Desk"_s}));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(u"blocker"_s)) << error->toStdString();
    // The new value stays in use although it did not reach the disk. The caller learns of the
    // failure from the returned text alone, as no changed signal is sent.
    EXPECT_EQ(store->settings().deviceName, u"Desk"_s);
    EXPECT_EQ(changed.count(), 0);
}

TEST(AppSettings, CopyWithCannotUnsetReduceEffectsOrTouchScreenSecure)
{
    AppSettings s;
    s.screenSecure = true;
    const AppSettings on = s.copyWith({.reduceEffects = true});
    EXPECT_EQ(on.copyWith({}).reduceEffects, true);
    // In the argument of copyWith an empty optional means "leave as it is", so passing nullopt
    // equals leaving the member out, and a value once chosen cannot be cleared this way.
    EXPECT_EQ(on.copyWith({.reduceEffects = std::nullopt}).reduceEffects, true);
    EXPECT_TRUE(on.copyWith({.displayName = u"x"_s}).screenSecure);
}

} // namespace
