/*
 * Turns a ChannelKey into its pair of texts, English first and Chinese second. textsOf reads
 * nothing but the key and keeps no state, so calls may come in any order; choosing one language
 * from the pair is not done here. Some texts quote the label of another key, so renaming a label
 * can leave a hint pointing at a name the screen no longer shows. The _s literals build each
 * QString from data fixed at compile time, without a heap allocation.
 */
#include "l10n/AppL10n.h"

using namespace Qt::StringLiterals;

namespace kivo::l10n {

// The texts of the channels: the sidebar, the compact shell, the channel dialog and the channel actions. Texts are
// exactly what the screens show. The switch has no default, so a key without texts does not compile
// (-Werror=switch).
AppL10n::Texts AppL10n::textsOf(ChannelKey key)
{
    // clang-format off
    switch (key) {
    // Sidebar
    case ChannelKey::devicesSync: return {u"Devices & sync"_s, u"设备与同步"_s};
    case ChannelKey::favorites: return {u"Favorites"_s, u"收藏夹"_s};
    case ChannelKey::newChannel: return {u"New channel"_s, u"新建频道"_s};
    case ChannelKey::channelListHeader: return {u"Channels"_s, u"频道"_s};
    case ChannelKey::searchChannels: return {u"Search channels…"_s, u"搜索频道…"_s};
    case ChannelKey::sidebarNoChannels: return {u"No channels yet"_s, u"还没有频道"_s};
    case ChannelKey::createChannelHint: return {u"Tap + to create one"_s, u"点击 + 新建频道"_s};
    case ChannelKey::noChannelMatches: return {u"No channels match."_s, u"没有匹配的频道。"_s};
    case ChannelKey::comingLater: return {u"Coming in a later version"_s, u"将在后续版本中推出"_s};
    case ChannelKey::automationEnabled: return {u"Automation enabled"_s, u"已开启自动化"_s};
    // Sidebar and compact top bar
    case ChannelKey::settingsTitle: return {u"Settings"_s, u"设置"_s};
    // Channel dialog and channel actions
    case ChannelKey::create: return {u"Create"_s, u"创建"_s};
    case ChannelKey::save: return {u"Save"_s, u"保存"_s};
    case ChannelKey::cancel: return {u"Cancel"_s, u"取消"_s};
    case ChannelKey::syncToDevices: return {u"Sync to devices"_s, u"同步到设备"_s};
    // Quotes the label of ChannelKey::create in both languages, "Create" and 「创建」. Rename that
    // label and this hint has to change with it.
    case ChannelKey::onbAddDeviceHint:
        return {u"Add the paired device to this channel, then tap Create to finish setup."_s,
            u"将刚配对的设备加入此频道，然后点击「创建」完成配置。"_s};
    // "Approved once" is the same promise as "This is remembered" in automationRequest, so the two
    // must change together.
    case ChannelKey::automationDesc:
        return {u"Let local scripts read and post here via the API. Each script is approved once."_s,
            u"允许本地脚本通过 API 读取和发布消息，每个脚本只需授权一次。"_s};
    case ChannelKey::automation: return {u"Automation"_s, u"自动化"_s};
    case ChannelKey::retentionCount: return {u"Message count"_s, u"消息数量"_s};
    case ChannelKey::retentionDays: return {u"Days"_s, u"天数"_s};
    // The N here and in retentionClearDays is a plain letter, not a placeholder. The forms with a
    // real number come from retentionKeepLastN and retentionClearAfterDays.
    case ChannelKey::retentionKeepLast: return {u"Keep only last N messages"_s, u"仅保留最近 N 条消息"_s};
    case ChannelKey::retentionClearDays: return {u"Auto-clear after N days"_s, u"自动清除 N 天前的消息"_s};
    case ChannelKey::retentionKeepAll: return {u"Keep everything"_s, u"永久保留"_s};
    case ChannelKey::retentionPolicy: return {u"Retention policy"_s, u"消息保留策略"_s};
    case ChannelKey::channelName: return {u"Name"_s, u"名称"_s};
    case ChannelKey::chooseAvatar: return {u"Choose avatar"_s, u"选择头像"_s};
    case ChannelKey::channelSettings: return {u"Channel settings"_s, u"频道设置"_s};
    // Sends the user to "Devices & sync", so it must keep the wording of devicesSync in both
    // languages. DeviceKey::noPairedDevices2 opens the same way in English but says to pair
    // "above", which only fits where the pairing list is on the same screen.
    case ChannelKey::noPairedDevices:
        return {u"No paired devices yet. Open Devices & sync to pair a device, then choose it here to mirror this channel to it."_s,
            u"尚无配对设备。打开\"设备与同步\"配对设备，然后在此选择要镜像此频道的设备。"_s};
    case ChannelKey::syncGuideOpenSettings: return {u"Open channel settings"_s, u"打开频道设置"_s};
    // The double "\n" leaves an empty line between what the switch does and what has to be set up
    // first.
    case ChannelKey::syncGuideBody:
        return {u"When on, files added or changed in this channel’s project folder are automatically synced to your other paired terminals.\n\nBefore using it, set the project folder in the channel settings."_s,
            u"开启后，本频道设置的项目文件夹中新增或修改的文件，会自动同步到其他已配对的终端。\n\n使用前请先在频道设置中选择项目文件夹。"_s};
    case ChannelKey::syncGuideTitle: return {u"Auto-sync"_s, u"自动同步"_s};
    case ChannelKey::moreOptions: return {u"More options"_s, u"更多选项"_s};
    // Written as a Qt name filter: a label, then the patterns in parentheses with spaces between
    // them. Only the label may be translated; the patterns must stay the same in both languages,
    // or the choice of files would depend on the language.
    case ChannelKey::imageFilesFilter:
        return {u"Images (*.jpg *.jpeg *.png *.webp *.gif)"_s,
            u"图片 (*.jpg *.jpeg *.png *.webp *.gif)"_s};
    case ChannelKey::zipArchiveFilter: return {u"Zip archive (*.zip)"_s, u"ZIP 压缩包 (*.zip)"_s};
    case ChannelKey::noLocalFiles: return {u"No local files are available in this channel."_s, u"此频道中没有可用的本地文件。"_s};
    // In the avatar of a channel that has no name yet: a short word, it fits in the circle.
    case ChannelKey::newChannelAvatar: return {u"New"_s, u"新"_s};
    // Qt's file dialog: the two labels its own Chinese translation leaves out
    case ChannelKey::fileDialogFileName: return {u"File name"_s, u"文件名"_s};
    // The Chinese text says "file type" rather than translating "Filter" word for word.
    case ChannelKey::fileDialogFilter: return {u"Filter"_s, u"文件类型"_s};
    // Watched folders of an automation channel
    case ChannelKey::watchedFolders: return {u"Watched folders"_s, u"监视文件夹"_s};
    case ChannelKey::add: return {u"Add"_s, u"添加"_s};
    case ChannelKey::watchedFoldersHint:
        return {u"New files in a watched folder auto-send to this channel."_s,
            u"监视文件夹中的新文件会自动发送到此频道。"_s};
    // Compact shell
    case ChannelKey::close: return {u"Close"_s, u"关闭"_s};
    case ChannelKey::searchHint: return {u"Search…"_s, u"搜索…"_s};
    // Speaks of chats where sidebarNoChannels speaks of channels, as do chats, openAChat and
    // tapMenuHint. Despite the similar names the two keys are not interchangeable.
    case ChannelKey::noChannelsYet: return {u"No chats yet"_s, u"暂无聊天"_s};
    case ChannelKey::signedIn: return {u"Signed in"_s, u"已登录"_s};
    case ChannelKey::deleteChannelLabel: return {u"Delete channel"_s, u"删除频道"_s};
    case ChannelKey::exportChannel: return {u"Export channel"_s, u"导出频道"_s};
    case ChannelKey::searchMessages: return {u"Search messages"_s, u"搜索消息"_s};
    case ChannelKey::closeSearch: return {u"Close search"_s, u"关闭搜索"_s};
    case ChannelKey::jumpToDate: return {u"Jump to date"_s, u"跳转到日期"_s};
    case ChannelKey::chats: return {u"Chats"_s, u"聊天"_s};
    case ChannelKey::filterClear: return {u"Clear"_s, u"清除"_s};
    case ChannelKey::inbox: return {u"Inbox"_s, u"收件箱"_s};
    case ChannelKey::tapMenuHint: return {u"Tap the menu to choose or create a chat."_s, u"点击菜单选择或创建聊天。"_s};
    case ChannelKey::openAChat: return {u"Open a chat"_s, u"打开聊天"_s};
    case ChannelKey::lanDevice: return {u"LAN device"_s, u"局域网设备"_s};
    }
    // clang-format on
    Q_UNREACHABLE();
    // Reached by no valid key, because each case returns. A number cast to ChannelKey that matches
    // no enumerator would run into Q_UNREACHABLE, which is undefined behaviour in a release build,
    // so callers must pass real enumerators only.
    return {};
}

} // namespace kivo::l10n
