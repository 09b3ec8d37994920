#pragma once

#include "app/AppStores.h"

#include <QObject>
#include <QSocketNotifier>

namespace kivo::app {

// A line-based console on standard input for headless nodes, so that scripts and multi-device
// tests can drive a server device: pair, create synced channels, send texts and files. Each
// command answers with one line that starts with "ok" or "error".
class HeadlessConsole : public QObject {
    Q_OBJECT

public:
    HeadlessConsole(AppStores &stores, QObject *parent = nullptr);

private:
    void readInput();
    void run(const QString &line);
    void reply(const QString &line);

    AppStores &m_stores;
    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

} // namespace kivo::app
