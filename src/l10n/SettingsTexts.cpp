/*
 * Gives the English and Chinese texts for a SettingsKey. The lookup is a plain switch without
 * state, and the same call serves labels, hints, progress messages and the confirmation for
 * deleting an account. The account texts describe what happens to the user's data, so they have to
 * be kept in step with each other and with the real behaviour.
 */
#include "l10n/AppL10n.h"

using namespace Qt::StringLiterals;

namespace kivo::l10n {

// The texts of the settings: profile, account, language and effects. Texts are exactly what the screens show. The
// switch has no default, so a key without texts does not compile (-Werror=switch).
AppL10n::Texts AppL10n::textsOf(SettingsKey key)
{
    // clang-format off
    switch (key) {
    case SettingsKey::reduceEffectsDesc:
        return {u"Turn off glass blur for smoother performance on older PCs"_s,
            u"关闭毛玻璃模糊，在较旧的电脑上更流畅"_s};
    case SettingsKey::reduceEffects: return {u"Reduce transparency"_s, u"精简视觉效果"_s};
    case SettingsKey::general: return {u"General"_s, u"通用"_s};
    case SettingsKey::deleteAccount: return {u"Delete account"_s, u"注销账号"_s};
    // The period of 6 months is written out here, in deleteAccountScheduled and in
    // deleteAccountConfirmBody, each in two languages. A new period means changing six strings, or
    // the user reads one figure before confirming and another afterwards.
    case SettingsKey::deleteAccountDesc:
        return {u"Your account is disabled right away. To prevent abuse and allow recovery, your data is kept for 6 months, then permanently deleted."_s,
            u"注销后账号将立即停用。为防止滥用与便于追溯，你的数据会保留 6 个月后彻底删除。"_s};
    case SettingsKey::replayIntro: return {u"Replay intro"_s, u"重玩新手引导"_s};
    case SettingsKey::signOut: return {u"Sign out"_s, u"退出登录"_s};
    case SettingsKey::account: return {u"Account"_s, u"账号"_s};
    case SettingsKey::profile: return {u"Profile"_s, u"个人资料"_s};
    case SettingsKey::deleteAccountFailed: return {u"Account deletion failed"_s, u"注销失败"_s};
    case SettingsKey::deleteAccountScheduled:
        return {u"Account deleted. Your data will be permanently removed after 6 months."_s,
            u"账号已注销，数据将在 6 个月后彻底删除。"_s};
    // Same English as deleteAccount, but the Chinese differs: this one says "confirm" and belongs
    // to the final step. Using one key for both would lose that.
    case SettingsKey::deleteAccountConfirmBtn: return {u"Delete account"_s, u"确认注销"_s};
    case SettingsKey::deleteAccountConfirmBody:
        return {u"Your account will be disabled and signed out now, and your data will be permanently deleted after 6 months. This cannot be undone."_s,
            u"账号将立即停用并退出登录；你的数据将在 6 个月后被彻底删除。此操作无法撤销。"_s};
    case SettingsKey::deleteAccountConfirmTitle: return {u"Delete your account?"_s, u"确定要注销账号吗？"_s};
    case SettingsKey::profileSaved: return {u"Profile saved"_s, u"个人资料已保存"_s};
    case SettingsKey::avatarUploadFailed:
        return {u"Avatar could not be synced to the server. Check avatar storage settings and try again."_s,
            u"头像未能同步到云端，请检查头像存储配置后重试。"_s};
    case SettingsKey::uploadingAvatar: return {u"Uploading avatar…"_s, u"正在上传头像…"_s};
    // One text covers two causes, an unreadable image and one that is too large, so it does not
    // tell the user which applied.
    case SettingsKey::avatarTooLarge: return {u"Image could not be read or is too large"_s, u"图片无法读取或过大"_s};
    case SettingsKey::avatarCropConfirm: return {u"Use photo"_s, u"使用"_s};
    // Names both touch and mouse gestures in English, while the Chinese just says drag and zoom.
    case SettingsKey::avatarCropHint: return {u"Drag and pinch / scroll to crop"_s, u"拖动 / 缩放以裁剪"_s};
    case SettingsKey::avatarCropTitle: return {u"Adjust avatar"_s, u"调整头像"_s};
    case SettingsKey::deviceNameHint: return {u"Shown to other devices on LAN"_s, u"在局域网上显示给其他设备"_s};
    case SettingsKey::deviceName: return {u"Device name"_s, u"设备名称"_s};
    case SettingsKey::birthday: return {u"Birthday"_s, u"生日"_s};
    // Year, month and day with hyphens, so 5 March 1990 is entered as 1990-03-05. Both languages
    // must show the same order.
    case SettingsKey::birthdayFormatHint: return {u"YYYY-MM-DD"_s, u"年-月-日"_s};
    case SettingsKey::displayNameHint: return {u"How you appear to others"_s, u"向他人展示的名称"_s};
    case SettingsKey::displayName: return {u"Display name"_s, u"显示名称"_s};
    case SettingsKey::identity: return {u"Identity"_s, u"身份信息"_s};
    case SettingsKey::remove: return {u"Remove"_s, u"移除"_s};
    case SettingsKey::choosePhoto: return {u"Choose photo"_s, u"选择照片"_s};
    case SettingsKey::yourPhoto: return {u"Your photo"_s, u"个人照片"_s};
    // Promises that local channels and messages survive signing out. Any clean-up added to
    // sign-out has to respect this or change the text.
    case SettingsKey::signOutDesc:
        return {u"Signing out clears this session so you can switch to a different account. Your local channels and messages stay on this device."_s,
            u"退出登录将清除此会话，以便切换到其他账号。本设备上的本地频道和消息将保留。"_s};
    case SettingsKey::email: return {u"Email"_s, u"邮箱"_s};
    case SettingsKey::signedInAs: return {u"Signed in as"_s, u"当前登录账号"_s};
    case SettingsKey::language: return {u"Language"_s, u"语言"_s};
    }
    // clang-format on
    Q_UNREACHABLE();
    return {};
}

} // namespace kivo::l10n
