/*
 * Ties the running window to the desktop shell through a tray icon, notifications and the choice
 * between hiding and quitting on close. Chat, download and pairing signals end in notify(), which
 * speaks only while the user is away, and a click on a notification brings its key back to
 * openAt(). Incoming messages also raise m_unread, which drives the tray badge and falls to zero
 * when the window becomes active. The tray may be missing, so m_tray is tested before use. Window,
 * stores and scopes are held by reference: they must be filled before construction and outlive the
 * object.
 */
#include "DesktopPresence.h"

#include "AppScopes.h"
#include "AppStores.h"
#include "ChatScope.h"
#include "PresenceScope.h"
#include "l10n/AppL10n.h"
#include "platform/Autostart.h"
#include "platform/Notifier.h"
#include "state/link/DownloadController.h"
#include "state/link/PairingController.h"
#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"

#ifndef Q_OS_WIN
#include "platform/FreedesktopNotifier.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

#include <map>

using namespace Qt::StringLiterals;

namespace kivo::app {

namespace {

// What a notification opens when clicked.
const QString pairingKey = u"pairing"_s;
// openAt() takes this key apart again, so the prefix and its length must match there: channel 42
// becomes "channel:42".
QString channelKey(std::int64_t channelId) { return u"channel:"_s + QString::number(channelId); }

constexpr int previewLength = 120;

// The first line's worth of a text, on one line.
QString preview(const QString &text)
{
    // simplified() turns line breaks and runs of spaces into single spaces, so "a\n  b" becomes "a
    // b" before the length is measured.
    const QString line = text.simplified();
    // The ellipsis counts towards the limit: 121 characters become the first 119 plus the
    // ellipsis, 120 in all.
    return line.size() <= previewLength ? line : line.left(previewLength - 1) + u'…';
}

// Kivo's mark, with the number of waiting items in a badge when there are any.
QIcon markWithCount(int count)
{
    QIcon icon;
    QSvgRenderer mark(u":/kivo/icons/kivo.svg"_s);
    // One pixmap is drawn per size, so the badge and its digits are laid out for each size instead
    // of being scaled from a single image.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap's content is undefined until it is filled; without this the area around the
        // mark could show garbage.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        mark.render(&painter);
        if (count > 0) {
            const QString label = count > 99 ? u"99+"_s : QString::number(count);
            // The badge sits in the top right corner. At size 32 its diameter is 19.84, so it
            // starts at x = 12.16 and ends at the right edge.
            const qreal diameter = size * 0.62;
            const QRectF badge(size - diameter, 0, diameter, diameter);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xE5, 0x39, 0x35));
            painter.drawEllipse(badge);
            QFont font = painter.font();
            font.setBold(true);
            // "99+" needs a smaller font to fit the circle: at size 32 one or two digits get 12
            // pixels, three characters get 8.
            font.setPixelSize(int(diameter * (label.size() > 2 ? 0.42 : 0.62)));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(badge, Qt::AlignCenter, label);
        }
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Windows shows notifications as the tray icon's balloons; a click on one comes back as the tray's messageClicked.
class TrayNotifier : public platform::Notifier {
public:
    explicit TrayNotifier(QSystemTrayIcon &tray) : m_tray(tray)
    {
        // messageClicked carries no argument, so the key of the latest balloon is supplied from
        // m_lastKey.
        connect(&m_tray, &QSystemTrayIcon::messageClicked, this, [this] { Q_EMIT activated(m_lastKey); });
    }

    void show(const QString &title, const QString &body, const QString &key) override
    {
        m_lastKey = key;
        m_tray.showMessage(title, body, QSystemTrayIcon::Information);
    }

private:
    QSystemTrayIcon &m_tray;
    QString m_lastKey;
};

} // namespace

