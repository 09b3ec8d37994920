#include "l10n/AppL10n.h"

using namespace Qt::StringLiterals;

namespace kivo::l10n {

// The texts of the messages: the chat panel, the thread, both composers, the message actions and the previews.
// Texts are exactly what the screens show ("\n" breaks a line); the two "slide to cancel" texts differ on purpose
// (only the Chinese one carries an arrow; the English one is in lower case). The switch has no default, so a key
// without texts does not compile (-Werror=switch).
AppL10n::Texts AppL10n::textsOf(MessageKey key)
{
    // clang-format off
    switch (key) {
    // Chat panel
    case MessageKey::yesterday: return {u"Yesterday"_s, u"昨天"_s};
    case MessageKey::today: return {u"Today"_s, u"今天"_s};
    case MessageKey::sendMessageToStart: return {u"Send a message to get started."_s, u"发送消息开始聊天。"_s};
    case MessageKey::hideSidebar: return {u"Hide sidebar"_s, u"隐藏侧边栏"_s};
    case MessageKey::showSidebar: return {u"Show sidebar"_s, u"显示侧边栏"_s};
    case MessageKey::searchHistory: return {u"Search messages & notes..."_s, u"搜索消息和备注…"_s};
    case MessageKey::search: return {u"Search"_s, u"搜索"_s};
    case MessageKey::syncChannelOff: return {u"Sync this channel to paired devices"_s, u"将此频道同步到已配对的设备"_s};
    case MessageKey::syncOnNoDevices:
        return {u"Sync on - pair a device in Devices & sync"_s,
            u"同步已开启——请在「设备与同步」中配对设备"_s};
    case MessageKey::selectOrCreateChannel: return {u"Select or create a channel"_s, u"选择或新建一个频道"_s};
    case MessageKey::channelsKeepApart:
        return {u"Channels keep different kinds of transfers apart."_s,
            u"频道可将不同类型的传输分开存放。"_s};
    // Search filters
    case MessageKey::filterLinks: return {u"Links"_s, u"链接"_s};
    case MessageKey::filterFiles: return {u"Files"_s, u"文件"_s};
    case MessageKey::filterMedia: return {u"Media"_s, u"媒体"_s};
    case MessageKey::filterText: return {u"Text"_s, u"文本"_s};
    // Delivery of outgoing messages and files on their way
    case MessageKey::deliveryWaiting: return {u"Waiting"_s, u"等待送达"_s};
    case MessageKey::deliveryDelivered: return {u"Delivered"_s, u"已送达"_s};
    case MessageKey::deliveryFailed: return {u"Failed"_s, u"发送失败"_s};
    case MessageKey::transferCancel: return {u"Stop"_s, u"停止"_s};
    // Desktop composer
    case MessageKey::reviewMode: return {u"Review"_s, u"审阅"_s};
    case MessageKey::reviewTooltip:
        return {u"Send for review: auto-deletes after the recipient views it"_s,
            u"以「审阅」发送：对方看完后自动删除"_s};
    case MessageKey::reviewGuideBody:
        return {u"Images sent for review are auto-deleted after the recipient opens them, reclaiming space — handy for skimming lots of images without leaving clutter.\n\nThe viewer can zoom and pan freely, with no time limit."_s,
            u"以「审阅」发送的图片，对方查看后会自动删除并回收空间——方便快速过目大量图片而不留垃圾。\n\n查看时可自由放大、拖动检阅，不限时长。"_s};
    case MessageKey::reviewGuideTitle: return {u"Review mode"_s, u"审阅模式"_s};
    case MessageKey::composerHint: return {u"Message, link, or drop files..."_s, u"输入消息、链接，或拖入文件…"_s};
    // Message menu, notes, favourites and cards
    case MessageKey::copyText: return {u"Copy text"_s, u"复制文本"_s};
    case MessageKey::exportAsImage: return {u"Export as image"_s, u"导出为图片"_s};
    case MessageKey::saveTo: return {u"Save to…"_s, u"另存为…"_s};
    case MessageKey::addToFavorites: return {u"Add to Favorites"_s, u"加入收藏"_s};
    case MessageKey::removeFromFavorites: return {u"Remove from Favorites"_s, u"取消收藏"_s};
    case MessageKey::editNote: return {u"Edit note"_s, u"编辑备注"_s};
    case MessageKey::addNote: return {u"Add note"_s, u"添加备注"_s};
    case MessageKey::editNoteLink: return {u"edit note"_s, u"编辑备注"_s};
    case MessageKey::addNoteLink: return {u"add note"_s, u"添加备注"_s};
    case MessageKey::note: return {u"Note"_s, u"备注"_s};
    case MessageKey::noteHint: return {u"Add a note to this message..."_s, u"为这条消息添加备注…"_s};
    case MessageKey::noFavoritesYet: return {u"No favorites yet"_s, u"还没有收藏"_s};
    case MessageKey::favoritesHint: return {u"Long-press any message → Add to Favorites"_s, u"长按任意消息 → 加入收藏"_s};
    case MessageKey::kivoTodo: return {u"Kivo To-do"_s, u"Kivo 待办"_s};
    case MessageKey::kivoCard: return {u"Kivo Card"_s, u"Kivo 卡片"_s};
    // Previews and text-to-image export
    case MessageKey::saveToGallery: return {u"Save to gallery"_s, u"保存到相册"_s};
    case MessageKey::saveFailed: return {u"Failed to save"_s, u"保存失败"_s};
    case MessageKey::imageSaved: return {u"Image saved to gallery"_s, u"图片已保存到相册"_s};
    case MessageKey::styleDark: return {u"Dark"_s, u"深色"_s};
    case MessageKey::styleLight: return {u"Light"_s, u"浅色"_s};
    case MessageKey::styleGradient: return {u"Gradient"_s, u"渐变"_s};
    case MessageKey::unknownSender: return {u"Someone"_s, u"未知发送者"_s};
    case MessageKey::pngFilter: return {u"PNG (*.png)"_s, u"PNG 图片 (*.png)"_s};
    // Compact composer and voice recording
    case MessageKey::messageHint: return {u"Message…"_s, u"消息…"_s};
    case MessageKey::attachFiles: return {u"Attach files"_s, u"添加文件"_s};
    case MessageKey::micPermissionNeeded:
        return {u"Microphone permission is needed to record."_s,
            u"需要麦克风权限才能录音。"_s};
    case MessageKey::holdToRecord: return {u"Hold to record a voice message"_s, u"长按录制语音消息"_s};
    case MessageKey::fileReadError: return {u"That file couldn't be read."_s, u"无法读取该文件。"_s};
    case MessageKey::slideToCancel: return {u"slide to cancel"_s, u"← 滑动取消"_s};
    case MessageKey::releaseToCancel: return {u"Release to cancel"_s, u"松手取消"_s};
    }
    // clang-format on
    Q_UNREACHABLE();
    return {};
}

} // namespace kivo::l10n
