#pragma once

// The local account service (tools/devbackend) as a real server process for a test: started on a free loopback
// port over a data folder and policy file of its own, stopped with the test. The test target defines
// KIVO_DEVBACKEND_BINARY as the path of the built kivo-devbackend.

#ifndef KIVO_DEVBACKEND_BINARY
#error "define KIVO_DEVBACKEND_BINARY as the path of kivo-devbackend for this test target"
#endif

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace kivo::test {

class DevBackend {
public:
    struct Settings {
        QString folder; // holds data/ and policy.json; empty: a temporary folder owned by this object
        int tokenLifetimeSeconds = 3600;
    };

    // Sanitizer builds start slowly on a busy machine; this only bounds a hang.
    static constexpr int startDeadlineMs = 120'000;

    DevBackend() : DevBackend(Settings {}) { }
    explicit DevBackend(Settings settings) : m_tokenLifetimeSeconds(settings.tokenLifetimeSeconds)
    {
        if (settings.folder.isEmpty()) {
            m_ownFolder.emplace();
            if (!m_ownFolder->isValid())
                throw std::runtime_error("DevBackend: cannot make a temporary folder");
            settings.folder = m_ownFolder->path();
        }
        m_folder = settings.folder;
        // An empty policy rather than none: the service reports a missing file.
        if (!QFile::exists(policyPath()))
            setPolicy({});
        start();
    }
    ~DevBackend() { stop(); }
    DevBackend(const DevBackend &) = delete;
    DevBackend &operator=(const DevBackend &) = delete;

    QString baseUrl() const { return m_baseUrl; } // http://127.0.0.1:<port>
    QString anonKey() const { return QStringLiteral("devbackend-test-anon-key"); }
    QString appKey() const { return QStringLiteral("devbackend-test-app-key"); }
    QString folder() const { return m_folder; }
    QString dataFolder() const { return QDir(m_folder).filePath(QStringLiteral("data")); }
    QString policyPath() const { return QDir(m_folder).filePath(QStringLiteral("policy.json")); }

    // The newest sign-in code sent to the phone ("+" or not), waiting until there is one.
    QString lastCode(const QString &phone) const
    {
        const QDeadlineTimer deadline(startDeadlineMs);
        while (true) {
            QFile codes(QDir(dataFolder()).filePath(QStringLiteral("codes.txt")));
            QString found;
            if (codes.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : codes.readAll().split('\n')) {
                    const QList<QByteArray> fields = line.trimmed().split(' ');
                    if (fields.size() == 2 && withoutPlus(QString::fromUtf8(fields.at(0))) == withoutPlus(phone))
                        found = QString::fromUtf8(fields.at(1));
                }
            }
            if (!found.isEmpty())
                return found;
            if (deadline.hasExpired())
                throw std::runtime_error("DevBackend: no sign-in code for " + phone.toStdString());
            QThread::msleep(20);
        }
    }

    void setPolicy(const QJsonObject &policy) { setPolicyText(QJsonDocument(policy).toJson()); }

    // Any text, so that a test can also hand the service a broken file. The file is replaced whole, and its time
    // moves on by at least a second each time: a change within the same second, at the same size, is still seen.
    void setPolicyText(const QByteArray &text)
    {
        QSaveFile file(policyPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            throw std::runtime_error("DevBackend: cannot write " + policyPath().toStdString());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_policyTime = m_policyTime.isValid() && m_policyTime >= now ? m_policyTime.addSecs(1) : now.addSecs(1);
        QFile written(policyPath());
        if (!written.open(QIODevice::Append) || !written.setFileTime(m_policyTime, QFileDevice::FileModificationTime))
            throw std::runtime_error("DevBackend: cannot set the time of " + policyPath().toStdString());
    }

    // Ends the service as SIGTERM does; true when it ended on its own with exit code 0.
    bool stop()
    {
        if (!m_process)
            return true;
        m_process->terminate();
        bool clean = m_process->waitForFinished(startDeadlineMs);
        if (!clean) {
            m_process->kill();
            m_process->waitForFinished(startDeadlineMs);
        }
        clean = clean && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
        m_process.reset();
        m_baseUrl.clear();
        return clean;
    }

    // The same data and policy; the port may change.
    void restart()
    {
        stop();
        start();
    }

private:
    static QString withoutPlus(const QString &phone) { return phone.startsWith(u'+') ? phone.sliced(1) : phone; }

    void start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(QStringLiteral(KIVO_DEVBACKEND_BINARY));
        m_process->setArguments({QStringLiteral("--data"), dataFolder(), QStringLiteral("--port"), QStringLiteral("0"),
            QStringLiteral("--policy"), policyPath(), QStringLiteral("--anon-key"), anonKey(),
            QStringLiteral("--app-key"), appKey(), QStringLiteral("--token-lifetime"),
            QString::number(m_tokenLifetimeSeconds)});
        // Its log goes where the test's goes; only its announcements are read here.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start();
        const QDeadlineTimer deadline(startDeadlineMs);
        const QByteArray prefix = "devbackend: listening on ";
        while (true) {
            while (m_process->canReadLine()) {
                const QByteArray line = m_process->readLine().trimmed();
                if (line.startsWith(prefix)) {
                    m_baseUrl = QString::fromUtf8(line.sliced(prefix.size()));
                    return;
                }
            }
            if (m_process->state() == QProcess::NotRunning || deadline.hasExpired())
                break;
            m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        const std::string why = m_process->state() == QProcess::NotRunning ? "it ended (exit code "
                + std::to_string(m_process->exitCode()) + ", " + m_process->errorString().toStdString() + ")"
                                                                           : "it did not say it was listening in time";
        throw std::runtime_error("DevBackend: cannot start " KIVO_DEVBACKEND_BINARY ": " + why);
    }

    std::optional<QTemporaryDir> m_ownFolder;
    QString m_folder;
    int m_tokenLifetimeSeconds;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    QDateTime m_policyTime;
};

} // namespace kivo::test
