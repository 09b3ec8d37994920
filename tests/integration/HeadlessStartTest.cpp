// Starts the real kivo binary the way a server device runs it, and with its window (offscreen).

#include "support/TestFolder.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Members are built top to bottom, so home has to stand before dataFolder, which takes its path
// from it. They go in reverse: the QProcess is destroyed first and kills a program that a failed
// assertion left running, before the folder it writes to goes.
class HeadlessStart : public testing::Test {
protected:
    kivo::test::TestFolder home;
    QString dataFolder = home.file(u"data/Kivo"_s);
    QProcess kivo;

    // Returns once the process exists, which is before the program has done its work, so a test
    // next waits for a ready line, an error or the exit.
    void start(const QStringList &arguments = {u"--headless"_s})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        // Has to agree with dataFolder: the tests look for the program's files in "Kivo" below
        // this folder.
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
        // Reading empties the buffer, so this covers only what no earlier call took. Only lines
        // naming a qrc:/ file are kept; with none left the result is an empty string.
        QStringList lines = QString::fromUtf8(kivo.readAllStandardError()).split(u'\n');
        lines.removeIf([](const QString &line) { return !line.contains(u"qrc:/"_s) || line.startsWith(u"Cyclic"_s); });
        return lines.join(u'\n');
    }

    // Reads stdout until the line appears or the process ends.
    bool waitForOutput(const QByteArray &text)
    {
        // Collects across reads, because a line may arrive in pieces: "kivo: re" and then "ady"
        // matches only once joined.
        QByteArray seen;
        QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()) {
            // Read before the state is checked, so that the last words of a process that has just
            // ended still count.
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
    // A process that SIGTERM itself ended would report CrashExit; NormalExit shows that the
    // program handled the signal and returned.
    EXPECT_EQ(kivo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kivo.exitCode(), 0) << kivo.readAllStandardError().toStdString();
}

TEST_F(HeadlessStart, DatabaseThatIsNotSqliteEndsTheStartWithItsReason)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    // 15 bytes repeated 100 times make 1,500. The file must not be empty, since SQLite takes an
    // empty file for a new database.
    const QByteArray garbage = QByteArray("not a database ").repeated(100);
    QFile file(dataFolder + u"/kivo.sqlite"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    start();
    // Nothing is sent to the process here: it has to end by itself.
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
    // Checked after the exit, so warnings during shutdown count too. The stderr read in the
    // assertion above runs only when that one fails, so nothing is lost to it.
    EXPECT_EQ(interfaceWarnings(), QString());
}

TEST_F(HeadlessStart, WindowShowsWhyTheStartFailedAndStaysOpen)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    QFile file(dataFolder + u"/kivo.sqlite"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("not a database ").repeated(100));
    file.close();

    // An empty list replaces the default argument, so the program starts without --headless and
    // opens its window.
    start({});
    QByteArray error;
    QDeadlineTimer deadline(60'000);
    while (!error.contains("not a database") && !deadline.hasExpired() && kivo.state() == QProcess::Running) {
        // This wait wakes for stdout, the default read channel, while the reason comes on stderr.
        // The short limit makes the loop look there at least twice a second.
        kivo.waitForReadyRead(500);
        error += kivo.readAllStandardError();
    }
    EXPECT_TRUE(error.contains("Kivo failed to start:\n")) << error.toStdString();
    // The failed state is final but shown, not an exit: the user reads it and closes the window.
    EXPECT_EQ(kivo.state(), QProcess::Running);
    kivo.terminate();
    ASSERT_TRUE(kivo.waitForFinished(30'000));
}

namespace {

// One console command and its answer line.
QString consoleCommand(QProcess &kivo, const QByteArray &command)
{
    kivo.write(command + '\n');
    QByteArray seen;
    QDeadlineTimer deadline(30'000);
    while (!deadline.hasExpired()) {
        // A line may already be buffered from an earlier read; waiting first would hold up its
        // answer.
        if (!kivo.canReadLine())
            kivo.waitForReadyRead(200);
        while (kivo.canReadLine()) {
            const QString line = QString::fromUtf8(kivo.readLine()).trimmed();
            // Other lines, such as events the program prints by itself, are dropped. Lines after
            // the answer stay buffered for the next call, so commands go one at a time.
            if (line.startsWith(u"ok"_s) || line.startsWith(u"error"_s))
                return line;
        }
    }
    // Starts like a real refusal, so a caller's comparison fails and shows this text.
    return u"error: no answer"_s;
}

} // namespace

TEST_F(HeadlessStart, AServerDeviceOpensItsAutomationInterfaceAndItsConsoleAnswersPermissionRequests)
{
    start({u"--headless"_s, u"--console"_s});
    ASSERT_TRUE(waitForOutput("kivo: ready")) << kivo.readAllStandardError().toStdString();
    const QString created = consoleCommand(kivo, "channel Agents");
    ASSERT_TRUE(created.startsWith(u"ok channel "_s)) << created.toStdString();
    // Everything from the third word on: "ok channel 7" gives "7".
    const QString id = created.section(u' ', 2);
    EXPECT_EQ(consoleCommand(kivo, "automation Agents on"), u"ok automation "_s + id + u" on"_s);

    // The interface starts by itself once a channel is open to it, and says where in a file only this user reads.
    const QString apiFile = dataFolder + u"/automation-api.json"_s;
    QDeadlineTimer deadline(30'000);
    while (!QFile::exists(apiFile) && !deadline.hasExpired())
        QThread::msleep(50);
    QFile file(apiFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject api = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(consoleCommand(kivo, "api").startsWith(u"ok api "_s + QString::number(api.value(u"port").toInt())));

    // Makes one blocking request and returns its HTTP status, or 0 when no HTTP answer came. The
    // reply is declared after its manager and so is deleted before it.
    const auto get = [&](const QString &path) {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(api.value(u"url").toString() + path));
        request.setRawHeader("Authorization", "Bearer " + api.value(u"token").toString().toUtf8());
        request.setRawHeader("x-kivo-client", "nightly-build");
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    // The token alone is not enough: the first call of an unknown client is refused with 403, but
    // leaves the request that the console then lists and allows. The same call afterwards gets
    // 200, so the order of these four steps matters.
    EXPECT_EQ(get(u"/messages?channel_id="_s + id), 403);
    EXPECT_EQ(consoleCommand(kivo, "api-requests"), u"ok api-requests nightly-build@"_s + id);
    EXPECT_EQ(consoleCommand(kivo, "api-allow"), u"ok api-allow nightly-build "_s + id);
    EXPECT_EQ(get(u"/messages?channel_id="_s + id), 200);

    // The last channel closed to it: the interface stops and its file goes.
    EXPECT_EQ(consoleCommand(kivo, "automation Agents off"), u"ok automation "_s + id + u" off"_s);
    // The deadline has been running since the wait for the file to appear, so it gets a full 30
    // seconds again.
    deadline.setRemainingTime(30'000);
    while (QFile::exists(apiFile) && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_FALSE(QFile::exists(apiFile));
    kivo.terminate();
    ASSERT_TRUE(kivo.waitForFinished(30'000));
}