DesktopPresence::DesktopPresence(QQuickWindow &window, AppStores &stores, AppScopes &scopes, QObject *parent)
    : QObject(parent), m_window(window), m_stores(stores), m_scopes(scopes)
{
    // The lambdas below capture this reference, so the l10n object must live as long as their
    // connections.
    const l10n::AppL10n &texts = *m_scopes.l10n;
    if (trayAvailable()) {
        m_menu = std::make_unique<QMenu>();
        QAction *open = m_menu->addAction(texts.openKivo(), this, &DesktopPresence::showWindow);
        QAction *devices = m_menu->addAction(texts.devicesSync(), this, [this] {
            showWindow();
            m_scopes.presence->showDevicesPanel();
        });
        m_menu->addSeparator();
        // Queued, so that quitting starts from the event loop after the menu has finished handling
        // the click.
        QAction *quit = m_menu->addAction(texts.quit(), qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        // The menu speaks the window's language, also after a switch.
        connect(m_scopes.l10n.get(), &l10n::AppL10n::changed, m_menu.get(), [open, devices, quit, &texts] {
            open->setText(texts.openKivo());
            devices->setText(texts.devicesSync());
            quit->setText(texts.quit());
        });

        m_tray = std::make_unique<QSystemTrayIcon>(markWithCount(0));
        m_tray->setToolTip(u"Kivo"_s);
        m_tray->setContextMenu(m_menu.get());
        // Other reasons, such as the right click that opens the context menu, leave the window as
        // it is.
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                showWindow();
        });
        m_tray->show();
    }

#ifdef Q_OS_WIN
    // Without a tray there is nothing to show balloons with; m_notifier stays null and notify()
    // returns early.
    if (m_tray)
        m_notifier = std::make_unique<TrayNotifier>(*m_tray);
#else
    m_notifier = std::make_unique<platform::FreedesktopNotifier>();
#endif
    if (m_notifier)
        connect(m_notifier.get(), &platform::Notifier::activated, this, &DesktopPresence::openAt);

    connect(m_stores.chat.get(), &state::ChatStore::messagesAdded, this, &DesktopPresence::onMessagesAdded);
    connect(m_stores.downloads.get(), &state::DownloadController::downloaded, this, &DesktopPresence::onDownloaded);
    connect(m_stores.pairing.get(), &state::PairingController::requestArrived, this,
        [this, &texts](const state::PairRequest &request) {
            notify(texts.pairingRequest(), texts.pairingRequestFrom(request.name), pairingKey);
        });
    // The signal fires on losing focus too, hence the check: only gaining it counts as having seen
    // the items.
    connect(&m_window, &QQuickWindow::activeChanged, this, [this] {
        if (m_window.isActive())
            setUnread(0);
    });

    // The login entry names this program's path, which an update or a move may have changed since it was written.
    if (m_scopes.presence->startAtLogin())
        if (const auto error = platform::setStartAtLogin(true))
            qCWarning(lcApp).noquote() << "the start at login cannot be renewed:" << *error;

    m_window.installEventFilter(this);
    // Applied once for the present value; the connection below repeats it whenever the settings
    // change.
    followTraySetting();
    connect(m_stores.settings.get(), &state::AppSettingsStore::changed, this, &DesktopPresence::followTraySetting);
}

// Defined here because the unique_ptr members need the complete notifier, menu and tray types,
// which the header only declares.
DesktopPresence::~DesktopPresence() = default;

bool DesktopPresence::trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void DesktopPresence::followTraySetting()
{
    // While Kivo may live in the tray, the window's closing is not the program's end.
    QGuiApplication::setQuitOnLastWindowClosed(!m_scopes.presence->keepInTray());
}

