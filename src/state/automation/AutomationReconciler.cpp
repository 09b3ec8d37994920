#include "AutomationReconciler.h"

#include "AutomationController.h"
#include "state/store/ChatStore.h"

#include <QTimer>

#include <algorithm>

namespace kivo::state {

AutomationReconciler::AutomationReconciler(ChatStore &store, AutomationController &automation, QObject *parent)
    : QObject(parent), m_store(store), m_automation(automation)
{
    connect(&m_store, &ChatStore::changed, this, &AutomationReconciler::schedule);
    connect(&m_automation, &AutomationController::changed, this, &AutomationReconciler::schedule);
}

void AutomationReconciler::setActive(bool active)
{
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
        m_scheduled = false;
        reconcile();
    });
}

void AutomationReconciler::reconcile()
{
    if (!m_active)
        return;
    const QList<Channel> &channels = m_store.channels();
    const bool apiWanted = std::any_of(channels.begin(), channels.end(), [](const Channel &c) { return c.publicApi; });
    if (apiWanted && !m_automation.port()) {
        try {
            m_automation.startLocalApi();
        } catch (const std::exception &failure) {
            // Tried again at the next change.
            qCWarning(lcAutomation) << "the automation interface did not start:" << failure.what();
        }
    } else if (!apiWanted && m_automation.port()) {
        m_automation.stopLocalApi();
    }

    if (!m_watchersStarted && !m_automation.isWatching()) {
        const QList<AutomationRule> rules = m_automation.rules();
        if (std::any_of(rules.begin(), rules.end(), [](const AutomationRule &rule) { return rule.enabled; })) {
            m_watchersStarted = true;
            m_automation.startWatchers();
        }
    }
}

} // namespace kivo::state
