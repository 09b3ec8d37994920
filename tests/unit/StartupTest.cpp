// Where start-up puts the program's data and the files it receives, and who may read them: the program's own
// wiring over temporary folders, with a link library that never touches a network.

#include "app/AppStores.h"
#include "platform/AppFolders.h"
#include "support/FakeNativeLink.h"
#include "support/TestFolder.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;
using kivo::state::LanLink;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_previous = qgetenv(name);
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv() { m_had ? qputenv(m_name, m_previous) : qunsetenv(m_name); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

TEST(Startup, ReceivedFilesGoUnderAnAbsoluteFolderWhenTheSystemNamesNoDocumentsFolder)
{
    kivo::test::TestFolder home;
    const ScopedEnv homeVariable("HOME", home.path());
    const ScopedEnv configVariable("XDG_CONFIG_HOME", home.file(u".config"_s));
    ASSERT_TRUE(QDir().mkpath(home.file(u".config"_s)));
    // Test mode ignores user-dirs.dirs, which is what this test is about; the folders read are the test's own.
    QStandardPaths::setTestModeEnabled(false);
    const auto restoreTestMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });

    const struct {
        const char *userDirs;
        QString expected;
    } cases[] = {
        {nullptr, home.file(u"Documents"_s)},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home.file(u"Papers"_s)},
        {"XDG_DOCUMENTS_DIR=\n", home.path()},
        {"XDG_DOCUMENTS_DIR=\"\"\n", home.path()},
        {"XDG_DOCUMENTS_DIR=\"Documents\"\n", home.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.userDirs ? c.userDirs : "no user-dirs.dirs");
        QFile::remove(home.file(u".config/user-dirs.dirs"_s));
        if (c.userDirs)
            home.write(u".config/user-dirs.dirs"_s, c.userDirs);
        EXPECT_EQ(kivo::platform::documentsFolder(), c.expected);
    }
}

#ifdef Q_OS_UNIX
int modeOf(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Home folders are often readable by every local user; what the program keeps must not be.
TEST(Startup, TheDataFolderAndItsFilesAreReadableByTheUserAlone)
{
    const mode_t previousMask = ::umask(022); // the usual one, under which a plain new file is readable by all
    const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
    kivo::test::TestFolder home;
    const QString support = home.file(u"share/Kivo"_s);
    kivo::test::FakeNativeLink native;
    const auto open = [&] {
        return kivo::app::openStores({support, home.file(u"Documents"_s)},
            {.makeLink = [&native](const QString &) { return std::make_unique<LanLink>(native); }});
    };
    const auto expectPrivate = [&] {
        EXPECT_EQ(modeOf(support), 0700);
        QStringList files;
        for (QDirIterator it(support, QDir::Files | QDir::Hidden); it.hasNext();) {
            const QString path = it.next();
            files.append(it.fileName());
            EXPECT_EQ(modeOf(path), 0600) << path.toStdString();
        }
        for (const QString &name : {u"kivo.sqlite"_s, u"settings.json"_s, u"device_id.txt"_s})
            EXPECT_TRUE(files.contains(name)) << name.toStdString();
    };
    {
        SCOPED_TRACE("first start");
        kivo::app::AppStores app = open();
        app.chat->addOutgoingText(app.chat->createChannel(u"Notes"_s), u"private"_s);
        expectPrivate();
    }
    // Data left by an earlier version, made under the umask.
    ASSERT_TRUE(QFile::setPermissions(support,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther));
    for (QDirIterator it(support, QDir::Files | QDir::Hidden); it.hasNext();)
        ASSERT_TRUE(QFile::setPermissions(
            it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    {
        SCOPED_TRACE("start over older data");
        kivo::app::AppStores app = open();
        expectPrivate();
    }
}
#endif

} // namespace
