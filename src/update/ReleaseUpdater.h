#pragma once

// Brings a newer release onto this computer without a store: asks the maker's server, downloads the installer with
// every check we can make, and leaves it with a manifest so the next start installs it before any window opens. No
// state of its own: everything that must outlive the process is on disk.

#include "update/UpdateTypes.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kivo::update {

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

class ReleaseUpdater {
public:
    // (bytes received so far, total from the content length when the server sent one), after every chunk written.
    using Progress = std::function<void(qint64 received, std::optional<qint64> total)>;
    // Starts a program without waiting for it; false when it could not be started.
    using Launcher = std::function<bool(const QString &program, const QStringList &args, const QString &workingDir)>;

    static constexpr qint64 maxInstallerBytes = 1'500'000'000;
    static constexpr int maxRedirects = 5;

    // Never fails: any error means no offer (and a line in the log).
    static QCoro::Task<std::optional<UpdateOffer>> checkForUpdate(ReleaseSource source);
    // The verified installer's path; the manifest is written before this returns. Throws UpdateException with a
    // text for the user, or another exception for input/output and network failures.
    static QCoro::Task<QString> download(UpdateOffer offer, Progress onProgress);
    // Blocking; true when an installer of a version newer than the running one was started and the caller must end
    // the process at once.
    static bool tryLaunchPending(const QString &runningVersion);

    // `running` against `other`: -1 when the running one is older, 0 when equal, 1 when newer.
    static int compareVersions(const QString &running, const QString &other);
    static bool isWindowsExecutable(const QString &path);
    static QString updateRoot();
    static QStringList installerSwitches();

    static void setLauncher(Launcher launcher); // an empty one restores the detached process start

    // Test hooks only. Production never calls them: the loopback refusal and the size cap stay as they are.
    static void setAllowedTestHosts(QStringList hosts); // hosts exempt from the loopback refusal
    static void setSizeCapForTests(std::optional<qint64> bytes); // nothing restores the real cap

private:
    static QString sanitizeFilePart(const QString &text);
    static bool isLoopback(const QString &host);
    static QString sha256OfFile(const QString &path);
    static void writePending(const PendingUpdate &update);
    static std::optional<PendingUpdate> readPending();
    static void clearPending();
    static QString pendingManifestPath();
    static void tryDelete(const QString &path);
    static bool launch(const QString &program, const QStringList &args, const QString &workingDir);
};

} // namespace kivo::update