bool DesktopPresence::eventFilter(QObject *watched, QEvent *event)
{
    // Hiding requires a real tray icon as well as the setting, since a hidden window without one
    // would leave the user no icon to bring it back with.
    if (watched == &m_window && event->type() == QEvent::Close && m_tray && m_scopes.presence->keepInTray()) {
        // The link keeps receiving; only the window goes.
        event->ignore();
        m_window.hide();
        // Returning true keeps the close event from reaching the window, which would otherwise go
        // on to handle it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void DesktopPresence::handle(const platform::InstanceRequest &request)
{
    // A hidden start (at login) shows nothing when the tray can hold Kivo; without a tray nothing else could.
    if (!request.hidden || !m_tray || !m_scopes.presence->keepInTray())
        showWindow();
    if (!request.files.isEmpty())
        sendOpenedFiles(request.files);
}

void DesktopPresence::sendOpenedFiles(const QStringList &files)
{
    QStringList readable;
    QStringList unreadable;
    for (const QString &path : files) {
        // A folder or a missing path fails isFile() and lands among the unreadable ones.
        const QFileInfo info(path);
        (info.isFile() && info.isReadable() ? readable : unreadable).append(path);
    }
    if (!unreadable.isEmpty()) {
        QStringList names;
        for (const QString &path : std::as_const(unreadable))
            names.append(QFileInfo(path).fileName());
        // One notice names all the failed files, without their folders; the readable ones of the
        // same request are still sent.
        m_scopes.presence->showNotice(m_scopes.l10n->openedFilesUnreadable(names.join(u", "_s)));
    }
    if (!readable.isEmpty())
        m_scopes.chat->sendFiles(readable, false);
}

void DesktopPresence::showWindow()
{
    // Clears only the minimized flag, so a maximized or full-screen window comes back in that
    // state.
    m_window.setWindowStates(m_window.windowStates() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.requestActivate();
}

void DesktopPresence::openAt(const QString &key)
{
    showWindow();
    // 8 is the length of "channel:", so "channel:42" selects channel 42. A double holds whole
    // numbers exactly up to 2^53. Other keys just show the window.
    if (key.startsWith(u"channel:"_s))
        m_scopes.chat->selectChannel(key.mid(8).toDouble());
    // The pairing prompt puts itself over the window while a request waits.
}

bool DesktopPresence::userIsAway() const
{
    // A window that is visible but not focused also counts as away.
    return !m_window.isVisible() || !m_window.isActive() || (m_window.windowStates() & Qt::WindowMinimized);
}

void DesktopPresence::notify(const QString &title, const QString &body, const QString &key)
{
    // The setting is read at each call, so a change applies from the next notification on.
    if (!m_notifier || !userIsAway() || !m_stores.settings->settings().showsNotifications())
        return;
    m_notifier->show(title, body, key);
}

void DesktopPresence::setUnread(int count)
{
    if (count == m_unread)
        return;
    // The count is stored before the tray check, so it stays right even when there is no icon to
    // show it.
    m_unread = count;
    if (!m_tray)
        return;
    m_tray->setIcon(markWithCount(count));
    m_tray->setToolTip(count > 0 ? m_scopes.l10n->unreadItems(count) : u"Kivo"_s);
}

void DesktopPresence::onMessagesAdded(const QList<data::Message> &messages)
{
    // One notification per channel and batch: an outbox that empties at once must not bury the desktop.
    std::map<std::int64_t, QList<const data::Message *>> byChannel;
    // Only incoming messages are grouped. The map holds pointers into the caller's list, which is
    // valid for the length of this call.
    for (const data::Message &message : messages)
        if (!message.outgoing)
            byChannel[message.channelId].append(&message);
    // While the user is at the window, new messages neither notify nor count as unread.
    if (byChannel.empty() || !userIsAway())
        return;
    int arrived = 0;
    for (const auto &[channelId, items] : byChannel) {
        arrived += int(items.size());
        const auto channel = m_stores.chat->findChannel(channelId);
        const QString channelName = channel ? channel->name : QString();
        // The newest entry of the group, by list order, supplies the sender and, if it is alone,
        // the text.
        const data::Message &last = *items.constLast();
        const QString sender = last.peer.value_or(m_scopes.l10n->kivoDevice());
        // Several items show only their number. A single burn-after-read message shows a fixed
        // text, so its body does not appear on the desktop.
        QString shown;
        if (items.size() > 1)
            shown = m_scopes.l10n->newItems(int(items.size()));
        else if (last.burnAfterRead)
            shown = m_scopes.l10n->burnAfterReadingItem();
        else
            shown = preview(last.body);
        notify(sender, m_scopes.l10n->notificationPreview(channelName, shown), channelKey(channelId));
    }
    // Raised once for the whole batch, even if notifications are switched off: with 2 unread, 3
    // items in one channel and 1 in another give 6 and at most two notifications.
    setUnread(m_unread + arrived);
}

void DesktopPresence::onDownloaded(qint64 messageId)
{
    const auto attachment = m_stores.chat->attachmentForMessage(messageId);
    const auto message = m_stores.chat->message(messageId);
    // Either lookup can come back empty, and then there is nothing to name or open. A finished
    // download leaves the unread count alone.
    if (!attachment || !message)
        return;
    notify(m_scopes.l10n->downloadFinished(), attachment->fileName, channelKey(message->channelId));
}

} // namespace kivo::app
