#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

using namespace Qt::StringLiterals;

namespace kivo::platform {

Q_LOGGING_CATEGORY(lcInstance, "kivo.instance")

namespace {

// A request names files by path; a megabyte is thousands of them, and nothing a stray writer sends grows past it.
constexpr qint64 maxRequestBytes = 1024 * 1024;
constexpr auto handOverTime = std::chrono::seconds(5);
const QByteArray accepted = "ok\n"_ba;

QByteArray encode(const InstanceRequest &request)
{
    const QJsonObject json {{u"files"_s, QJsonArray::fromStringList(request.files)}, {u"hidden"_s, request.hidden}};
    return QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<InstanceRequest> decode(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    InstanceRequest request;
    for (const QJsonValue &file : json.value(u"files"_s).toArray())
        if (file.isString())
            request.files.append(file.toString());
    request.hidden = json.value(u"hidden"_s).toBool();
    return request;
}

// Hands the request to the instance listening on `name`; false when none answers.
bool handOver(const QString &name, const InstanceRequest &request)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(encode(request));
    if (!socket.waitForBytesWritten(2000))
        return false;
    QByteArray answer;
    const QDeadlineTimer deadline(handOverTime);
    while (!answer.endsWith('\n') && socket.waitForReadyRead(int(deadline.remainingTime())))
        answer += socket.readAll();
    return answer == accepted;
}

} // namespace

QString SingleInstance::socketName(const QString &folder)
{
    const QString path = QDir(folder).absoluteFilePath(u"kivo.socket"_s);
#ifdef Q_OS_WIN
    // Local sockets are named pipes here, one namespace for the machine: the folder's digest keeps each apart.
    return u"kivo-"_s
        + QString::fromLatin1(QCryptographicHash::hash(path.toLower().toUtf8(), QCryptographicHash::Sha256).toHex());
#else
    // A socket file's path has room for about a hundred bytes; a deeper folder gets a digest-named one in /tmp.
    if (path.toUtf8().size() < 100)
        return path;
    return u"kivo-"_s
        + QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
#endif
}

SingleInstance::Claim SingleInstance::claim(const QString &folder, const InstanceRequest &request)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).absoluteFilePath(u"kivo.lock"_s));
    // Only a dead owner makes a lock stale, never its age: a running instance may be up for weeks.
    lock->setStaleLockTime(0);
    const QString name = socketName(folder);
    const QDeadlineTimer deadline(handOverTime);
    // The owner may be starting (not listening yet) or ending (about to let go): try both ways until one works.
    while (true) {
        if (lock->tryLock(0)) {
            std::unique_ptr<SingleInstance> instance(new SingleInstance(std::move(lock)));
            if (!instance->listen(name))
                qCWarning(lcInstance).noquote()
                    << "later starts cannot reach this instance:" << instance->m_server.errorString();
            return instance;
        }
        if (lock->error() == QLockFile::PermissionError || lock->error() == QLockFile::UnknownError)
            return Unreachable {u"the lock file in %1 cannot be written"_s.arg(QDir::toNativeSeparators(folder))};
        if (handOver(name, request))
            return HandedOver {};
        if (deadline.hasExpired())
            return Unreachable {u"another Kivo holds %1 but does not answer"_s.arg(QDir::toNativeSeparators(folder))};
        QThread::msleep(100);
    }
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock) : m_lock(std::move(lock))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(const QString &name)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock means whatever socket is still there was left by an instance that died.
    QLocalServer::removeServer(name);
    return m_server.listen(name);
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxRequestBytes)
                    socket->abort();
                return;
            }
            const std::optional<InstanceRequest> request = decode(socket->readLine(maxRequestBytes));
            if (!request) {
                qCWarning(lcInstance) << "ignored a malformed request from a later start";
                socket->abort();
                return;
            }
            socket->write(accepted);
            socket->disconnectFromServer();
            Q_EMIT requested(*request);
        });
    }
}

} // namespace kivo::platform
