#pragma once

// What the interface benchmarks share: the program's own wiring over a link library that never touches a network,
// and how a run waits for the frame that shows a result.

#include "BootstrapScope.h"
#include "ChatScope.h"
#include "app/AppScopes.h"
#include "app/AppStores.h"
#include "support/FakeNativeLink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <memory>

namespace kivo::bench {

// A frame that never comes is a broken run, not a slow one.
constexpr int frameTimeoutMs = 20'000;
// A window is settled once no frame has been swapped for this long.
constexpr int quietMs = 300;
constexpr int settleCapMs = 5'000;

// Everything the Kivo.App scopes reach, made by the program's own wiring over a link library that never touches a
// network.
struct KivoStores {
    explicit KivoStores(const QString &folder)
    {
        using namespace Qt::StringLiterals;
        QFile prepared(QDir(folder).filePath(u"settings.json"_s));
        if (prepared.open(QIODevice::WriteOnly))
            prepared.write(R"({"deviceName": "Desk", "displayName": "Ada", "languageCode": "en"})");
        prepared.close();
        kivo::app::WiringOptions options;
        options.makeLink = [this](const QString &) { return std::make_unique<kivo::state::LanLink>(native); };
        stores = kivo::app::openStores({folder, QDir(folder).filePath(u"Documents"_s)}, options);
        scopes = kivo::app::createScopes(stores);
        chatScope = scopes.chat.get();
        scopes.provide();
        bootstrap.setReady(false);
        kivo::ui::BootstrapScope::provide(&bootstrap);
    }

    kivo::test::FakeNativeLink native;
    kivo::app::AppStores stores;
    kivo::app::AppScopes scopes;
    kivo::ui::ChatScope *chatScope = nullptr;
    kivo::ui::BootstrapScope bootstrap {true};
};

inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline double elapsedMs(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Runs the event loop until a frame of `window` is swapped in which `shown` holds, and returns the time of that swap
// on `timer`. Frames are asked for until then: the offscreen platform draws only what is requested.
inline double untilShown(QQuickWindow &window, const QElapsedTimer &timer, const std::function<bool()> &shown)
{
    QEventLoop loop;
    double at = -1;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        const double now = elapsedMs(timer);
        if (shown()) {
            at = now;
            loop.quit();
        } else {
            window.update();
        }
    });
    QTimer::singleShot(frameTimeoutMs, &loop, &QEventLoop::quit);
    window.update();
    loop.exec();
    if (at < 0)
        qFatal("no frame showed the result within %d ms", frameTimeoutMs);
    return at;
}

// Lets the window finish whatever follows a change (pinning, thumbnails, animations) until it stops drawing.
inline void settle(QQuickWindow &window)
{
    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(quietMs);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &quiet, [&quiet] { quiet.start(); });
    QTimer::singleShot(settleCapMs, &loop, &QEventLoop::quit);
    quiet.start();
    window.update();
    loop.exec();
}

inline void setDefaultEnv(const char *name, const QByteArray &value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

// Before the application exists: the window under measurement draws on this thread, so a swap is observed where it
// happens and the scene it shows is the one inspected; frames follow a request at once rather than after the
// platform's idle delay, so the figures are work and not timer slack; and whatever Qt or the stores keep per user
// stays in `home`, a temporary folder.
inline void prepareProcess(const QString &home)
{
    setDefaultEnv("QT_QPA_PLATFORM", "offscreen");
    setDefaultEnv("QSG_RENDER_LOOP", "basic");
    setDefaultEnv("QT_QPA_UPDATE_IDLE_TIME", "0");
    const QByteArray folder = QFile::encodeName(home);
    qputenv("HOME", folder);
    qputenv("XDG_CONFIG_HOME", folder + "/.config");
    qputenv("XDG_DATA_HOME", folder + "/.local/share");
    qputenv("XDG_CACHE_HOME", folder + "/.cache");
}

} // namespace kivo::bench
