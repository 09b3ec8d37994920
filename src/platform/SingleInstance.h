#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>
#include <variant>

namespace kivo::platform {

// What a start brings to the running instance: files to send and whether it asks to be shown.
struct InstanceRequest {
    QStringList files;
    // A start at login asks for nothing to be shown; any other start raises the window.
    bool hidden = false;
};

// One Kivo per data folder. The first start holds a lock file in the folder and listens on a local socket beside it
// (owner-only); a later start hands its request over that socket and ends, so two processes never open one database
// or one port. A lock left by a process that died is taken over, and so is its socket file.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The request reached the running instance: this start ends here.
    struct HandedOver { };
    // Another process holds the folder but did not take the request (it may hang or be starting for too long).
    struct Unreachable {
        QString reason;
    };
    using Claim = std::variant<std::unique_ptr<SingleInstance>, HandedOver, Unreachable>;

    // Becomes the folder's instance or hands `request` to the one that is. Blocks for at most a few seconds, before
    // the event loop runs.
    static Claim claim(const QString &folder, const InstanceRequest &request);

    ~SingleInstance() override;

    // The socket's name, also its path in the folder where the platform's local sockets are files.
    static QString socketName(const QString &folder);

Q_SIGNALS:
    // A later start's request, on this instance's event loop.
    void requested(const kivo::platform::InstanceRequest &request);

private:
    explicit SingleInstance(std::unique_ptr<QLockFile> lock);
    bool listen(const QString &name);
    void onConnection();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace kivo::platform
