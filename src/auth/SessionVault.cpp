/*
 * Keeps one secret per support folder in the system keychain and moves to a private file when the
 * keychain gives no usable answer. Loading, storing and clearing each build one keychain job,
 * await it through run and let fallBackIfSilent sort the error. Once m_usesFile is set, it stays
 * set for the life of the object and the keychain is no longer asked. The calls are coroutines
 * that touch members after waiting, so the vault must outlive a call in progress.
 */
#include "SessionVault.h"

#include "platform/AppFolders.h"
#include "platform/ReplaceFile.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <qt6keychain/keychain.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace kivo::auth {

namespace {

Q_LOGGING_CATEGORY(lcVault, "kivo.auth.vault")

const auto keychainService = u"Kivo"_s;
constexpr qint64 largestSession = 256 * 1024;
constexpr std::chrono::seconds keychainPatience(30);

} // namespace

struct SessionVault::Answer {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QByteArray data;
};

// The absolute path makes the key the same however the folder was spelled relative to the working
// directory. Symbolic links are not resolved, so two links to one folder give two entries.
SessionVault::SessionVault(const QString &supportFolder, QObject *parent)
    : QObject(parent),
      m_key(u"account-session@"_s + QDir(supportFolder).absolutePath()),
      m_filePath(QDir(supportFolder).filePath(u"account-session.json"_s))
{ }

SessionVault::~SessionVault() = default;

QCoro::Task<SessionVault::Answer> SessionVault::run(std::unique_ptr<QKeychain::Job> job)
{
    // QKeychain jobs delete themselves after finishing by default. Here the unique_ptr owns the
    // job, and its error and data are read after the signal.
    job->setAutoDelete(false);
    job->setKey(m_key);
    // The job starts on the next turn of the loop, after this coroutine waits for its end.
    job->start();
    // A keychain that never answers (a hung D-Bus service) must not hold the window at its start for good.
    const auto finished = co_await qCoro(job.get(), &QKeychain::Job::finished, keychainPatience);
    if (!finished) {
        // The job ends by itself whenever the service answers.
        job.release()->setAutoDelete(true);
        // OtherError is among the codes fallBackIfSilent takes as silence, so a timeout switches
        // the vault to the file.
        co_return Answer {QKeychain::OtherError, u"the keychain did not answer within 30 seconds"_s, {}};
    }
    Answer answer {job->error(), job->errorString(), {}};
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job.get()))
        answer.data = read->binaryData();
    co_return answer;
}

bool SessionVault::fallBackIfSilent(const Answer &answer)
{
    switch (answer.error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        m_usesFile = true;
        qCInfo(lcVault).noquote()
            << u"no system keychain answers (%1); the session is kept in %2, readable only by this user"_s.arg(
                   answer.errorText, m_filePath);
        return true;
    default:
        return false;
    }
}

std::optional<QByteArray> SessionVault::readFile() const { return platform::readSmallFile(m_filePath, largestSession); }

void SessionVault::removeFile() const { QFile::remove(m_filePath); }

QCoro::Task<std::optional<QByteArray>> SessionVault::load()
{
    if (!m_usesFile) {
        const Answer answer = co_await run(std::make_unique<QKeychain::ReadPasswordJob>(keychainService));
        if (answer.error == QKeychain::NoError)
            co_return answer.data;
        if (!fallBackIfSilent(answer)) {
            // A session an earlier run kept in the file while no keychain answered moves into the keychain now.
            std::optional<QByteArray> fromFile = readFile();
            // Only EntryNotFound shows that the keychain holds nothing under this key. After
            // another refusal the file's content is returned but stays where it is.
            if (fromFile && answer.error == QKeychain::EntryNotFound) {
                co_await store(*fromFile);
                if (!m_usesFile)
                    removeFile();
            }
            co_return fromFile;
        }
    }
    co_return readFile();
}

// The secret is taken by value so that the coroutine still holds it after waiting, when the file
// branch may need it.
QCoro::Task<> SessionVault::store(QByteArray secret)
{
    if (!m_usesFile) {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(keychainService);
        job->setBinaryData(secret);
        const Answer answer = co_await run(std::move(job));
        if (answer.error == QKeychain::NoError)
            co_return;
        if (!fallBackIfSilent(answer)) {
            qCWarning(lcVault).noquote() << "the keychain refused the session:" << answer.errorText;
            co_return;
        }
    }
    const QString folder = QFileInfo(m_filePath).absolutePath();
    platform::makePrivateFolder(folder);
    if (auto error = platform::replaceFile(m_filePath, secret, platform::FileAccess::ownerOnly))
        qCWarning(lcVault).noquote() << "cannot keep the session:" << *error;
}

QCoro::Task<> SessionVault::clear()
{
    // Removed before the keychain is asked and in either mode, so a copy from an earlier run
    // cannot come back through load.
    removeFile();
    if (m_usesFile)
        co_return;
    const Answer answer = co_await run(std::make_unique<QKeychain::DeletePasswordJob>(keychainService));
    if (answer.error != QKeychain::NoError && answer.error != QKeychain::EntryNotFound)
        fallBackIfSilent(answer);
}

} // namespace kivo::auth
