/*
 * Builds sentences around names, counts and error texts. Each function puts its values into an
 * English and a Chinese string and returns what pick makes of that pair, so both are written out
 * in full and may place the values differently. Values are joined with + instead of arg, which
 * means a "%1" in a file or device name stays as it is. Nothing is checked or shortened: an empty
 * value simply leaves a gap in the sentence.
 */
#include "l10n/AppL10n.h"

using namespace Qt::StringLiterals;

namespace kivo::l10n {

// The sentences built around a value, in English and Chinese. Each inserts its values as given.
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

// Both parameters are QString, so swapping file and device compiles and only shows on screen. The
// same holds for sendingFileTo.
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

// Opens with a dash and a lower-case word because it continues a line instead of starting one.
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

// The length of 6 is also stated in StartKey::codeFieldHint, and the two must agree. In Chinese
// the number stands mid-sentence, so text follows it.
QString AppL10n::signInCodeIntro(const QString &phone) const
{
    return pick({u"Enter the 6-digit code we texted to "_s + phone, u"请输入发送至 "_s + phone + u" 的 6 位验证码"_s});
}

QString AppL10n::startFailed(const QString &reason) const
{
    return pick({u"Kivo failed to start:\n"_s + reason, u"Kivo 启动失败：\n"_s + reason});
}

// The parentheses around the choice are needed, since + binds tighter than == and ?:. A count of 1
// gives "1 paired device"; 0 and 2 take the plural.
QString AppL10n::syncingToDevices(int count) const
{
    const QString number = QString::number(count);
    return pick({u"Syncing to "_s + number + (count == 1 ? u" paired device"_s : u" paired devices"_s),
        u"正在同步到 "_s + number + u" 台已配对设备"_s});
}

QString AppL10n::retentionKeepLastN(int count) const
{
    const QString number = QString::number(count);
    return pick({u"Keep last "_s + number, u"保留最近 "_s + number + u" 条"_s});
}

// "d" stands for both day and days, so no plural choice is needed: 7 gives "Auto-clear after 7 d".
// Chinese begins with the number.
QString AppL10n::retentionClearAfterDays(int days) const
{
    const QString number = QString::number(days);
    return pick({u"Auto-clear after "_s + number + u" d"_s, number + u" 天后自动清除"_s});
}

// The word "to" is part of both plural forms, so target follows directly: 1 and "Docs" give
// "Exported 1 file to Docs".
QString AppL10n::exportedFiles(int count, const QString &target) const
{
    const QString number = QString::number(count);
    return pick({u"Exported "_s + number + (count == 1 ? u" file to "_s : u" files to "_s) + target,
        u"已导出 "_s + number + u" 个文件到 "_s + target});
}

QString AppL10n::exportFailed(const QString &error) const
{
    return pick({u"Export failed: "_s + error, u"导出失败："_s + error});
}

// Client comes before channel in both languages. The quotation marks show where a name chosen by
// others ends and Kivo's own words begin.
QString AppL10n::automationRequest(const QString &client, const QString &channel) const
{
    return pick({u"“"_s + client + u"” wants to use the automation channel “"_s + channel
            + u"” (read messages and post on your behalf). Allow it? This is remembered."_s,
        u"“"_s + client + u"”想使用自动化频道“"_s + channel
            + u"”（读取消息并以你的名义发布）。是否允许？你的选择会被记住。"_s});
}

QString AppL10n::pairingRequestFrom(const QString &device) const
{
    return pick(
        {u"“"_s + device + u"” wants to pair with this device so it can sync channels and messages to you. Allow it?"_s,
            u"“"_s + device + u"”请求与本机配对，以便向你同步频道和消息。是否允许？"_s});
}

QString AppL10n::saveFailedBecause(const QString &error) const
{
    return pick({u"Failed to save: "_s + error, u"保存失败："_s + error});
}

// Begins with the wording of SettingsKey::deleteAccountFailed, which serves when there is no
// reason to add.
QString AppL10n::deleteAccountFailedBecause(const QString &error) const
{
    return pick({u"Account deletion failed: "_s + error, u"注销失败："_s + error});
}

} // namespace kivo::l10n
