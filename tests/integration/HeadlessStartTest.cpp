// Starts the real kivo binary the way a server device runs it.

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

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_DATA_HOME"_s, home.file(u"data"_s));
        env.insert(u"KIVO_LAN_INTERFACES"_s, u"lo"_s);
        kivo.setProcessEnvironment(env);
        kivo.start(QStringLiteral(KIVO_BINARY), {u"--headless"_s});
        ASSERT_TRUE(kivo.waitForStarted());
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
