/*
 * Gives QML one object over the local API, the folder watch rules and the automation reconciler.
 * It keeps no copy of their state: the getters ask the service at each read, and a change in the
 * API or the watchers goes out as the single changed signal, after which bindings read again. Ids
 * are doubles on the QML side and become 64-bit integers here.
 */
#include "AutomationScope.h"

#include "state/automation/AutomationReconciler.h"
#include "state/automation/FolderWatchService.h"
#include "state/automation/LocalApi.h"

#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace kivo::ui {

AutomationScope::AutomationScope(
    state::LocalApi &api, state::FolderWatchService &watchers, state::AutomationReconciler &reconciler, QObject *parent)
    : QObject(parent), m_api(api), m_watchers(watchers), m_reconciler(reconciler)
{
    connect(&m_api, &state::LocalApi::changed, this, &AutomationScope::changed);
    connect(&m_watchers, &state::FolderWatchService::changed, this, &AutomationScope::changed);
}

AutomationRequestInfo AutomationScope::pendingRequest() const
{
    const auto pending = m_api.pendingAuth();
    if (!pending)
        return {};
    return {true, pending->source, double(pending->channelId), pending->channelName};
}

bool AutomationScope::watching() const { return m_watchers.isWatching(); }

int AutomationScope::port() const { return m_api.port().value_or(0); }

void AutomationScope::answer(const AutomationRequestInfo &request, bool allowed)
{
    // A default request, as pendingRequest() returns when nothing waits, answers nothing.
    if (!request.hasRequest)
        return;
    // The decision carries the fields the prompt showed instead of reading pendingAuth() again,
    // which may have moved on to another request meanwhile.
    m_api.resolveAuth({request.source, std::int64_t(request.channelId), request.channelName}, allowed);
}

QVariantList AutomationScope::watchedFolders(double channelId) const
{
    QVariantList folders;
    for (const state::AutomationRule &rule : m_watchers.rulesForChannel(std::int64_t(channelId))) {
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
        m_watchers.createWatchRule(std::int64_t(channelId), path);
        return true;
    } catch (const std::exception &) {
        // The section offers no message for a folder that went away meanwhile.
        return false;
    }
}

void AutomationScope::removeWatchedFolder(double ruleId) { m_watchers.deleteRule(std::int64_t(ruleId)); }

void AutomationScope::shellShown() { m_reconciler.setActive(true); }

void AutomationScope::shellGone() { m_reconciler.setActive(false); }

} // namespace kivo::ui
