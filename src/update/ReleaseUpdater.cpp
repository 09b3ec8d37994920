/*
 * Asks a release server for a newer build, downloads its installer and starts it on a later call.
 * checkForUpdate() turns the server's JSON into an UpdateOffer; download() streams that offer into
 * a ".partial" file, and only after the length, format and checksum tests pass does it rename the
 * file and write the pending record. tryLaunchPending() reads that record back, tests the file
 * again and either starts it or drops the record. The launcher, the test settings and the set of
 * running downloads are process-wide statics used without a lock, so calls must not overlap on
 * different threads.
 */
#include "update/ReleaseUpdater.h"

#include "auth/RestCall.h"
#include "update/UpdateReading.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <coroutine>
#include <memory>

#ifdef Q_OS_WIN
#include "platform/WindowPlatform.h"

#include <windows.h>

// After windows.h, whose types they use without including it.
#include <softpub.h>
#include <wintrust.h>
#endif

using namespace Qt::StringLiterals;

namespace kivo::update {

Q_LOGGING_CATEGORY(lcUpdate, "kivo.update")

namespace {

constexpr auto userAgent = "Kivo/1.0";
constexpr std::chrono::seconds checkTimeout(12);
constexpr std::chrono::seconds downloadTimeout(20);
constexpr qint64 chunkBytes = 256 * 1024;

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other files. While it is empty, launch() uses startDetached().
ReleaseUpdater::Launcher &launcherSlot()
{
    static ReleaseUpdater::Launcher launcher;
    return launcher;
}

// Hosts listed here are exempt from the loopback refusal in download(); the HTTPS and ".exe"
// conditions still hold for them.
QStringList &testHosts()
{
    static QStringList hosts;
    return hosts;
}

std::optional<qint64> &testSizeCap()
{
    static std::optional<qint64> cap;
    return cap;
}

qint64 sizeCap() { return testSizeCap().value_or(ReleaseUpdater::maxInstallerBytes); }

// Partial files being written now: a second download of the same release must not write into the first one's file.
QSet<QString> &partialsInFlight()
{
    static QSet<QString> paths;
    return paths;
}

// Resumes when the reply has bytes to read or has finished, whichever comes first. The resumption is queued so the
// coroutine never runs (and perhaps destroys the reply) inside the reply's own signal.
class MoreOfReply {
public:
    explicit MoreOfReply(QNetworkReply *reply) : m_reply(reply) { }
    // Data that is already buffered, or a reply that has already finished, must not suspend: the
    // signal may have been emitted before and would not come again.
    bool await_ready() const { return m_reply->isFinished() || m_reply->bytesAvailable() > 0; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Both connections go at the first signal, because resuming the same suspension twice is
        // undefined behaviour. The awaiter lives in the suspended coroutine's frame, so this is
        // still valid here; the queued call takes the handle by value because it no longer needs
        // the awaiter.
        const auto resume = [this, waiting] {
            QObject::disconnect(m_readyRead);
            QObject::disconnect(m_finished);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        };
        m_readyRead = QObject::connect(m_reply, &QIODevice::readyRead, m_reply, resume);
        m_finished = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
    }
    // Returns nothing about which signal came, so the caller has to look at the reply again.
    void await_resume() const { }

private:
    QNetworkReply *m_reply;
    QMetaObject::Connection m_readyRead;
    QMetaObject::Connection m_finished;
};

// "v1.4.2-beta" gives 1, 4, 2: the leading v and everything from the first hyphen are dropped, so
// a pre-release compares equal to its final release. A piece that is not a number counts as 0, as
// in "2.x", which gives 2, 0.
QList<qint64> versionParts(QString version)
{
    version = version.trimmed();
    if (version.startsWith(u'v') || version.startsWith(u'V'))
        version.remove(0, 1);
    version = version.section(u'-', 0, 0);
    QList<qint64> parts;
    for (const QString &piece : version.split(u'.')) {
        bool ok = false;
        const qint64 value = piece.trimmed().toLongLong(&ok);
        parts.append(ok ? value : 0);
    }
    return parts;
}

// Makes the path absolute and folds "." and ".." away, so that the prefix test in
// tryLaunchPending() compares real folder levels and not spelling.
QString normalised(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool startDetached(const QString &program, const QStringList &args, const QString &workingDir)
{
#ifdef Q_OS_WIN
    return platform::startThroughShell(program, args, workingDir);
#else
    return QProcess::startDetached(program, args, workingDir);
#endif
}

#ifdef Q_OS_WIN
// A file that only claims to be an installer must not run with our user's rights: it must carry a valid signature.
bool hasTrustedSignature(const QString &path)
{
    // Must stay alive until both WinVerifyTrust calls are done, since fileInfo only points into
    // it.
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    WINTRUST_FILE_INFO fileInfo {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file.c_str();
    WINTRUST_DATA data {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(nullptr, &action, &data);
    // The verify call leaves state data behind that only a second call with the close action
    // frees. The result is kept in status beforehand, so closing does not affect it.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    return status == ERROR_SUCCESS;
}
#endif

} // namespace

// The installer has to run without anyone answering it, and it replaces files this program may
// hold open; hence the switches that silence it and those that close and restart applications.
QStringList ReleaseUpdater::installerSwitches()
{
    return {u"/VERYSILENT"_s, u"/SUPPRESSMSGBOXES"_s, u"/NOCANCEL"_s, u"/NORESTART"_s, u"/CLOSEAPPLICATIONS"_s,
        u"/RESTARTAPPLICATIONS"_s};
}

// These three settings last until they are set again. An empty launcher or a cap of nullopt brings
// back the normal behaviour.
void ReleaseUpdater::setLauncher(Launcher launcher) { launcherSlot() = std::move(launcher); }
void ReleaseUpdater::setAllowedTestHosts(QStringList hosts) { testHosts() = std::move(hosts); }
void ReleaseUpdater::setSizeCapForTests(std::optional<qint64> bytes) { testSizeCap() = bytes; }

bool ReleaseUpdater::launch(const QString &program, const QStringList &args, const QString &workingDir)
{
    const Launcher &launcher = launcherSlot();
    return launcher ? launcher(program, args, workingDir) : startDetached(program, args, workingDir);
}

// The source is taken by value because the coroutine outlives the call, and base below refers into
// that copy. A failed check and an up-to-date program both give nullopt; only the log tells them
// apart.
QCoro::Task<std::optional<UpdateOffer>> ReleaseUpdater::checkForUpdate(ReleaseSource source)
{
    try {
        const QString &base = source.restBase;
        // The version and channel are percent-encoded so that their characters cannot be read as
        // query syntax: "1.2+5" is sent as "1.2%2B5".
        const QString url = base + u"/api/v1/version/check"_s + (base.contains(u'?') ? u'&' : u'?') + u"current="_s
            + QString::fromLatin1(QUrl::toPercentEncoding(source.runningVersion)) + u"&channel="_s
            + QString::fromLatin1(QUrl::toPercentEncoding(source.channel));
        auth::RestRequest request;
        request.url = QUrl(url);
        request.headers = {{"X-App-Key", source.appKey.toUtf8()}, {"User-Agent", userAgent}};
        request.connectTimeout = checkTimeout;
        const auth::RestResponse response = co_await auth::sendRest(request);
        if (response.status != 200) {
            qCInfo(lcUpdate) << "the release check answered" << response.status;
            co_return std::nullopt;
        }

        const QJsonObject body = auth::jsonObjectOf(response.body);
        // Compared with a JSON true, so a missing field, the string "true" or the number 1 all
        // count as no update.
        if (body.value("ok"_L1) != QJsonValue(true) || body.value("has_update"_L1) != QJsonValue(true))
            co_return std::nullopt;

        UpdateOffer offer;
        offer.version = jsonText(body, "latest_version"_L1).trimmed();
        offer.downloadUrl = jsonText(body, "download_url"_L1).trimmed();
        if (offer.version.isEmpty() || offer.downloadUrl.isEmpty())
            co_return std::nullopt;
        // An absent or null checksum still yields an offer, with sha256 left empty; download()
        // then refuses it.
        const QJsonValue sha = body.value("sha256"_L1);
        if (!sha.isUndefined() && !sha.isNull()) {
            // Lower-cased before the match, since the pattern takes only lower-case digits and
            // download() compares the digest as text.
            const QString digest = jsonText(body, "sha256"_L1).trimmed().toLower();
            static const QRegularExpression hex(u"^[0-9a-f]{64}$"_s);
            // A checksum we cannot use would silently turn verification off: refuse the whole offer instead.
            if (!hex.match(digest).hasMatch()) {
                qCWarning(lcUpdate) << "a release offer with an unusable checksum was refused";
                co_return std::nullopt;
            }
            offer.sha256 = digest;
        }
        offer.notes = jsonText(body, "notes"_L1).trimmed();
        offer.forceUpdate = body.value("force_update"_L1) == QJsonValue(true);
        co_return offer;
    } catch (...) {
        qCWarning(lcUpdate).noquote() << "the release check failed:" << failureReason(std::current_exception());
        co_return std::nullopt;
    }
}

// Gives the path of the finished installer, or throws; after a failure during the transfer the
// partial file is removed first. The offer is taken by value because it is read again after
// suspensions, when the caller's object may be gone.
QCoro::Task<QString> ReleaseUpdater::download(UpdateOffer offer, Progress onProgress)
{
    // Strict mode makes a malformed address invalid instead of repairing it.
    const QUrl published(offer.downloadUrl, QUrl::StrictMode);
    const QString host = published.host();
    const bool loopback = isLoopback(host) && !testHosts().contains(host, Qt::CaseInsensitive);
    // The ".exe" test looks at the whole address without regard to case: "setup.EXE" passes,
    // "setup.exe?id=1" does not.
    if (!published.isValid() || published.scheme() != "https"_L1 || host.isEmpty() || loopback
        || !offer.downloadUrl.toLower().endsWith(".exe"_L1))
        throw UpdateException(u"The published download URL is not a valid HTTPS EXE URL."_s);
    if (!offer.sha256)
        throw UpdateException(u"This release has no published checksum, so it cannot be verified."_s);

    // The version is text from the server, so it is made fit for a file name before it becomes a
    // folder.
    const QString folder = updateRoot() + u'/' + sanitizeFilePart(offer.version);
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Cannot create the update folder.");
    const QString target = folder + u'/' + published.fileName();
    const QString partial = target + ".partial"_L1;
    if (partialsInFlight().contains(partial))
        throw UpdateException(u"This release is already being downloaded."_s);
    // This entry has to be taken out again on every way out, as the catch block and the end of the
    // function do. A new exit that skips this would have the release reported as already
    // downloading until the program restarts.
    partialsInFlight().insert(partial);
    tryDelete(partial);

    // Declared before reply so that it is destroyed after it. The manager owns its replies as
    // children, and in the other order the unique_ptr would delete a reply that is already gone.
    QNetworkAccessManager client;
    // Redirects are followed by the loop below, which can then examine each target before
    // requesting it.
    client.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply;
    QFile file(partial);
    try {
        QUrl current = published;
        for (int redirects = 0;; ++redirects) {
            QNetworkRequest request(current);
            // This limits the time without any bytes, not the whole download: a slow transfer that
            // keeps moving is not cut off.
            request.setTransferTimeout(int(std::chrono::milliseconds(downloadTimeout).count()));
            reply.reset(client.get(request));
            // Headers come with the first readyRead, or with finished for an empty body.
            co_await MoreOfReply(reply.get());
            const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Without a status no HTTP answer arrived, as when the name lookup or the connection
            // fails, so the reply's own error text is reported.
            if (!statusValue.isValid())
                throw std::runtime_error(reply->errorString().toStdString());
            const int status = statusValue.toInt();
            if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
                QByteArray location;
                int locations = 0;
                // Walks all the headers so that an answer naming two targets is refused instead of
                // one of them being picked.
                for (const auto &[name, value] : reply->rawHeaderPairs()) {
                    if (name.compare("location", Qt::CaseInsensitive) == 0) {
                        location = value;
                        ++locations;
                    }
                }
                if (locations > 1)
                    throw std::runtime_error("The download redirect has several targets.");
                if (location.trimmed().isEmpty())
                    throw UpdateException(u"The download redirect has no target."_s);
                // The counter is the number of redirects already followed. With a limit of 3, the
                // fourth redirect answer arrives while it is 3 and throws, so at most four
                // requests are made.
                if (redirects == maxRedirects)
                    throw UpdateException(u"The installer exceeded the redirect limit."_s);
                reply->abort();
                current = current.resolved(QUrl::fromEncoded(location.trimmed()));
                if (current.scheme() != "https"_L1)
                    throw UpdateException(u"The installer redirected to a non-HTTPS URL."_s);
                continue;
            }
            if (status != 200)
                throw UpdateException(u"Download failed (HTTP %1)."_s.arg(status));
            break;
        }

        // Stays empty when the header is missing or not a number. Progress is then reported
        // without a total, and the length comparison after the loop is skipped.
        std::optional<qint64> contentLength;
        bool numeric = false;
        const qint64 announced = reply->rawHeader("content-length").trimmed().toLongLong(&numeric);
        if (numeric)
            contentLength = announced;
        if (contentLength && *contentLength > sizeCap())
            throw UpdateException(u"The installer exceeds the configured maximum size."_s);

        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(file.errorString().toStdString());
        qint64 total = 0;
        for (;;) {
            // Reading comes before the isFinished() test because a finished reply can still hold
            // unread bytes; the other order would drop the end of the file.
            if (reply->bytesAvailable() > 0) {
                const QByteArray chunk = reply->read(chunkBytes);
                total += chunk.size();
                // Counted again here because the announced length may be missing or wrong. The
                // test comes before the write, so the partial file does not grow past the cap.
                if (total > sizeCap())
                    throw UpdateException(u"The installer exceeds the configured maximum size."_s);
                if (file.write(chunk) != chunk.size())
                    throw std::runtime_error(file.errorString().toStdString());
                // Runs inside the try block: an exception from the callback ends the download and
                // removes the partial file.
                if (onProgress)
                    onProgress(total, contentLength);
                continue;
            }
            if (reply->isFinished())
                break;
            co_await MoreOfReply(reply.get());
        }
        // Writes are buffered, so a full disk may show only here.
        if (!file.flush())
            throw std::runtime_error(file.errorString().toStdString());
        // Closed before the checks and the rename, since Windows does not generally let an open
        // file be renamed.
        file.close();

        // A body cut short is reported as incomplete even when the connection also broke.
        if (contentLength && total != *contentLength)
            throw UpdateException(u"The installer download is incomplete."_s);
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error(reply->errorString().toStdString());
        reply.reset();
        if (!isWindowsExecutable(partial))
            throw UpdateException(u"The downloaded content is not a Windows PE executable."_s);
        if (sha256OfFile(partial) != *offer.sha256)
            throw UpdateException(u"The installer SHA-256 does not match the published release."_s);

        // QFile::rename() does not overwrite, so an installer left from an earlier download of
        // this version has to go first.
        tryDelete(target);
        if (!QFile::rename(partial, target))
            throw std::runtime_error("Cannot move the verified installer into place.");
        // Written last, so the record names a file that has passed the checks and is in its final
        // place.
        writePending({offer.version, target, QDateTime::currentDateTimeUtc()});
    } catch (...) {
        // The address may carry what lets it be fetched; the host is enough to tell which server failed.
        qCWarning(lcUpdate).noquote() << "the installer download from" << host
                                      << "failed:" << failureReason(std::current_exception());
        // The reply and the file are let go before the delete, which Windows would refuse for a
        // file still open here.
        reply.reset();
        file.close();
        tryDelete(partial);
        partialsInFlight().remove(partial);
        throw;
    }
    partialsInFlight().remove(partial);
    tryDelete(partial);
    co_return target;
}

// True means the installer was started. On every false return where a record was read, the record
// is cleared, so a rejected installer is not tried again at each start.
bool ReleaseUpdater::tryLaunchPending(const QString &runningVersion)
{
    const std::optional<PendingUpdate> pending = readPending();
    if (!pending)
        return false;
    try {
        const QString installer = normalised(pending->installerPath);
        // The separator keeps a sibling folder such as "UpdatesOld" from passing as inside.
        const bool inside = installer.startsWith(normalised(updateRoot()) + u'/');
        // Only a strictly newer version runs. With 1.3.0 pending and 1.2.9 running the comparison
        // gives -1 and the installer starts; once 1.3.0 itself is running it gives 0, and the
        // record is dropped as done.
        if (inside && QFileInfo(installer).isFile() && isWindowsExecutable(installer)
            && compareVersions(runningVersion, pending->version) == -1) {
#ifdef Q_OS_WIN
            if (!hasTrustedSignature(installer)) {
                // This return bypasses the clearPending() at the end, so the record is dropped
                // here.
                clearPending();
                return false;
            }
#endif
            // The manifest stays: when the installation does not happen, the next start tries again.
            if (launch(installer, installerSwitches(), QFileInfo(installer).absolutePath()))
                return true;
            qCWarning(lcUpdate) << "the pending installer could not be started";
        } else {
            qCInfo(lcUpdate) << "a pending installer that is not a newer, valid one was dropped";
        }
    } catch (...) {
        qCWarning(lcUpdate).noquote() << "the pending installer was dropped:"
                                      << failureReason(std::current_exception());
    }
    // Reached when the file was rejected, the start failed or something threw.
    clearPending();
    return false;
}

// Gives -1, 0 or 1, comparing the parts as numbers: "1.9" is older than "1.10". Missing parts
// count as 0, so "1.2" equals "1.2.0".
int ReleaseUpdater::compareVersions(const QString &running, const QString &other)
{
    const QList<qint64> mine = versionParts(running);
    const QList<qint64> theirs = versionParts(other);
    for (qsizetype i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        const qint64 a = mine.value(i, 0);
        const qint64 b = theirs.value(i, 0);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

} // namespace kivo::update
