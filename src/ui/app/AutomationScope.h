#pragma once

#include "ProvidedSingleton.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kivo::state {
class AutomationReconciler;
class FolderWatchService;
class LocalApi;
} // namespace kivo::state

namespace kivo::ui {

// A script waiting for the user's permission to use a channel.
struct AutomationRequestInfo {
    Q_GADGET
    QML_VALUE_TYPE(automationRequestInfo)
    Q_PROPERTY(bool hasRequest MEMBER hasRequest)
    Q_PROPERTY(QString source MEMBER source)
    Q_PROPERTY(double channelId MEMBER channelId)
    Q_PROPERTY(QString channelName MEMBER channelName)

public:
    bool hasRequest = false;
    QString source;
    double channelId = 0;
    QString channelName;
};

// The automation side for the screens: permission requests one at a time, the watched folders of a channel, and
// whether the main screen is shown (the automation interface and the watchers follow the channels while it is).
class AutomationScope : public QObject, public ProvidedSingleton<AutomationScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Automation)
    QML_SINGLETON

    // The oldest request not answered yet.
    Q_PROPERTY(kivo::ui::AutomationRequestInfo pendingRequest READ pendingRequest NOTIFY changed)
    Q_PROPERTY(bool watching READ watching NOTIFY changed)
    Q_PROPERTY(int port READ port NOTIFY changed)

public:
    AutomationScope(state::LocalApi &api, state::FolderWatchService &watchers, state::AutomationReconciler &reconciler,
        QObject *parent = nullptr);

    AutomationRequestInfo pendingRequest() const;
    bool watching() const;
    int port() const;

    // Answers exactly this request (the one the prompt showed).
    Q_INVOKABLE void answer(const kivo::ui::AutomationRequestInfo &request, bool allowed);
    // The channel's watched folders, newest first: {ruleId, folderName, path}.
    Q_INVOKABLE QVariantList watchedFolders(double channelId) const;
    // A folder picked by the user (a local path or a file URL); false when it is not a folder.
    Q_INVOKABLE bool addWatchedFolder(double channelId, const QString &folder);
    Q_INVOKABLE void removeWatchedFolder(double ruleId);
    Q_INVOKABLE void shellShown();
    Q_INVOKABLE void shellGone();

Q_SIGNALS:
    void changed();

private:
    state::LocalApi &m_api;
    state::FolderWatchService &m_watchers;
    state::AutomationReconciler &m_reconciler;
};

} // namespace kivo::ui
