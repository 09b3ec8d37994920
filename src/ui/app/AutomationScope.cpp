#include "AutomationScope.h"

#include "state/automation/AutomationController.h"
#include "state/automation/AutomationReconciler.h"

#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace kivo::ui {

AutomationScope::AutomationScope(
    state::AutomationController &automation, state::AutomationReconciler &reconciler, QObject *parent)
    : QObject(parent), m_automation(automation), m_reconciler(reconciler)
{
    connect(&m_automation, &state::AutomationController::changed, this, &AutomationScope::changed);
}

AutomationRequestInfo AutomationScope::pendingRequest() const
{
    const auto pending = m_automation.pendingAuth();
    if (!pending)
        return {};
    return {true, pending->source, double(pending->channelId), pending->channelName};
}

bool AutomationScope::watching() const { return m_automation.isWatching(); }

int AutomationScope::port() const { return m_automation.port().value_or(0); }

void AutomationScope::answer(const AutomationRequestInfo &request, bool allowed)
{
    if (!request.hasRequest)
        return;
    m_automation.resolveAuth({request.source, std::int64_t(request.channelId), request.channelName}, allowed);
}

QVariantList AutomationScope::watchedFolders(double channelId) const
{
    QVariantList folders;
    for (const state::AutomationRule &rule : m_automation.rulesForChannel(std::int64_t(channelId))) {
        folders.append(QVariantMap {
            {u"ruleId"_s, double(rule.id)},
            {u"folderName"_s, QFileInfo(rule.rootPath).fileName()},
            {u"path"_s, rule.rootPath},
        });
    }
    return folders;
}

bool AutomationScope::addWatchedFolder(double channelId, const QString &folder)
{
    const QUrl url(folder);
    const QString path = url.isLocalFile() ? url.toLocalFile() : folder;
    try {
        m_automation.createWatchRule(std::int64_t(channelId), path);
        return true;
    } catch (const std::exception &) {
        // The section offers no message for a folder that went away meanwhile.
        return false;
    }
}

void AutomationScope::removeWatchedFolder(double ruleId) { m_automation.deleteRule(std::int64_t(ruleId)); }

void AutomationScope::shellShown() { m_reconciler.setActive(true); }

void AutomationScope::shellGone() { m_reconciler.setActive(false); }

} // namespace kivo::ui
