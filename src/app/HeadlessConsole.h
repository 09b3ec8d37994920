#pragma once

#include "app/AppStores.h"
#include "app/StdinLines.h"

#include <QObject>
#include <QSet>

namespace kivo::app {

// A line-based console on standard input for headless nodes, so that scripts and multi-device
// tests can drive a server device: pair, create synced channels, send texts and files. Each
// command answers with one line that starts with "ok" or "error"; what happens later (a pair request
// arriving or sent, with the code both users compare) is a line that starts with "event".
class HeadlessConsole : public QObject {
    Q_OBJECT

public:
    HeadlessConsole(AppStores &stores, QObject *parent = nullptr);

private:
    void run(const QString &line);
    void reply(const QString &line);
    QCoro::Task<> requestPair(state::LanDevice device);
    // The channel "select" chose while it exists, else the first channel; -1 when there is none.
    std::int64_t currentChannel() const;

    AppStores &m_stores;
    StdinLines m_input;
    // The permission requests already told, so each is told once.
    QSet<QString> m_announcedRequests;
    std::int64_t m_selected = -1;
};

} // namespace kivo::app
