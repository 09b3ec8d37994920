// The release updater against an in-process HTTPS server whose certificate chains to a CA made for this run, with
// the update folder in a temporary LOCALAPPDATA. The download tests run twice: over loopback (allowed for the test
// alone), and again inside a network namespace, where the server has an ordinary address and a host name that only
// the namespace's own hosts file knows, so the updater's production rules apply unchanged.

#include "update/ReleaseUpdater.h"

#include "lab/NetLab.h"
#include "support/TestFolder.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace Qt::StringLiterals;
using kivo::test::TestFolder;
using kivo::update::ReleaseSource;
using kivo::update::ReleaseUpdater;
using kivo::update::UpdateException;
using kivo::update::UpdateOffer;

namespace {

// The smallest file the PE test accepts: "MZ", the header offset at 60, "PE\0\0" there.
QByteArray peImage(int size = 256, quint32 peOffset = 64, const QByteArray &signature = QByteArray("PE\0\0", 4))
{
    // The filler is a non-zero byte, so the zeros of the signature are there only when they were
    // written on purpose.
    QByteArray image(size, '\x5a');
    image[0] = 'M';
    image[1] = 'Z';
    // The header offset is stored as four little-endian bytes, whatever the byte order of the
    // machine running the test.
    qToLittleEndian(peOffset, image.data() + 60);
    // An offset without room for four bytes leaves the signature out: 253 + 4 is 257, more than a
    // size of 256. The sum is made in 64 bits so that a huge offset cannot wrap round to a small
    // one.
    if (qint64(peOffset) + 4 <= size)
        image.replace(qsizetype(peOffset), 4, signature);
    return image;
}

QString sha256Of(const QByteArray &data)
{
    // toHex gives lower-case digits, the form in which the tests expect checksums.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

void writeFile(const QString &path, const QByteArray &content)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so comparing with non-empty content also proves
    // that the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The error text a download ends with, or empty when it succeeded. waitFor never returns from a throwing task.
struct Outcome {
    QString path;
    QString error;
};

Outcome runDownload(const UpdateOffer &offer, ReleaseUpdater::Progress progress = {})
{
    // The lambda captures nothing and takes its arguments by value, so they live in the
    // coroutine's own frame while the download is suspended.
    const auto wrapped = [](UpdateOffer inner, ReleaseUpdater::Progress onProgress) -> QCoro::Task<Outcome> {
        try {
            // Awaited into a variable first: GCC 12 frees a temporary too early when co_await sits in a brace list.
            QString path = co_await ReleaseUpdater::download(std::move(inner), std::move(onProgress));
            co_return Outcome {path, {}};
        } catch (const UpdateException &refusal) {
            // The refusal must be caught before std::exception, or its text would get the prefix
            // below and match no expected message.
            co_return Outcome {{}, refusal.message()};
        } catch (const std::exception &other) {
            // The prefix keeps an unexpected exception from passing as one of the updater's own
            // refusals or, with an empty text, as a success.
            co_return Outcome {{}, u"other: "_s + QString::fromStdString(other.what())};
        }
    };
    // waitFor runs an event loop until the task ends. The test server lives in the same thread and
    // answers from that loop, so blocking in any other way would stall both sides.
    return QCoro::waitFor(wrapped(offer, std::move(progress)));
}

// Set by the namespace run for the copy of this program it starts: the server's host name and listening address.
QString namedHost() { return qEnvironmentVariable("KIVO_TEST_UPDATE_HOST"); }
QString namedAddress() { return qEnvironmentVariable("KIVO_TEST_UPDATE_ADDRESS"); }
// The offers' URLs are built with this name, so it must be one that the server certificate covers.
QString serverHost() { return namedHost().isEmpty() ? u"127.0.0.1"_s : namedHost(); }

// A CA and a server certificate for 127.0.0.1 (and the namespace's host name) signed by it, made with openssl.
struct TestPki {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey key;
};

bool runOpenssl(const QString &dir, const QStringList &args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(u"openssl"_s, args);
    // waitForFinished also returns false when openssl could not be started, so a machine without
    // it ends up in the same failure message.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << args.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

std::optional<TestPki> makePki(const QString &dir)
{
    // With -nodes the keys are written unencrypted, so they can be loaded below without a
    // passphrase.
    const QStringList ec {u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
    QFile ext(dir + u"/server.ext"_s);
    if (!ext.open(QIODevice::WriteOnly))
        return std::nullopt;
    const QByteArray names = namedHost().isEmpty() ? QByteArray() : ",DNS:" + namedHost().toUtf8();
    ext.write("subjectAltName=IP:127.0.0.1" + names + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // Closing writes the content out before openssl reads the file by name in the third command.
    ext.close();
    // The order matters: the CA comes first, then the server's key and signing request, and the
    // last command needs the files of both. The || chain stops at the first command that fails.
    if (!runOpenssl(dir,
            QStringList {u"req"_s, u"-x509"_s} + ec
                + QStringList {u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                    u"/CN=Update Test CA"_s, u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
                    u"keyUsage=critical,keyCertSign,cRLSign"_s})
        || !runOpenssl(dir,
            QStringList {u"req"_s} + ec
                + QStringList {u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s, u"-subj"_s,
                    u"/CN=127.0.0.1"_s})
        || !runOpenssl(dir,
            {u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s, u"ca.key"_s,
                u"-CAcreateserial"_s, u"-out"_s, u"server.pem"_s, u"-days"_s, u"2"_s, u"-extfile"_s, u"server.ext"_s}))
        return std::nullopt;
    const auto load = [&dir](const QString &name) { return readFile(dir + u'/' + name); };
    TestPki pki {QSslCertificate(load(u"ca.pem"_s)), QSslCertificate(load(u"server.pem"_s)),
        QSslKey(load(u"server.key"_s), QSsl::Ec)};
    // Unreadable PEM text gives null objects rather than an error, so this is where a bad file
    // shows up.
    if (pki.ca.isNull() || pki.server.isNull() || pki.key.isNull())
        return std::nullopt;
    return pki;
}

// Answers each request with the raw bytes the route table gives for its target, then closes the connection.
class TestHttpsServer {
public:
    using Route = std::function<QByteArray(const QByteArray &target, const QByteArray &request)>;

    bool start(const TestPki &pki)
    {
        // The default configuration is copied here, so later changes to the default do not reach a
        // running server.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(pki.server);
        tls.setPrivateKey(pki.key);
        // The server asks the client for no certificate; only the client checks its peer.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        // QSslServer queues a socket only once its TLS handshake is done, and this signal reports
        // exactly that. newConnection would come too early to find it in the queue.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { accept(); });
        // No port is given, so the system picks a free one and parallel runs do not collide.
        // Callers read it back through port().
        return m_server.listen(
            namedAddress().isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(namedAddress()));
    }
    quint16 port() const { return m_server.serverPort(); }
    void setRoute(Route route) { m_route = std::move(route); }

private:
    void accept()
    {
        // One signal may stand for several queued sockets, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // The buffer is shared with the handler below and lives as long as that connection,
            // since one request can arrive over several readyRead signals.
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, request] {
                request->append(socket->readAll());
                const qsizetype end = request->indexOf("\r\n\r\n");
                // The blank line has not arrived yet, so the handler waits for more bytes.
                // Requests are answered on their headers alone; a body would not be read.
                if (end < 0)
                    return;
                // The second word of the request line is the target: "GET /ok/setup.exe HTTP/1.1"
                // gives "/ok/setup.exe". A line without spaces gives an empty target.
                const QByteArray target = request->left(request->indexOf("\r\n")).split(' ').value(1);
                socket->write(m_route(target, request->left(end)));
                // The socket closes only after the written bytes have gone out. The close also
                // marks the end of a body sent without a length.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QSslServer m_server;
    Route m_route;
};

QByteArray response(const QByteArray &status, const QByteArray &headers, const QByteArray &body = {})
{
    // Each line in the headers argument must bring its own line end, because the single one added
    // after it forms the blank line before the body.
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

QByteArray withLength(const QByteArray &body)
{
    return response("200 OK", "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body);
}

class ReleaseUpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder has to outlive makePki, where openssl works in it, and is removed with the
        // suite.
        pkiFolder = new QTemporaryDir;
        const std::optional<TestPki> pki = makePki(pkiFolder->path());
        ASSERT_TRUE(pki);
        // The updater makes its own connections, so the test CA is added to the process-wide
        // default that they start from. This must happen before the first request.
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        client.addCaCertificate(pki->ca);
        QSslConfiguration::setDefaultConfiguration(client);
        server = new TestHttpsServer;
        ASSERT_TRUE(server->start(*pki));
        // In the namespace run the list stays empty, so the named host has to pass the updater's
        // ordinary host rules.
        if (namedHost().isEmpty())
            ReleaseUpdater::setAllowedTestHosts({u"127.0.0.1"_s});
    }
    static void TearDownTestSuite()
    {
        delete server;
        delete pkiFolder;
        // The allowed hosts are process-wide, and other suites in the same program must not
        // inherit the loopback exception.
        ReleaseUpdater::setAllowedTestHosts({});
    }

    void SetUp() override
    {
        // A fresh folder for each test moves the update root with it, so no installer or manifest
        // is left over from the test before.
        qputenv("LOCALAPPDATA", folder.path().toUtf8());
        // A route stays on the shared server after the test that set it, so the installer routes
        // are put back before each test.
        server->setRoute([](const QByteArray &target, const QByteArray &) { return installerRoute(target); });
        // The cap sits between the 256-byte standard image, which must pass, and the 2000 and 5000
        // bytes of the oversized routes.
        ReleaseUpdater::setSizeCapForTests(1000);
    }
    void TearDown() override
    {
        qunsetenv("LOCALAPPDATA");
        ReleaseUpdater::setSizeCapForTests(std::nullopt);
        ReleaseUpdater::setLauncher({});
    }

    static QString base() { return u"https://%1:%2"_s.arg(serverHost()).arg(server->port()); }
    // The default checksum fits the image that the good routes serve. Passing std::nullopt means a
    // release without a published checksum, and any other text a mismatch.
    static UpdateOffer offer(const QString &path, std::optional<QString> sha = sha256Of(peImage()))
    {
        return UpdateOffer {u"1.0.43"_s, base() + path, sha, {}, false};
    }
    QString manifestPath() const { return ReleaseUpdater::updateRoot() + u"/pending-update.json"_s; }

    // The installer routes of the download tests; the size cap is lowered to 1000 bytes for them.
    static QByteArray installerRoute(const QByteArray &target)
    {
        const QByteArray image = peImage();
        // The upper-case name is there to show that the .exe ending is accepted in either case.
        if (target == "/ok/setup.exe" || target == "/hop/0/setup.exe" || target == "/case/SETUP.EXE")
            return withLength(image);
        // The number counts down by one per redirect: /hop/5 goes through 4, 3, 2 and 1 to /hop/0,
        // which serves the image after five redirects. The target is relative, so the client must
        // resolve it against the current URL.
        if (target.startsWith("/hop/")) {
            const int left = target.split('/').value(2).toInt();
            return response("302 Found", "Location: /hop/" + QByteArray::number(left - 1) + "/setup.exe\r\n");
        }
        if (target == "/chunked/setup.exe")
            return response("200 OK", "Transfer-Encoding: chunked\r\n",
                QByteArray::number(image.size(), 16) + "\r\n" + image + "\r\n0\r\n\r\n");
        // A redirect status without a Location header.
        if (target == "/nowhere/setup.exe")
            return response("302 Found", "Content-Length: 0\r\n");
        // The target is the good installer on the same host and port, so the change of scheme is
        // what must be refused.
        if (target == "/plain/setup.exe")
            return response("301 Moved Permanently",
                "Location: http://" + serverHost().toUtf8() + ":" + QByteArray::number(server->port())
                    + "/ok/setup.exe\r\n");
        // Only 256 bytes are sent, far below the cap, so the refusal has to come from the
        // announced 5000.
        if (target == "/huge/setup.exe")
            return response("200 OK", "Content-Length: 5000\r\n", image);
        if (target == "/endless/setup.exe") // no length: only the bytes received can break the cap
            return response("200 OK", {}, peImage(2000));
        if (target == "/long/setup.exe") // more body than announced
            return response("200 OK", "Transfer-Encoding: chunked\r\nContent-Length: 100\r\n",
                QByteArray::number(image.size(), 16) + "\r\n" + image + "\r\n0\r\n\r\n");
        // The connection closes after 256 of the 500 announced bytes, which must not count as a
        // finished download.
        if (target == "/short/setup.exe")
            return response("200 OK", "Content-Length: 500\r\n", image);
        // The length is right and the test passes the matching checksum, so only the check for an
        // executable can refuse it.
        if (target == "/text/setup.exe")
            return withLength(QByteArray(300, 'x'));
        // Unknown targets such as /missing/setup.exe end here and give the HTTP 404 case.
        return response("404 Not Found", "Content-Length: 0\r\n");
    }

    static inline TestHttpsServer *server = nullptr;
    static inline QTemporaryDir *pkiFolder = nullptr;
    TestFolder folder;
};

TEST_F(ReleaseUpdaterTest, EveryRefusalHasItsTextAndLeavesNoPartialOrManifest)
{
    const QString notHttpsExe = u"The published download URL is not a valid HTTPS EXE URL."_s;
    const QString tooLarge = u"The installer exceeds the configured maximum size."_s;
    const QString incomplete = u"The installer download is incomplete."_s;
    struct Case {
        UpdateOffer offer;
        QString error;
    };
    const std::vector<Case> cases {
        {offer(u"/ok/setup.exe"_s), {}}, // the base line: the same server serves a good installer
        {{u"1.0.43"_s, u"http://127.0.0.1/ok/setup.exe"_s, sha256Of(peImage()), {}, false}, notHttpsExe},
        {offer(u"/ok/setup.exe?x=1"_s), notHttpsExe},
        {offer(u"/ok/setup.zip"_s), notHttpsExe},
        {{u"1.0.43"_s, u"https://localhost/setup.exe"_s, sha256Of(peImage()), {}, false}, notHttpsExe},
        {{u"1.0.43"_s, u"https://updates.localhost/setup.exe"_s, sha256Of(peImage()), {}, false}, notHttpsExe},
        {{u"1.0.43"_s, u"https://[::1]/setup.exe"_s, sha256Of(peImage()), {}, false}, notHttpsExe},
        {{u"1.0.43"_s, u"https:///setup.exe"_s, sha256Of(peImage()), {}, false}, notHttpsExe},
        {offer(u"/nowhere/setup.exe"_s), u"The download redirect has no target."_s},
        {offer(u"/plain/setup.exe"_s), u"The installer redirected to a non-HTTPS URL."_s},
        {offer(u"/hop/6/setup.exe"_s), u"The installer exceeded the redirect limit."_s},
        {offer(u"/missing/setup.exe"_s), u"Download failed (HTTP 404)."_s},
        {offer(u"/huge/setup.exe"_s), tooLarge},
        {offer(u"/endless/setup.exe"_s), tooLarge},
        {offer(u"/long/setup.exe"_s), incomplete},
        {offer(u"/short/setup.exe"_s), incomplete},
        {offer(u"/text/setup.exe"_s, sha256Of(QByteArray(300, 'x'))),
            u"The downloaded content is not a Windows PE executable."_s},
        {offer(u"/ok/setup.exe"_s, QString(64, u'0')),
            u"The installer SHA-256 does not match the published release."_s},
        {offer(u"/ok/setup.exe"_s, std::nullopt),
            u"This release has no published checksum, so it cannot be verified."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offer.downloadUrl.toStdString());
        // The base case writes a manifest, so it is removed before each round; otherwise the next
        // refusal would seem to have written one.
        QFile::remove(manifestPath());
        const Outcome outcome = runDownload(c.offer);
        EXPECT_EQ(outcome.error, c.error);
        // The manifest must exist exactly when no error is expected, so the base case also proves
        // that the path looked at is the right one.
        EXPECT_EQ(QFileInfo::exists(manifestPath()), c.error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(ReleaseUpdater::updateRoot() + u"/1.0.43/setup.exe.partial"_s));
    }
}

TEST_F(ReleaseUpdaterTest, GoodDownloadStreamsVerifiesAndWritesTheManifest)
{
    const QByteArray image = peImage();
    struct Case {
        QString path;
        std::optional<qint64> announced;
    };
    // The three cases are the longest redirect chain allowed, a body whose total is unknown in
    // advance, and an upper-case file name that must be kept on disk.
    for (const Case &c : {Case {u"/hop/5/setup.exe"_s, image.size()}, Case {u"/chunked/setup.exe"_s, std::nullopt},
             Case {u"/case/SETUP.EXE"_s, image.size()}}) {
        SCOPED_TRACE(c.path.toStdString());
        std::vector<std::pair<qint64, std::optional<qint64>>> reports;
        UpdateOffer good = offer(c.path, sha256Of(image).toUpper().toLower());
        good.version = u"1.0.43/beta"_s; // the folder name is made safe
        const Outcome outcome = runDownload(
            good, [&reports](qint64 received, std::optional<qint64> total) { reports.emplace_back(received, total); });
        ASSERT_EQ(outcome.error, QString());
        // The slash in "1.0.43/beta" becomes "_", so the version gives one folder, 1.0.43_beta,
        // and not two nested ones.
        const QString expected = ReleaseUpdater::updateRoot() + u"/1.0.43_beta/"_s + QFileInfo(c.path).fileName();
        EXPECT_EQ(outcome.path, expected);
        EXPECT_EQ(readFile(expected), image);
        EXPECT_FALSE(QFileInfo::exists(expected + u".partial"_s));
        ASSERT_FALSE(reports.empty());
        // The last report must show the full 256 bytes. The total beside it is the announced
        // length, and stays empty for the chunked body.
        EXPECT_EQ(reports.back(), std::make_pair(qint64(image.size()), c.announced));

        const QJsonObject manifest = QJsonDocument::fromJson(readFile(manifestPath())).object();
        // QJsonObject returns its keys sorted, so this checks the exact set of members and not the
        // order in which they were written.
        EXPECT_EQ(manifest.keys(), (QStringList {u"installerPath"_s, u"readyAt"_s, u"version"_s}));
        // The manifest keeps the version as published, not the safe form used for the folder.
        EXPECT_EQ(manifest.value("version"_L1).toString(), u"1.0.43/beta"_s);
        EXPECT_EQ(manifest.value("installerPath"_L1).toString(), expected);
        const QString readyAt = manifest.value("readyAt"_L1).toString();
        // The ending Z marks the time as UTC, so it means the same after a change of time zone.
        EXPECT_TRUE(readyAt.endsWith(u'Z')) << readyAt.toStdString();
        EXPECT_TRUE(QDateTime::fromString(readyAt, Qt::ISODateWithMs).isValid());
    }

    // A later failed download of the same release removes its partial file but not the installer already in place.
    const QString installer = ReleaseUpdater::updateRoot() + u"/1.0.43/setup.exe"_s;
    // The good download comes first, so that the failing one aims at a path that is already taken.
    // The image must survive, which means that the new file may replace it only after its checksum
    // has matched.
    ASSERT_EQ(runDownload(offer(u"/ok/setup.exe"_s)).error, QString());
    EXPECT_EQ(runDownload(offer(u"/ok/setup.exe"_s, QString(64, u'f'))).error,
        u"The installer SHA-256 does not match the published release."_s);
    EXPECT_EQ(readFile(installer), image);
}

TEST(ReleaseUpdaterVersions, ComparesTheRunningVersionWithAnother)
{
    const std::vector<std::pair<QString, int>> cases {
        {u"1.0.42"_s, 0}, {u"v1.0.42"_s, 0}, {u"V1.0.42"_s, 0}, {u" 1.0.42 "_s, 0}, {u"1.0.42-beta"_s, 0},
        {u"1.0.42-rc1"_s, 0}, {u"1.0.42.0"_s, 0}, {u"1.0.43"_s, -1}, {u"1.0.42.1"_s, -1}, {u"1.1"_s, -1}, {u"2"_s, -1},
        {u"1.0.100"_s, -1}, {u"1.0.41"_s, 1}, {u"1.0"_s, 1}, {u"1.0.x"_s, 1}, {u""_s, 1},
        {u"vv1.0.43"_s, 1}, // only one "v" goes, so the first piece is not a number
    };
    for (const auto &[other, expected] : cases)
        EXPECT_EQ(ReleaseUpdater::compareVersions(u"1.0.42"_s, other), expected) << other.toStdString();
}

TEST(ReleaseUpdaterFiles, RecognisesOnlyAPeHeaderInsideTheFile)
{
    const TestFolder folder;
    // Offset 64 in 68 bytes is the tightest fit, since 64 + 4 is 68. With 256 bytes the last
    // usable offset is 252, so 253 fails. For offset 40 the signature really is written there, so
    // the refusal rests on the offset lying inside the 64-byte DOS header.
    const std::vector<std::pair<QByteArray, bool>> cases {
        {peImage(), true},
        {peImage(68, 64), true}, // the header's signature ends exactly at the end of the file
        {peImage(63, 64).left(63), false},
        {QByteArray("XZ") + peImage().mid(2), false},
        {peImage(256, 253), false}, // offset beyond the end minus 4
        {peImage(256, 40), false}, // offset inside the DOS header
        {peImage(256, 64, "PE\0\1"), false},
        {peImage(256, 64, "NE\0\0"), false},
    };
    int index = 0;
    for (const auto &[content, expected] : cases) {
        const QString path = folder.write(u"f%1.exe"_s.arg(index++), content);
        EXPECT_EQ(ReleaseUpdater::isWindowsExecutable(path), expected) << index;
    }
    // A file that does not exist counts as no executable rather than as an error.
    EXPECT_FALSE(ReleaseUpdater::isWindowsExecutable(folder.file(u"missing.exe"_s)));
}

class ReleaseUpdaterLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("LOCALAPPDATA", folder.path().toUtf8());
        // The launcher is replaced by a recorder, so no installer is ever started. It captures
        // this, which is why TearDown has to take it out before the fixture goes away.
        ReleaseUpdater::setLauncher([this](const QString &program, const QStringList &args, const QString &dir) {
            launches.push_back({program, args, dir});
            return launcherWorks;
        });
    }
    void TearDown() override
    {
        ReleaseUpdater::setLauncher({});
        qunsetenv("LOCALAPPDATA");
    }
    QString manifestPath() const { return ReleaseUpdater::updateRoot() + u"/pending-update.json"_s; }

    // What the updater handed over for one start, kept so that the program, arguments and working
    // folder can be checked afterwards.
    struct Launch {
        QString program;
        QStringList args;
        QString dir;
    };
    std::vector<Launch> launches;
    // The answer given back to the updater; false plays an installer that could not be started.
    bool launcherWorks = true;
    TestFolder folder;
};

TEST_F(ReleaseUpdaterLaunchTest, StartsANewerVerifiedInstallerSilentlyAndKeepsTheManifest)
{
    const QString installer = ReleaseUpdater::updateRoot() + u"/1.0.43/setup.exe"_s;
    writeFile(installer, peImage());
    // The unreadable readyAt is deliberate: the time must not decide whether the installer is
    // launched.
    const QByteArray manifest = QJsonDocument(
        QJsonObject {{u"version"_s, u"1.0.43"_s}, {u"installerPath"_s, installer},
            {u"readyAt"_s,
                u"garbage"_s}}).toJson();
    writeFile(manifestPath(), manifest);

    EXPECT_TRUE(ReleaseUpdater::tryLaunchPending(u"1.0.42"_s));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, installer);
    // The whole list is compared, order included, so a dropped, added or moved switch fails the
    // test.
    EXPECT_EQ(launches[0].args,
        (QStringList {u"/VERYSILENT"_s, u"/SUPPRESSMSGBOXES"_s, u"/NOCANCEL"_s, u"/NORESTART"_s,
            u"/CLOSEAPPLICATIONS"_s, u"/RESTARTAPPLICATIONS"_s}));
    EXPECT_EQ(launches[0].dir, QFileInfo(installer).absolutePath());
    EXPECT_EQ(readFile(manifestPath()), manifest); // the next start tries again if the install did not happen
}

TEST_F(ReleaseUpdaterLaunchTest, AnUnusableManifestLaunchesNothing)
{
    const QString root = ReleaseUpdater::updateRoot();
    const QString inside = root + u"/1.0.43/setup.exe"_s;
    // The copies inside the root, in Elsewhere and in the sibling folder are valid executables, so
    // a refusal cannot come from their content. Only notes.exe has the wrong content.
    writeFile(inside, peImage());
    writeFile(root + u"/1.0.43/notes.exe"_s, QByteArray(300, 'x'));
    writeFile(folder.file(u"Elsewhere/setup.exe"_s), peImage());
    // There is no slash before Old, so this folder's path begins with the full text of the update
    // root. A plain prefix comparison would take it for part of the root.
    writeFile(root + u"Old/setup.exe"_s, peImage());
    // Both members are taken as QJsonValue so that the cases can put a number, an object or null
    // where text belongs.
    const auto manifest = [](const QJsonValue &version, const QJsonValue &path) {
        return QJsonDocument(QJsonObject {{u"version"_s, version}, {u"installerPath"_s, path},
                                 {u"readyAt"_s, u"2025-01-31T08:15:30.123Z"_s}})
            .toJson();
    };
    struct Case {
        const char *name;
        QByteArray content;
        bool kept; // an unreadable manifest is left alone; a readable but unusable one is deleted
        bool launcherWorks = true;
    };
    // The running version is 1.0.42. 1.0.9 is older as a number although it sorts later as text,
    // and 1.0.42-rc1 counts as equal, so neither may start. The path with .. begins inside the
    // root and leads out of it, so it has to be resolved before it is compared.
    const std::vector<Case> cases {
        {"invalid JSON", "{\"version\": \"1.0.43\", ", true},
        {"not an object", "[\"1.0.43\"]", true},
        {"version of the wrong type", manifest(1.43, inside), true},
        {"path of the wrong type", manifest(u"1.0.43"_s, QJsonObject {}), true},
        {"null version", manifest(QJsonValue::Null, inside), true},
        {"outside the update folder", manifest(u"1.0.43"_s, folder.file(u"Elsewhere/setup.exe"_s)), false},
        {"sibling folder with the same prefix", manifest(u"1.0.43"_s, root + u"Old/setup.exe"_s), false},
        {"escape through ..", manifest(u"1.0.43"_s, root + u"/../../Elsewhere/setup.exe"_s), false},
        {"same version", manifest(u"1.0.42"_s, inside), false},
        {"pre-release of the same version", manifest(u"1.0.42-rc1"_s, inside), false},
        {"older version", manifest(u"1.0.9"_s, inside), false},
        {"missing installer", manifest(u"1.0.43"_s, root + u"/1.0.43/gone.exe"_s), false},
        {"not a PE file", manifest(u"1.0.43"_s, root + u"/1.0.43/notes.exe"_s), false},
        {"installer cannot start", manifest(u"1.0.43"_s, inside), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The manifest is written anew each round, since a case with kept set to false ends with
        // it deleted.
        writeFile(manifestPath(), c.content);
        launcherWorks = c.launcherWorks;
        launches.clear();
        EXPECT_FALSE(ReleaseUpdater::tryLaunchPending(u"1.0.42"_s));
        // Only the last case may reach the launcher, which then reports failure. For the others
        // even an attempt would be wrong.
        EXPECT_EQ(launches.size(), c.launcherWorks ? 0u : 1u);
        EXPECT_EQ(QFileInfo::exists(manifestPath()), c.kept);
        EXPECT_TRUE(QFileInfo::exists(inside)); // installers are never deleted
    }
    // Without any manifest, the normal state when no update is waiting, the answer is a plain
    // false.
    launches.clear();
    QFile::remove(manifestPath());
    EXPECT_FALSE(ReleaseUpdater::tryLaunchPending(u"1.0.42"_s));
    EXPECT_TRUE(launches.empty());
}

TEST_F(ReleaseUpdaterTest, ReleaseCheckTurnsOnlyAUsableAnswerIntoAnOffer)
{
    // The base has a path of its own, /mc, which must stay in front of the API path in the request
    // checked below.
    const ReleaseSource source {.restBase = base() + u"/mc"_s,
        .appKey = u"test-app-key"_s,
        .runningVersion = u"1.0.42"_s,
        .channel = u"stable"_s};
    const QString sha(64, u'a');
    struct Case {
        const char *name;
        QByteArray status;
        QJsonObject body;
        std::optional<UpdateOffer> expected;
    };
    // The text values are padded with blanks and the checksum is in upper case, so the expected
    // offer also proves the trimming and the change to lower case.
    const QJsonObject full {{u"ok"_s, true}, {u"has_update"_s, true}, {u"latest_version"_s, u" 1.0.43 "_s},
        {u"download_url"_s, u" https://example.invalid/setup.exe "_s}, {u"sha256"_s, u" "_s + sha.toUpper()},
        {u"notes"_s, u" Fixes \n"_s}, {u"force_update"_s, true}};
    // An undefined value means that the member is removed. That keeps an absent member apart from
    // one that is present and null.
    const auto with = [&full](const QString &member, const QJsonValue &value) {
        QJsonObject changed = full;
        if (value.isUndefined())
            changed.remove(member);
        else
            changed.insert(member, value);
        return changed;
    };
    const UpdateOffer expected {u"1.0.43"_s, u"https://example.invalid/setup.exe"_s, sha, u"Fixes"_s, true};
    // A release without a checksum is still offered at this stage; the refusal for it comes from
    // the download.
    UpdateOffer withoutSha = expected;
    withoutSha.sha256.reset();
    UpdateOffer notForced = expected;
    notForced.forceUpdate = false;
    // Each case changes one thing in the full answer. A null or absent checksum keeps the offer,
    // while one with 63 digits or a "g" voids it. The text "true" does not force the update. The
    // server error sends the full body, so its status alone must rule it out.
    const std::vector<Case> cases {
        {"full offer", "200 OK", full, expected},
        {"null checksum", "200 OK", with(u"sha256"_s, QJsonValue::Null), withoutSha},
        {"absent checksum", "200 OK", with(u"sha256"_s, QJsonValue::Undefined), withoutSha},
        {"force as text", "200 OK", with(u"force_update"_s, u"true"_s), notForced},
        {"63-digit checksum", "200 OK", with(u"sha256"_s, sha.left(63)), std::nullopt},
        {"checksum with g", "200 OK", with(u"sha256"_s, sha.left(63) + u'g'), std::nullopt},
        {"no update", "200 OK", with(u"has_update"_s, false), std::nullopt},
        {"ok missing", "200 OK", with(u"ok"_s, QJsonValue::Undefined), std::nullopt},
        {"blank version", "200 OK", with(u"latest_version"_s, u"  "_s), std::nullopt},
        {"null url", "200 OK", with(u"download_url"_s, QJsonValue::Null), std::nullopt},
        {"numeric version", "200 OK", with(u"latest_version"_s, 1.0), std::nullopt},
        {"server error", "500 Internal Server Error", full, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray seen;
        const QByteArray body = QJsonDocument(c.body).toJson();
        // The route refers to this round's locals, which works because waitFor below returns only
        // after the answer has been handled.
        server->setRoute([&](const QByteArray &target, const QByteArray &request) {
            // Header names may arrive in any case, so the request is lowered before the search,
            // and the values looked for are lower case as well. The target keeps its case.
            seen = target + "\n" + request.toLower();
            return response(c.status, "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body);
        });
        const std::optional<UpdateOffer> offer = QCoro::waitFor(ReleaseUpdater::checkForUpdate(source));
        EXPECT_TRUE(seen.startsWith("/mc/api/v1/version/check?current=1.0.42&channel=stable\n")) << seen.data();
        EXPECT_TRUE(seen.contains("x-app-key: test-app-key")) << seen.data();
        EXPECT_TRUE(seen.contains("user-agent: kivo/1.0")) << seen.data();
        // This has to be an ASSERT: the checks below read the expected offer, which is empty when
        // none should come back.
        ASSERT_EQ(offer.has_value(), c.expected.has_value());
        if (offer) {
            EXPECT_EQ(offer->version, c.expected->version);
            EXPECT_EQ(offer->downloadUrl, c.expected->downloadUrl);
            EXPECT_EQ(offer->sha256, c.expected->sha256);
            EXPECT_EQ(offer->notes, c.expected->notes);
            EXPECT_EQ(offer->forceUpdate, c.expected->forceUpdate);
        }
    }
}

// The download tests again, in a namespace of their own: the server listens on the namespace's address and is reached
// as updates.kivo.test, a name that `ip netns exec` gives the process through the namespace's hosts file.
TEST(ReleaseUpdaterNamespace, DownloadsThroughANamedHostThatIsNotLoopback)
{
    // The program started below inherits the host variable, so this stops it from starting a
    // namespace run of its own.
    if (!namedHost().isEmpty())
        GTEST_SKIP() << "already the namespace run";
    // Where namespaces cannot be set up, the test is skipped with the reason instead of failing.
    if (const std::string problem = kivo::lab::namespaceSupportProblem(); !problem.empty())
        GTEST_SKIP() << problem;
    kivo::lab::NetLab lab(1);
    ASSERT_TRUE(lab.ok());
    // `ip netns exec` mounts the files under /etc/netns/<name> over those in /etc for the process
    // it starts, so the folder must carry the namespace's exact name.
    const QString hostsFolder = QString::fromStdString("/etc/netns/" + lab.ns(0));
    ASSERT_TRUE(QDir().mkpath(hostsFolder));
    // The folder lies outside any temporary directory, so the guard removes it also when an ASSERT
    // below leaves the test early.
    const auto removeHosts = qScopeGuard([&hostsFolder] { QDir(hostsFolder).removeRecursively(); });
    const QString address = QString::fromStdString(lab.ip(0));
    writeFile(hostsFolder + u"/hosts"_s, (address + u" updates.kivo.test\n"_s).toUtf8());

    QProcess run;
    // The child gets the full environment plus two variables, which switch the server's address,
    // the certificate and the offer URLs to the named host.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"KIVO_TEST_UPDATE_HOST"_s, u"updates.kivo.test"_s);
    environment.insert(u"KIVO_TEST_UPDATE_ADDRESS"_s, address);
    run.setProcessEnvironment(environment);
    // Both output streams are joined so that a failure message shows them together and in one
    // read.
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The link is resolved here, in the test process. Passed on as it is, /proc/self/exe would
    // mean the ip program itself. The filter selects the three tests that use the HTTPS server and
    // leaves this one out.
    run.start(u"ip"_s,
        {u"netns"_s, u"exec"_s, QString::fromStdString(lab.ns(0)), QFileInfo(u"/proc/self/exe"_s).symLinkTarget(),
            u"--gtest_filter=ReleaseUpdaterTest.*"_s});
    // The three minutes cover the whole child run, including the certificates it makes for itself.
    ASSERT_TRUE(run.waitForFinished(180000));
    const QByteArray output = run.readAll();
    // A crash is checked apart from the exit code, because the code means nothing after one.
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    // Every download test ran rather than skipped.
    EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests.")) << output.toStdString();
}

} // namespace
