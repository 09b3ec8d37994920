#pragma once

#include "platform/SingleInstance.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QQuickWindow;
class QSystemTrayIcon;
class QMenu;

namespace kivo::platform {
class Notifier;
}
namespace kivo::data {
struct Message;
}

namespace kivo::app {

struct AppStores;
struct AppScopes;

// Kivo on the desktop once its window is up: the tray icon with the count of items that arrived while the user
// was away, closing to the tray, notifications that open the window where they point, and the requests of later
// starts (show the window, send the files they were opened with).
class DesktopPresence : public QObject {
    Q_OBJECT

public:
    DesktopPresence(QQuickWindow &window, AppStores &stores, AppScopes &scopes, QObject *parent = nullptr);
    ~DesktopPresence() override;

    // Whether this desktop shows tray icons; without one, closing the window always quits.
    static bool trayAvailable();

    // A later start's request, or this start's own files and wish to stay hidden.
    void handle(const platform::InstanceRequest &request);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showWindow();
    void openAt(const QString &key);
    void onMessagesAdded(const QList<data::Message> &messages);
    void onDownloaded(qint64 messageId);
    bool userIsAway() const;
    void notify(const QString &title, const QString &body, const QString &key);
    void setUnread(int count);
    void followTraySetting();
    void sendOpenedFiles(const QStringList &files);

    QQuickWindow &m_window;
    AppStores &m_stores;
    AppScopes &m_scopes;
    std::unique_ptr<platform::Notifier> m_notifier;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    int m_unread = 0;
};

} // namespace kivo::app
