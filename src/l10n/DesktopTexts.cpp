/*
 * Supplies the fixed desktop texts by key and builds the few that carry a count, a name or an
 * error. The fixed ones come back from textsOf as an English and Chinese pair, while the functions
 * below it put the value into both languages first and pass the finished pair to pick. Both
 * strings are therefore built on each call, whichever one is used.
 */
#include "l10n/AppL10n.h"

using namespace Qt::StringLiterals;

namespace kivo::l10n {

// The texts of Kivo beside the user's other programs: the tray, notifications, files opened with Kivo or pasted,
// and the settings for them. The switch has no default, so a key without texts does not compile (-Werror=switch).
AppL10n::Texts AppL10n::textsOf(DesktopKey key)
{
    // clang-format off
    switch (key) {
    case DesktopKey::openKivo: return {u"Open Kivo"_s, u"打开 Kivo"_s};
    case DesktopKey::burnAfterReadingItem: return {u"A burn-after-reading item"_s, u"一条阅后即焚内容"_s};
    case DesktopKey::downloadFinished: return {u"Download finished"_s, u"下载完成"_s};
    case DesktopKey::keepInTray:
        return {u"Keep running in the tray when the window is closed"_s, u"关闭窗口后在托盘中继续运行"_s};
    case DesktopKey::keepInTrayDesc:
        return {u"Devices can keep sending to you; quit from the tray icon's menu."_s,
            u"其他设备仍可继续向你发送内容；如需退出，请使用托盘图标的菜单。"_s};
    case DesktopKey::trayUnavailable:
        return {u"This desktop has no system tray, so closing the window quits Kivo."_s,
            u"当前桌面没有系统托盘，关闭窗口即退出 Kivo。"_s};
    case DesktopKey::showNotifications: return {u"Notifications"_s, u"通知"_s};
    case DesktopKey::showNotificationsDesc:
        return {u"Tell me about received items, finished downloads and pairing requests while Kivo is in the background."_s,
            u"Kivo 在后台运行时，如收到内容、下载完成或有配对请求，通知我。"_s};
    case DesktopKey::startAtLogin: return {u"Start at login"_s, u"登录时启动"_s};
    // The second half depends on the keepInTray setting: only with that on does a start at login
    // stay in the tray.
    case DesktopKey::startAtLoginDesc:
        return {u"Start Kivo when you log in; it starts in the tray when it keeps running there."_s,
            u"登录系统时自动启动 Kivo；若已设为在托盘中运行，则启动后直接留在托盘中。"_s};
    }
    // clang-format on
    return {};
}

// English has a form of its own for exactly 1, so 0 gives "0 unread items" and 1 gives "1 unread
// item". Chinese needs one form for all counts.
QString AppL10n::unreadItems(int count) const
{
    return pick({count == 1 ? u"1 unread item"_s : u"%1 unread items"_s.arg(count), u"%1 条未读"_s.arg(count)});
}

QString AppL10n::newItems(int count) const
{
    return pick({count == 1 ? u"1 new item"_s : u"%1 new items"_s.arg(count), u"%1 条新内容"_s.arg(count)});
}

// The Chinese colon is full-width and brings its own spacing, so no space follows it. Joining with
// + also leaves a "%1" inside a channel name or preview untouched.
QString AppL10n::notificationPreview(const QString &channel, const QString &preview) const
{
    return pick({channel + u": "_s + preview, channel + u"："_s + preview});
}

// names arrives as one finished string, so the caller chooses the separator between several files.
QString AppL10n::openedFilesUnreadable(const QString &names) const
{
    return pick({u"Not sent, these files could not be read: "_s + names, u"以下文件无法读取，未发送："_s + names});
}

QString AppL10n::pastePictureFailed(const QString &error) const
{
    return pick(
        {u"The picture on the clipboard could not be attached: "_s + error, u"无法附加剪贴板中的图片："_s + error});
}

} // namespace kivo::l10n
