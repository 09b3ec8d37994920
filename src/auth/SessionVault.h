#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace QKeychain {
class Job;
}

namespace kivo::auth {

// Where the signed-in session is kept between runs: the system keychain (Secret Service on Linux, Credential
// Manager on Windows). Where no keychain answers (a server without a desktop session), a file in the support folder
// that only the user can read, said once in the log. Each support folder keeps its own entry, so several instances
// of one user do not share a session.
class SessionVault : public QObject {
    Q_OBJECT

public:
    explicit SessionVault(const QString &supportFolder, QObject *parent = nullptr);
    ~SessionVault() override;

    QCoro::Task<std::optional<QByteArray>> load();
    QCoro::Task<> store(QByteArray secret);
    QCoro::Task<> clear();

    // True once the keychain failed to answer and the file is used instead.
    bool usesFile() const { return m_usesFile; }
    QString filePath() const { return m_filePath; }

private:
    struct Answer;
    QCoro::Task<Answer> run(std::unique_ptr<QKeychain::Job> job);
    // False when the keychain answered with an error of its own (the entry was refused), true when it did not
    // answer at all: then the file takes over for the rest of the run.
    bool fallBackIfSilent(const Answer &answer);
    std::optional<QByteArray> readFile() const;
    void removeFile() const;

    QString m_key;
    QString m_filePath;
    bool m_usesFile = false;
};

} // namespace kivo::auth
