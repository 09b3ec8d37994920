#include "platform/Autostart.h"
#include "support/TestFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The tests' standard paths live under the home folder; a temporary one keeps the user's autostart folder out.
class Autostart : public testing::Test {
protected:
    void SetUp() override
    {
        m_home = qgetenv("HOME");
        qputenv("HOME", m_folder.path().toUtf8());
    }
    void TearDown() override { qputenv("HOME", m_home); }

    kivo::test::TestFolder m_folder;
    QByteArray m_home;
};

TEST_F(Autostart, TheEntryStartsThisProgramHiddenAndGoesAwayWhenSwitchedOff)
{
    EXPECT_FALSE(kivo::platform::startsAtLogin());
    ASSERT_EQ(kivo::platform::setStartAtLogin(true), std::nullopt);
    EXPECT_TRUE(kivo::platform::startsAtLogin());

    const QString entry = u".qttest/config/autostart/kivo.desktop"_s;
    const QStringList lines = QString::fromUtf8(m_folder.read(entry)).split(u'\n');
    EXPECT_EQ(lines.value(0), u"[Desktop Entry]"_s);
    EXPECT_TRUE(lines.contains(u"Type=Application"_s));
    EXPECT_TRUE(lines.contains(u"Exec=\"%1\" --hidden"_s.arg(QCoreApplication::applicationFilePath())))
        << lines.join(u'|').toStdString();

    // Switching it on again rewrites the same entry; off removes it, twice is no error.
    ASSERT_EQ(kivo::platform::setStartAtLogin(true), std::nullopt);
    ASSERT_EQ(kivo::platform::setStartAtLogin(false), std::nullopt);
    EXPECT_FALSE(QFile::exists(m_folder.file(entry)));
    EXPECT_EQ(kivo::platform::setStartAtLogin(false), std::nullopt);
}

TEST_F(Autostart, AFolderThatCannotBeMadeIsReportedNotIgnored)
{
    m_folder.write(u".qttest"_s, "a file where the folder would go");
    const auto error = kivo::platform::setStartAtLogin(true);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(kivo::platform::startsAtLogin());
}

// A path with the characters the desktop-entry syntax treats specially inside quotes, and a field code.
TEST(AutostartExec, QuotesAndEscapesTheProgramPath)
{
    struct Case {
        QString program;
        QString exec;
    };
    const Case cases[] = {
        {u"/opt/kivo/kivo"_s, uR"("/opt/kivo/kivo" --hidden)"_s},
        {u"/home/ana/My Apps/kivo"_s, uR"("/home/ana/My Apps/kivo" --hidden)"_s},
        {u"/home/a$b/`x`/k\"q/kivo"_s, uR"("/home/a\\$b/\\`x\\`/k\\"q/kivo" --hidden)"_s},
        {u"/home/back\\slash/100%/kivo"_s, uR"("/home/back\\\\slash/100%%/kivo" --hidden)"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kivo::platform::autostartExec(c.program), c.exec) << c.program.toStdString();
}

} // namespace
