// The session in a real Secret Service (gnome-keyring on a private D-Bus session, see
// support/with-secret-service): kept across vaults as a restart would, never written to a file, and a session an
// earlier run had to keep in the file moves into the keychain.

#include "auth/SessionVault.h"
#include "support/TestFolder.h"

#include <QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kivo::auth::SessionVault;
using kivo::test::TestFolder;

namespace {

class SessionVaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("KIVO_NO_SECRET_SERVICE"))
            GTEST_SKIP() << "no Secret Service: " << qgetenv("KIVO_NO_SECRET_SERVICE").toStdString();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session: run through tests/support/with-secret-service";
    }

    TestFolder folder;
};

} // namespace

TEST_F(SessionVaultTest, TheSessionLivesInTheKeychainAcrossRestarts)
{
    const QByteArray secret = R"({"access_token":"a","refresh_token":"r"})";
    {
        SessionVault vault(folder.path());
        QCoro::waitFor(vault.store(secret));
        ASSERT_FALSE(vault.usesFile()) << "the keychain did not answer";
    }
    SessionVault restarted(folder.path());
    EXPECT_EQ(QCoro::waitFor(restarted.load()), secret);
    EXPECT_FALSE(QFile::exists(restarted.filePath()));

    // Another instance (another support folder) has its own entry.
    TestFolder otherInstance;
    SessionVault other(otherInstance.path());
    EXPECT_EQ(QCoro::waitFor(other.load()), std::nullopt);

    QCoro::waitFor(restarted.clear());
    EXPECT_EQ(QCoro::waitFor(SessionVault(folder.path()).load()), std::nullopt);
}

TEST_F(SessionVaultTest, ASessionKeptInTheFileMovesIntoTheKeychain)
{
    const QByteArray secret = R"({"access_token":"b","refresh_token":"s"})";
    folder.write(u"account-session.json"_s, secret);
    SessionVault vault(folder.path());
    EXPECT_EQ(QCoro::waitFor(vault.load()), secret);
    EXPECT_FALSE(vault.usesFile());
    EXPECT_FALSE(QFile::exists(vault.filePath()));
    EXPECT_EQ(QCoro::waitFor(SessionVault(folder.path()).load()), secret);
    QCoro::waitFor(vault.clear());
}
