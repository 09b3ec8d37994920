#pragma once

#include <QObject>

namespace kivo::state {

class ChatStore;
class FolderWatchService;
class LocalApi;

// Keeps the automation side running as the channels and rules say, while active (the window's main screen is
// shown, or always on a headless device): the local interface runs exactly while some channel is open to it, and
// the folder watchers are started once when enabled rules exist (rule changes restart them themselves).
class AutomationReconciler : public QObject {
    Q_OBJECT

public:
    AutomationReconciler(ChatStore &store, LocalApi &api, FolderWatchService &watchers, QObject *parent = nullptr);

    // Activating again (a new main screen) lets the watchers be started once more.
    void setActive(bool active);
    bool isActive() const { return m_active; }

private:
    void schedule();
    void reconcile();

    ChatStore &m_store;
    LocalApi &m_api;
    FolderWatchService &m_watchers;
    bool m_active = false;
    bool m_scheduled = false;
    bool m_watchersStarted = false;
};

} // namespace kivo::state
