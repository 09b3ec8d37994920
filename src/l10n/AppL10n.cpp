#include "l10n/AppL10n.h"

using namespace Qt::StringLiterals;

namespace kivo::l10n {

AppL10n::AppL10n(AppLocale locale, QObject *parent) : QObject(parent), m_locale(locale) { }

AppLocale AppL10n::localeForLanguageCode(const QString &code)
{
    return code == u"zh"_s ? AppLocale::zh : AppLocale::en;
}

void AppL10n::setLocale(AppLocale locale)
{
    if (locale == m_locale)
        return;
    m_locale = locale;
    Q_EMIT changed();
}

// The catalogue: every key with its English and its Chinese text. The switch has no default, so a key without texts
// does not compile (-Werror=switch). Texts are exactly what the screens show: "\n" breaks a line, "Wi‑Fi" is written
// with a non-breaking hyphen so that it never wraps, and the two "slide to cancel" texts differ on purpose (only the
// Chinese one carries an arrow; the English one is in lower case).
AppL10n::Texts AppL10n::textsOf(Key key)
{
    // clang-format off
    switch (key) {
    // Sidebar
    case Key::devicesSync: return {u"Devices & sync"_s, u"设备与同步"_s};
    case Key::favorites: return {u"Favorites"_s, u"收藏夹"_s};
    case Key::newChannel: return {u"New channel"_s, u"新建频道"_s};
    case Key::channelListHeader: return {u"Channels"_s, u"频道"_s};
    // Sidebar and compact top bar
    case Key::settingsTitle: return {u"Settings"_s, u"设置"_s};
    // Channel dialog and channel actions
    case Key::create: return {u"Create"_s, u"创建"_s};
    case Key::save: return {u"Save"_s, u"保存"_s};
    case Key::cancel: return {u"Cancel"_s, u"取消"_s};
    case Key::delete_: return {u"Delete"_s, u"删除"_s};
    case Key::syncToDevices: return {u"Sync to devices"_s, u"同步到设备"_s};
    case Key::onbAddDeviceHint:
        return {u"Add the paired device to this channel, then tap Create to finish setup."_s,
            u"将刚配对的设备加入此频道，然后点击「创建」完成配置。"_s};
    case Key::automationDesc:
        return {u"Let local scripts read and post here via the API. Each script is approved once."_s,
            u"允许本地脚本通过 API 读取和发布消息，每个脚本只需授权一次。"_s};
    case Key::automation: return {u"Automation"_s, u"自动化"_s};
    case Key::retentionCount: return {u"Message count"_s, u"消息数量"_s};
    case Key::retentionDays: return {u"Days"_s, u"天数"_s};
    case Key::retentionKeepLast: return {u"Keep only last N messages"_s, u"仅保留最近 N 条消息"_s};
    case Key::retentionClearDays: return {u"Auto-clear after N days"_s, u"自动清除 N 天前的消息"_s};
    case Key::retentionKeepAll: return {u"Keep everything"_s, u"永久保留"_s};
    case Key::retentionPolicy: return {u"Retention policy"_s, u"消息保留策略"_s};
    case Key::channelName: return {u"Name"_s, u"名称"_s};
    case Key::chooseAvatar: return {u"Choose avatar"_s, u"选择头像"_s};
    case Key::channelSettings: return {u"Channel settings"_s, u"频道设置"_s};
    case Key::noPairedDevices:
        return {u"No paired devices yet. Open Devices & sync to pair a device, then choose it here to mirror this channel to it."_s,
            u"尚无配对设备。打开\"设备与同步\"配对设备，然后在此选择要镜像此频道的设备。"_s};
    case Key::syncGuideOpenSettings: return {u"Open channel settings"_s, u"打开频道设置"_s};
    case Key::syncGuideBody:
        return {u"When on, files added or changed in this channel’s project folder are automatically synced to your other paired terminals.\n\nBefore using it, set the project folder in the channel settings."_s,
            u"开启后，本频道设置的项目文件夹中新增或修改的文件，会自动同步到其他已配对的终端。\n\n使用前请先在频道设置中选择项目文件夹。"_s};
    case Key::syncGuideTitle: return {u"Auto-sync"_s, u"自动同步"_s};
    case Key::moreOptions: return {u"More options"_s, u"更多选项"_s};
    // Chat panel
    case Key::yesterday: return {u"Yesterday"_s, u"昨天"_s};
    case Key::today: return {u"Today"_s, u"今天"_s};
    case Key::sendMessageToStart: return {u"Send a message to get started."_s, u"发送消息开始聊天。"_s};
    // Desktop composer
    case Key::reviewMode: return {u"Review"_s, u"审阅"_s};
    case Key::reviewTooltip:
        return {u"Send for review: auto-deletes after the recipient views it"_s,
            u"以「审阅」发送：对方看完后自动删除"_s};
    case Key::reviewGuideBody:
        return {u"Images sent for review are auto-deleted after the recipient opens them, reclaiming space — handy for skimming lots of images without leaving clutter.\n\nThe viewer can zoom and pan freely, with no time limit."_s,
            u"以「审阅」发送的图片，对方查看后会自动删除并回收空间——方便快速过目大量图片而不留垃圾。\n\n查看时可自由放大、拖动检阅，不限时长。"_s};
    case Key::reviewGuideTitle: return {u"Review mode"_s, u"审阅模式"_s};
    // Previews and text-to-image export
    case Key::saveToGallery: return {u"Save to gallery"_s, u"保存到相册"_s};
    case Key::saveFailed: return {u"Failed to save"_s, u"保存失败"_s};
    case Key::imageSaved: return {u"Image saved to gallery"_s, u"图片已保存到相册"_s};
    case Key::export_: return {u"Export"_s, u"导出"_s};
    // Compact shell
    case Key::close: return {u"Close"_s, u"关闭"_s};
    case Key::searchHint: return {u"Search…"_s, u"搜索…"_s};
    case Key::noChannelsYet: return {u"No chats yet"_s, u"暂无聊天"_s};
    case Key::signedIn: return {u"Signed in"_s, u"已登录"_s};
    case Key::deleteChannelLabel: return {u"Delete channel"_s, u"删除频道"_s};
    case Key::exportChannel: return {u"Export channel"_s, u"导出频道"_s};
    case Key::searchMessages: return {u"Search messages"_s, u"搜索消息"_s};
    case Key::closeSearch: return {u"Close search"_s, u"关闭搜索"_s};
    case Key::jumpToDate: return {u"Jump to date"_s, u"跳转到日期"_s};
    case Key::chats: return {u"Chats"_s, u"聊天"_s};
    case Key::filterClear: return {u"Clear"_s, u"清除"_s};
    case Key::inbox: return {u"Inbox"_s, u"收件箱"_s};
    case Key::tapMenuHint: return {u"Tap the menu to choose or create a chat."_s, u"点击菜单选择或创建聊天。"_s};
    case Key::openAChat: return {u"Open a chat"_s, u"打开聊天"_s};
    case Key::lanDevice: return {u"LAN device"_s, u"局域网设备"_s};
    // Compact composer and voice recording
    case Key::messageHint: return {u"Message…"_s, u"消息…"_s};
    case Key::attachFiles: return {u"Attach files"_s, u"添加文件"_s};
    case Key::micPermissionNeeded:
        return {u"Microphone permission is needed to record."_s,
            u"需要麦克风权限才能录音。"_s};
    case Key::holdToRecord: return {u"Hold to record a voice message"_s, u"长按录制语音消息"_s};
    case Key::fileReadError: return {u"That file couldn't be read."_s, u"无法读取该文件。"_s};
    case Key::slideToCancel: return {u"slide to cancel"_s, u"← 滑动取消"_s};
    case Key::releaseToCancel: return {u"Release to cancel"_s, u"松手取消"_s};
    // Devices and sync panel
    case Key::pairedDeviceName: return {u"Paired device"_s, u"已配对设备"_s};
    case Key::kivoDevice: return {u"Kivo device"_s, u"Kivo 设备"_s};
    case Key::serverDevice: return {u"Server device"_s, u"服务器设备"_s};
    case Key::desktopDevice: return {u"Desktop device"_s, u"桌面设备"_s};
    case Key::mobileDevice: return {u"Mobile device"_s, u"移动设备"_s};
    case Key::noPairedDevices2:
        return {u"No paired devices yet. Pair one above to sync channels to it."_s,
            u"暂无已配对设备。在上方配对一台设备，即可将频道同步给它。"_s};
    case Key::pairedDevices: return {u"Paired devices"_s, u"已配对设备"_s};
    case Key::searchAgain: return {u"Search again"_s, u"重新搜索"_s};
    case Key::nearby: return {u"Nearby"_s, u"附近"_s};
    case Key::onbPairHint:
        return {u"Choose a target device in Nearby, then tap Pair to connect."_s,
            u"在「附近」列表中选择目标设备，然后点击「配对」建立连接。"_s};
    case Key::nickname: return {u"Nickname"_s, u"备注名"_s};
    case Key::deviceNickname: return {u"Device nickname"_s, u"设备备注名"_s};
    case Key::deviceNameEmptyHint:
        return {u"If left empty, Kivo falls back to the system device label."_s,
            u"留空时将使用系统的设备名称。"_s};
    case Key::saveRecognitionName: return {u"Save recognition name"_s, u"保存识别名称"_s};
    case Key::deviceNameFieldHint: return {u"Enter a name"_s, u"输入名称"_s};
    case Key::deviceRecognitionDesc:
        return {u"Shown first to nearby Kivo devices."_s,
            u"优先展示给附近的 Kivo 设备。"_s};
    case Key::deviceRecognitionName: return {u"Device recognition name"_s, u"设备识别名称"_s};
    case Key::deviceNameSaved: return {u"Device recognition name saved."_s, u"识别名称已保存。"_s};
    case Key::tapToEditDeviceName: return {u"Tap to edit the recognition name"_s, u"点按修改识别名称"_s};
    case Key::thisDevice: return {u"This device"_s, u"本机"_s};
    case Key::pair: return {u"Pair"_s, u"配对"_s};
    case Key::copyLink: return {u"Copy link"_s, u"复制链接"_s};
    case Key::copied: return {u"Copied"_s, u"已复制"_s};
    case Key::downloadLinkCopied:
        return {u"Link copied — open it on your computer to install Kivo."_s,
            u"链接已复制——在电脑上打开即可安装 Kivo。"_s};
    case Key::getKivoForComputerDesc:
        return {u"Don't see your computer in Nearby? Install Kivo on your PC, then pair over the same Wi‑Fi."_s,
            u"在「附近」里看不到你的电脑？在电脑上安装 Kivo，连接同一 Wi‑Fi 即可配对。"_s};
    case Key::getKivoForComputer: return {u"Get Kivo for your computer"_s, u"获取电脑版 Kivo"_s};
    case Key::sendAFile: return {u"Send a file"_s, u"发送文件"_s};
    case Key::paired: return {u"Paired"_s, u"已配对"_s};
    case Key::unpair: return {u"Unpair"_s, u"取消配对"_s};
    case Key::rename: return {u"Rename"_s, u"重命名"_s};
    case Key::offline: return {u"Offline"_s, u"离线"_s};
    case Key::onlineNow: return {u"Online now"_s, u"在线"_s};
    case Key::searchingLanDesc:
        return {u"Other Kivo devices on this Wi-Fi/LAN will appear here."_s,
            u"同一 Wi‑Fi / 局域网内的其他 Kivo 设备会显示在这里。"_s};
    case Key::searchingLan: return {u"Searching the local network…"_s, u"正在搜索局域网…"_s};
    case Key::pairAgainToSync: return {u"Pair again to sync"_s, u"需要重新配对"_s};
    case Key::addByAddress: return {u"Add by address"_s, u"按地址添加"_s};
    case Key::addByAddressHint: return {u"192.168.1.20 or 192.168.1.20:47820"_s, u"192.168.1.20 或 192.168.1.20:47820"_s};
    // Pairing prompt
    case Key::checkSameCode: return {u"Check that the other device shows this code"_s, u"请确认对方设备显示相同的代码"_s};
    // Announcements
    case Key::gotIt: return {u"Got it"_s, u"知道了"_s};
    case Key::dismiss: return {u"Dismiss"_s, u"关闭"_s};
    case Key::learnMore: return {u"Learn more"_s, u"了解更多"_s};
    // Release updater
    case Key::continueUsing: return {u"Continue"_s, u"继续使用"_s};
    case Key::updateInstallNextLaunch:
        return {u"The installer has been downloaded and verified. It will be installed silently at the next launch — your current session is not affected."_s,
            u"安装包已下载并校验通过。将在下次启动时静默安装，本次使用不受影响。"_s};
    case Key::retry: return {u"Retry"_s, u"重试"_s};
    case Key::updateDownloadingTitle: return {u"Downloading update"_s, u"正在下载更新"_s};
    case Key::updateFailedTitle: return {u"Update failed"_s, u"更新失败"_s};
    case Key::updateReadyTitle: return {u"Update ready"_s, u"更新已就绪"_s};
    case Key::updateDownloadingDesc:
        return {u"The update will be installed automatically at the next launch. Your current session is not affected."_s,
            u"下载完成后，将在下次启动时自动安装。本次使用不受影响。"_s};
    case Key::updateVerifying: return {u"Verifying the installer…"_s, u"正在校验安装包…"_s};
    case Key::deliveryWaiting: return {u"Waiting"_s, u"等待送达"_s};
    case Key::deliveryDelivered: return {u"Delivered"_s, u"已送达"_s};
    case Key::deliveryFailed: return {u"Failed"_s, u"发送失败"_s};
    case Key::transferCancel: return {u"Stop"_s, u"停止"_s};
    // Update-required screen
    case Key::quit: return {u"Quit"_s, u"退出"_s};
    case Key::openKivoHomepage: return {u"Open the Kivo homepage"_s, u"打开 Kivo 官网"_s};
    case Key::updateNow: return {u"Update now"_s, u"立即更新"_s};
    case Key::updateExpiredBody:
        return {u"Your current version has expired. Please update to the latest version of Kivo before continuing."_s,
            u"你当前的版本已过期。请更新到最新版本的 Kivo 后再继续使用。"_s};
    case Key::updateRequiredTitle: return {u"Update required"_s, u"需要更新"_s};
    // Settings panel
    case Key::reduceEffectsDesc:
        return {u"Turn off glass blur for smoother performance on older PCs"_s,
            u"关闭毛玻璃模糊，在较旧的电脑上更流畅"_s};
    case Key::reduceEffects: return {u"Reduce transparency"_s, u"精简视觉效果"_s};
    case Key::general: return {u"General"_s, u"通用"_s};
    case Key::deleteAccount: return {u"Delete account"_s, u"注销账号"_s};
    case Key::deleteAccountDesc:
        return {u"Your account is disabled right away. To prevent abuse and allow recovery, your data is kept for 6 months, then permanently deleted."_s,
            u"注销后账号将立即停用。为防止滥用与便于追溯，你的数据会保留 6 个月后彻底删除。"_s};
    case Key::replayIntro: return {u"Replay intro"_s, u"重玩新手引导"_s};
    case Key::signOut: return {u"Sign out"_s, u"退出登录"_s};
    case Key::account: return {u"Account"_s, u"账号"_s};
    case Key::profile: return {u"Profile"_s, u"个人资料"_s};
    case Key::deleteAccountFailed: return {u"Account deletion failed"_s, u"注销失败"_s};
    case Key::deleteAccountScheduled:
        return {u"Account deleted. Your data will be permanently removed after 6 months."_s,
            u"账号已注销，数据将在 6 个月后彻底删除。"_s};
    case Key::deleteAccountConfirmBtn: return {u"Delete account"_s, u"确认注销"_s};
    case Key::deleteAccountConfirmBody:
        return {u"Your account will be disabled and signed out now, and your data will be permanently deleted after 6 months. This cannot be undone."_s,
            u"账号将立即停用并退出登录；你的数据将在 6 个月后被彻底删除。此操作无法撤销。"_s};
    case Key::deleteAccountConfirmTitle: return {u"Delete your account?"_s, u"确定要注销账号吗？"_s};
    case Key::profileSaved: return {u"Profile saved"_s, u"个人资料已保存"_s};
    case Key::avatarUploadFailed:
        return {u"Avatar could not be synced to the server. Check avatar storage settings and try again."_s,
            u"头像未能同步到云端，请检查头像存储配置后重试。"_s};
    case Key::uploadingAvatar: return {u"Uploading avatar…"_s, u"正在上传头像…"_s};
    case Key::avatarTooLarge: return {u"Image could not be read or is too large"_s, u"图片无法读取或过大"_s};
    case Key::avatarCropConfirm: return {u"Use photo"_s, u"使用"_s};
    case Key::avatarCropHint: return {u"Drag and pinch / scroll to crop"_s, u"拖动 / 缩放以裁剪"_s};
    case Key::avatarCropTitle: return {u"Adjust avatar"_s, u"调整头像"_s};
    case Key::deviceNameHint: return {u"Shown to other devices on LAN"_s, u"在局域网上显示给其他设备"_s};
    case Key::deviceName: return {u"Device name"_s, u"设备名称"_s};
    case Key::birthday: return {u"Birthday"_s, u"生日"_s};
    case Key::displayNameHint: return {u"How you appear to others"_s, u"向他人展示的名称"_s};
    case Key::displayName: return {u"Display name"_s, u"显示名称"_s};
    case Key::identity: return {u"Identity"_s, u"身份信息"_s};
    case Key::remove: return {u"Remove"_s, u"移除"_s};
    case Key::choosePhoto: return {u"Choose photo"_s, u"选择照片"_s};
    case Key::yourPhoto: return {u"Your photo"_s, u"个人照片"_s};
    case Key::signOutDesc:
        return {u"Signing out clears this session so you can switch to a different account. Your local channels and messages stay on this device."_s,
            u"退出登录将清除此会话，以便切换到其他账号。本设备上的本地频道和消息将保留。"_s};
    case Key::email: return {u"Email"_s, u"邮箱"_s};
    case Key::signedInAs: return {u"Signed in as"_s, u"当前登录账号"_s};
    case Key::language: return {u"Language"_s, u"语言"_s};
    // Onboarding guide
    case Key::onbCreateChannel:
        return {u"The device is paired. Next, create a channel for syncing content."_s,
            u"设备已配对。下一步是创建用于同步内容的频道。"_s};
    case Key::onbFindDevices:
        return {u"Open Devices & sync from the menu, then find and pair another device."_s,
            u"在菜单中打开「设备与同步」，查找并配对你的另一台设备。"_s};
    case Key::onbOpenMenu:
        return {u"Open the side menu first. Device sync and new chat actions are there."_s,
            u"先打开左侧菜单。设备同步和新建聊天入口都在这里。"_s};
    case Key::onbSkip: return {u"Skip"_s, u"跳过"_s};
    case Key::onbStart: return {u"Start setup"_s, u"开始配置"_s};
    case Key::onbWelcomeBody:
        return {u"Pair another device and create a channel to sync messages and files across terminals. This guide walks through the initial setup."_s,
            u"完成设备配对并创建频道后，即可在终端之间同步消息与文件。我们将按步骤引导你完成初始配置。"_s};
    case Key::onbWelcomeTitle: return {u"Welcome to Kivo"_s, u"欢迎使用 Kivo"_s};
    }
    // clang-format on
    Q_UNREACHABLE();
    return {};
}

QString AppL10n::deleteChannelConfirm(const QString &name) const
{
    return pick(
        {u"Delete \""_s + name + u"\" and its messages on this device? It won't be recreated by synced devices."_s,
            u"删除\""_s + name + u"\"及其在此设备上的消息？同步的设备不会重新创建它。"_s});
}

QString AppL10n::fileAddError(const QString &error) const
{
    return pick({u"Couldn't add that file: "_s + error, u"无法添加文件："_s + error});
}

QString AppL10n::retrySendingTo(const QString &device) const
{
    return pick({u"Retry sending to "_s + device, u"重新发送到 "_s + device});
}

QString AppL10n::sendFileFailed(const QString &error) const
{
    return pick({u"Send failed: "_s + error, u"发送失败："_s + error});
}

QString AppL10n::sentFileTo(const QString &file, const QString &device) const
{
    return pick({u"Sent "_s + file + u" to "_s + device, u"已将 "_s + file + u" 发送至 "_s + device});
}

QString AppL10n::sendingFileTo(const QString &file, const QString &device) const
{
    return pick(
        {u"Sending "_s + file + u" to "_s + device + u"…"_s, u"正在发送 "_s + file + u" 到 "_s + device + u"…"_s});
}

QString AppL10n::pairRequestSent(const QString &device) const
{
    return pick({u"Pair request sent to "_s + device + u". Waiting for them to accept…"_s,
        u"已向 "_s + device + u" 发送配对请求，等待对方确认…"_s});
}

QString AppL10n::pairVerificationLine(const QString &code) const
{
    return pick({u"— check that the other device shows "_s + code, u"——请确认对方设备显示 "_s + code});
}

QString AppL10n::pairRequestFailed(const QString &error) const
{
    return pick({u"Pair request failed: "_s + error, u"配对请求失败："_s + error});
}

QString AppL10n::addByAddressFailed(const QString &error) const
{
    return pick({u"No device added: "_s + error, u"未添加设备："_s + error});
}

QString AppL10n::updateNewVersion(const QString &version) const
{
    return pick({u"New version "_s + version, u"新版本 "_s + version});
}

QString AppL10n::updateLatestVersion(const QString &version) const
{
    return pick({u"Latest version: "_s + version, u"最新版本："_s + version});
}

} // namespace kivo::l10n
