#pragma once

#include <QLoggingCategory>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kivo::platform {

// Where the watchers log, whatever the system under them.
Q_DECLARE_LOGGING_CATEGORY(lcFolderWatcher)

enum class FolderEventKind { created, modified, deleted, moved };

struct FolderEvent {
    FolderEventKind kind;
    QString path; // absolute path of the affected entry; for a move, its former path
};

// Watches one folder (and, when recursive, every sub-folder, including ones created later) and reports each change
// of an entry in it on the Qt loop of the thread that made it. Destroying it stops the watch.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error (with the system's reason) when the folder cannot be watched.
    static std::unique_ptr<FolderWatcher> watch(const QString &folder, bool recursive, QObject *parent = nullptr);
    ~FolderWatcher() override;
    QString folder() const;
Q_SIGNALS:
    void eventOccurred(const kivo::platform::FolderEvent &event);
    // The watch can no longer report everything (the folder itself was removed, the system refused a watch).
    void failed(const QString &reason);

private:
    // The system's side of the watch; each platform's file defines it, with how to start and end one.
    struct Backend;
    struct BackendDeleter {
        void operator()(Backend *backend) const;
    };
    static std::unique_ptr<Backend, BackendDeleter> startBackend(FolderWatcher &watcher, bool recursive);

    FolderWatcher(const QString &folder, QObject *parent);

    // `name` joined to `folder`, or nothing when the name could climb out of it or reach into a sub-folder.
    static std::optional<QString> childPath(const QString &folder, QStringView name);

    // Walks `folder` (its sub-folders too when `recursive`) without following symbolic links. `enterFolder` sees each
    // folder, `folder` first, before its entries are listed, and answers whether to go into it. Returns the files
    // met when `listFiles`, a bounded number of them, so that a huge tree cannot flood the receivers.
    static QStringList walk(const QString &folder, bool recursive,
        const std::function<bool(const QString &)> &enterFolder, bool listFiles = true);

    // Reports `kind` for each path. False when a receiver destroyed the watcher meanwhile: the caller must then return
    // at once, touching nothing of it.
    bool report(FolderEventKind kind, const QString &path);
    bool report(FolderEventKind kind, const QStringList &paths);

    // Tells the receivers once that the watch is incomplete, on the next pass of the loop so that a problem found
    // while watch() runs still reaches whoever connects after it returns.
    void failOnce(const QString &reason);

    QString m_folder;
    bool m_failed = false;
    std::unique_ptr<Backend, BackendDeleter> m_backend;
};

} // namespace kivo::platform

Q_DECLARE_METATYPE(kivo::platform::FolderEvent)
