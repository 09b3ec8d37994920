// Starts the real kivo binary the way a server device runs it, and with its window (offscreen).

#include "support/TestFolder.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class HeadlessStart : public testing::Test {
protected:
    kivo::test::TestFolder home;
    QString dataFolder = home.file(u"data/Kivo"_s);
    QProcess kivo;

    void start(const QStringList &arguments = {u"--headless"_s})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_DATA_HOME"_s, home.file(u"data"_s));
        env.insert(u"KIVO_LAN_INTERFACES"_s, u"lo"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        kivo.setProcessEnvironment(env);
        kivo.start(QStringLiteral(KIVO_BINARY), arguments);
        ASSERT_TRUE(kivo.waitForStarted());
    }

    // What the interface wrote to stderr, without Qt 6.4's notes on modules whose files import their own module.
    QString interfaceWarnings()
    {
        QStringList lines = QString::fromUtf8(kivo.readAllStandardError()).split(u'\n');
        lines.removeIf([](const QString &line) { return !line.contains(u"qrc:/"_s) || line.startsWith(u"Cyclic"_s); });
        return lines.join(u'\n');
    }

    // Reads stdout until the line appears or the process ends.
    bool waitForOutput(const QByteArray &text)
    {
        QByteArray seen;
        QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()) {
            seen += kivo.readAllStandardOutput();
            if (seen.contains(text))
                return true;
            if (kivo.state() == QProcess::NotRunning)
                return false;
            kivo.waitForReadyRead(int(deadline.remainingTime()));
        }
        return false;
    }
};

TEST_F(HeadlessStart, OpensBothStoresAndStopsCleanlyOnSigterm)
{
    start();
    ASSERT_TRUE(waitForOutput("kivo: ready")) << kivo.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(dataFolder + u"/kivo.sqlite"_s));
    EXPECT_TRUE(QFile::exists(dataFolder + u"/device_id.txt"_s));

    kivo.terminate();
    ASSERT_TRUE(kivo.waitForFinished(30'000));
    EXPECT_EQ(kivo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kivo.exitCode(), 0) << kivo.readAllStandardError().toStdString();
}

TEST_F(HeadlessStart, DatabaseThatIsNotSqliteEndsTheStartWithItsReason)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QByteArray garbage = QByteArray("not a database ").repeated(100);
    QFile file(dataFolder + u"/kivo.sqlite"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    start();
    ASSERT_TRUE(kivo.waitForFinished(60'000));
    EXPECT_EQ(kivo.exitCode(), 1);
    const QString error = QString::fromUtf8(kivo.readAllStandardError());
    EXPECT_TRUE(error.contains(u"Kivo failed to start:\n"_s)) << error.toStdString();
    EXPECT_TRUE(error.contains(u"not a database"_s)) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage) << "the user's file is left as it was";
}

} // namespace

TEST_F(HeadlessStart, WindowOpensTheMainScreenWithoutWarningsAndStopsCleanly)
{
    start({u"--dev-shell"_s});
    ASSERT_TRUE(waitForOutput("kivo: window ready")) << kivo.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(dataFolder + u"/kivo.sqlite"_s));

    kivo.terminate();
    ASSERT_TRUE(kivo.waitForFinished(30'000));
    EXPECT_EQ(kivo.exitCode(), 0);
    EXPECT_EQ(interfaceWarnings(), QString());
}

TEST_F(HeadlessStart, WindowShowsWhyTheStartFailedAndStaysOpen)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    QFile file(dataFolder + u"/kivo.sqlite"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("not a database ").repeated(100));
    file.close();

    start({});
    QByteArray error;
    QDeadlineTimer deadline(60'000);
    while (!error.contains("not a database") && !deadline.hasExpired() && kivo.state() == QProcess::Running) {
        kivo.waitForReadyRead(500);
        error += kivo.readAllStandardError();
    }
    EXPECT_TRUE(error.contains("Kivo failed to start:\n")) << error.toStdString();
    // The failed state is final but shown, not an exit: the user reads it and closes the window.
    EXPECT_EQ(kivo.state(), QProcess::Running);
    kivo.terminate();
    ASSERT_TRUE(kivo.waitForFinished(30'000));
}
