/*
 * Compares what the channels and rules ask for with what is running, and starts or stops the
 * difference. Changes in the store, the interface or the watchers all lead to schedule(), which
 * queues a single reconcile() on the event loop. Since reconcile() may itself cause such changes,
 * it has to reach a state in which a further pass does nothing.
 */
#include "AutomationReconciler.h"

#include "state/automation/FolderWatchService.h"
#include "state/automation/LocalApi.h"
#include "state/store/ChatStore.h"

#include <QTimer>

#include <algorithm>

namespace kivo::state {

AutomationReconciler::AutomationReconciler(
    ChatStore &store, LocalApi &api, FolderWatchService &watchers, QObject *parent)
    : QObject(parent), m_store(store), m_api(api), m_watchers(watchers)
{
    connect(&m_store, &ChatStore::channelsChanged, this, &AutomationReconciler::schedule);
    connect(&m_api, &LocalApi::changed, this, &AutomationReconciler::schedule);
    connect(&m_watchers, &FolderWatchService::changed, this, &AutomationReconciler::schedule);
}

void AutomationReconciler::setActive(bool active)
{
    // Only a step from inactive to active resets the flag; repeating setActive(true) does not.
    // Going inactive stops nothing by itself, because schedule() then returns at once.
    if (active && !m_active)
        m_watchersStarted = false;
    m_active = active;
    schedule();
}

void AutomationReconciler::schedule()
{
    if (!m_active || m_scheduled)
        return;
    m_scheduled = true;
    // After the change that asked for it has settled, once for a burst of changes.
    QTimer::singleShot(0, this, [this] {
        // Cleared before reconcile(), so that a change signalled during the pass queues another
        // one instead of being lost.
        m_scheduled = false;
        reconcile();
    });
}

void AutomationReconciler::reconcile()
{
    // Asked again because setActive(false) may have come after the pass was queued.
    if (!m_active)
        return;
    const QList<Channel> &channels = m_store.channels();
    const bool apiWanted = std::any_of(channels.begin(), channels.end(), [](const Channel &c) { return c.publicApi; });
    if (apiWanted && !m_api.port()) {
        try {
            m_api.start();
        } catch (const std::exception &failure) {
            // Tried again at the next change.
            qCWarning(lcAutomation) << "the automation interface did not start:" << failure.what();
        }
    } else if (!apiWanted && m_api.port()) {
        m_api.stop();
    }

    if (!m_watchersStarted && !m_watchers.isWatching()) {
        const QList<AutomationRule> rules = m_watchers.rules();
        if (std::any_of(rules.begin(), rules.end(), [](const AutomationRule &rule) { return rule.enabled; })) {
            // Without this flag, enabled rules whose folders are all missing would loop:
            // startWatchers() signals a change, isWatching() stays false, and the next pass would
            // start them again. Once set, it also lets a later stopWatchers() last.
            m_watchersStarted = true;
            m_watchers.startWatchers();
        }
    }
}

} // namespace kivo::state
