/*
 * Supplies the English and Chinese texts for what the user meets before or around the main window.
 * Several groups describe a sequence, such as downloading, verifying and ready for an update, or
 * the steps of the first-run guide. The switch knows nothing of that order: it answers one
 * StartKey at a time, and the caller decides which text comes next.
 */
#include "l10n/AppL10n.h"

using namespace Qt::StringLiterals;

namespace kivo::l10n {

// The texts before and around the main window: sign-in, start-up, the release updater and the update-required
// screen, announcements and the first-run guide. Texts are exactly what the screens show ("\n" breaks a line). The
// switch has no default, so a key without texts does not compile (-Werror=switch).
AppL10n::Texts AppL10n::textsOf(StartKey key)
{
    // clang-format off
    switch (key) {
    // Sign-in
    case StartKey::signInTitle: return {u"Sign in"_s, u"登录"_s};
    // Signing in and registering are one flow, so this is where a new user learns that entering a
    // number creates an account.
    case StartKey::signInPhoneIntro:
        return {u"We'll text you a verification code. A new number is registered automatically — no password needed."_s,
            u"我们将通过短信向你发送验证码。新号码会自动注册，无需设置密码。"_s};
    case StartKey::phoneNumber: return {u"Phone number"_s, u"手机号码"_s};
    case StartKey::verificationCode: return {u"Verification code"_s, u"验证码"_s};
    case StartKey::codeFieldHint: return {u"6-digit code from SMS"_s, u"短信中的 6 位验证码"_s};
    case StartKey::changeNumber: return {u"Change number"_s, u"更换号码"_s};
    case StartKey::resendCode: return {u"Resend code"_s, u"重新发送验证码"_s};
    case StartKey::sendCode: return {u"Send code"_s, u"发送验证码"_s};
    case StartKey::verifyAndSignIn: return {u"Verify & sign in"_s, u"验证并登录"_s};
    case StartKey::codeSentBySms: return {u"Verification code sent by SMS."_s, u"验证码已通过短信发送。"_s};
    // Start-up without an account service
    case StartKey::backendNotConfigured: return {u"Backend not configured"_s, u"未配置后端服务"_s};
    // The two setting names are identifiers and stay untranslated; they must match the names the
    // configuration uses. The "\n" keeps the note about where to set them on its own line.
    case StartKey::backendConfigHint:
        return {u"Set KIVO_SERVER_URL and KIVO_ANON_KEY\n(CMake cache or environment), then restart."_s,
            u"请设置 KIVO_SERVER_URL 和 KIVO_ANON_KEY\n（CMake 缓存或环境变量），然后重新启动。"_s};
    // Release updater
    case StartKey::continueUsing: return {u"Continue"_s, u"继续使用"_s};
    // Says the installer is already downloaded and verified, so it fits only after both steps have
    // succeeded. While the download still runs, updateDownloadingDesc is the text to use.
    case StartKey::updateInstallNextLaunch:
        return {u"The installer has been downloaded and verified. It will be installed silently at the next launch — your current session is not affected."_s,
            u"安装包已下载并校验通过。将在下次启动时静默安装，本次使用不受影响。"_s};
    case StartKey::retry: return {u"Retry"_s, u"重试"_s};
    case StartKey::updateDownloadingTitle: return {u"Downloading update"_s, u"正在下载更新"_s};
    case StartKey::updateFailedTitle: return {u"Update failed"_s, u"更新失败"_s};
    case StartKey::updateReadyTitle: return {u"Update ready"_s, u"更新已就绪"_s};
    case StartKey::updateDownloadingDesc:
        return {u"The update will be installed automatically at the next launch. Your current session is not affected."_s,
            u"下载完成后，将在下次启动时自动安装。本次使用不受影响。"_s};
    case StartKey::updateVerifying: return {u"Verifying the installer…"_s, u"正在校验安装包…"_s};
    case StartKey::later: return {u"Later"_s, u"稍后"_s};
    case StartKey::updateUnexpectedFailure: return {u"Unexpected download failure."_s, u"下载时发生意外错误。"_s};
    // Update-required screen
    case StartKey::quit: return {u"Quit"_s, u"退出"_s};
    case StartKey::openKivoHomepage: return {u"Open the Kivo homepage"_s, u"打开 Kivo 官网"_s};
    case StartKey::updateNow: return {u"Update now"_s, u"立即更新"_s};
    // Says the user must update before continuing, unlike the updater texts above, which leave the
    // current session alone.
    case StartKey::updateExpiredBody:
        return {u"Your current version has expired. Please update to the latest version of Kivo before continuing."_s,
            u"你当前的版本已过期。请更新到最新版本的 Kivo 后再继续使用。"_s};
    case StartKey::updateRequiredTitle: return {u"Update required"_s, u"需要更新"_s};
    // Announcements
    case StartKey::gotIt: return {u"Got it"_s, u"知道了"_s};
    case StartKey::dismiss: return {u"Dismiss"_s, u"关闭"_s};
    case StartKey::learnMore: return {u"Learn more"_s, u"了解更多"_s};
    // Onboarding guide
    case StartKey::onbCreateChannel:
        return {u"The device is paired. Next, create a channel for syncing content."_s,
            u"设备已配对。下一步是创建用于同步内容的频道。"_s};
    // Follows onbOpenMenu in the guide and assumes the menu can be reached. It quotes
    // ChannelKey::devicesSync, so both labels must match.
    case StartKey::onbFindDevices:
        return {u"Open Devices & sync from the menu, then find and pair another device."_s,
            u"在菜单中打开「设备与同步」，查找并配对你的另一台设备。"_s};
    // The wording gives the order of the steps, which the cases do not follow: open the menu, find
    // and pair a device, then create a channel with onbCreateChannel. DeviceKey::onbPairHint and
    // ChannelKey::onbAddDeviceHint hold the hints for pairing and for adding the device to the
    // channel.
    case StartKey::onbOpenMenu:
        return {u"Open the side menu first. Device sync and new chat actions are there."_s,
            u"先打开左侧菜单。设备同步和新建聊天入口都在这里。"_s};
    case StartKey::onbSkip: return {u"Skip"_s, u"跳过"_s};
    case StartKey::onbStart: return {u"Start setup"_s, u"开始配置"_s};
    case StartKey::onbWelcomeBody:
        return {u"Pair another device and create a channel to sync messages and files across terminals. This guide walks through the initial setup."_s,
            u"完成设备配对并创建频道后，即可在终端之间同步消息与文件。我们将按步骤引导你完成初始配置。"_s};
    case StartKey::onbWelcomeTitle: return {u"Welcome to Kivo"_s, u"欢迎使用 Kivo"_s};
    }
    // clang-format on
    Q_UNREACHABLE();
    return {};
}

} // namespace kivo::l10n
