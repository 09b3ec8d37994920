/*
 * Maps a DeviceKey to its English and Chinese texts for the device panel and the two access
 * prompts. As a further overload of textsOf it is selected by the enum type alone, so a label may
 * exist under several enums and be worded differently in each. The texts are fixed; sentences that
 * carry a device name, a code or an error are built by other members such as pairRequestSent and
 * pairVerificationLine.
 */
#include "l10n/AppL10n.h"

using namespace Qt::StringLiterals;

namespace kivo::l10n {

// The texts of the devices: the devices and sync panel and the prompts of a device or a script asking for access.
// Texts are exactly what the screens show: "Wi‑Fi" is written with a non-breaking hyphen so that it never wraps.
// The switch has no default, so a key without texts does not compile (-Werror=switch).
AppL10n::Texts AppL10n::textsOf(DeviceKey key)
{
    // clang-format off
    switch (key) {
    // Devices and sync panel
    case DeviceKey::pairedDeviceName: return {u"Paired device"_s, u"已配对设备"_s};
    case DeviceKey::kivoDevice: return {u"Kivo device"_s, u"Kivo 设备"_s};
    case DeviceKey::serverDevice: return {u"Server device"_s, u"服务器设备"_s};
    case DeviceKey::desktopDevice: return {u"Desktop device"_s, u"桌面设备"_s};
    case DeviceKey::mobileDevice: return {u"Mobile device"_s, u"移动设备"_s};
    // "Above" ties this text to the layout: the place to pair a device has to stay over the list
    // of paired ones.
    case DeviceKey::noPairedDevices2:
        return {u"No paired devices yet. Pair one above to sync channels to it."_s,
            u"暂无已配对设备。在上方配对一台设备，即可将频道同步给它。"_s};
    // The Chinese text equals that of pairedDeviceName because Chinese does not mark the plural.
    // The keys must stay apart for English, which has "Paired device" and "Paired devices".
    case DeviceKey::pairedDevices: return {u"Paired devices"_s, u"已配对设备"_s};
    case DeviceKey::searchAgain: return {u"Search again"_s, u"重新搜索"_s};
    case DeviceKey::nearby: return {u"Nearby"_s, u"附近"_s};
    // Quotes the labels of nearby and pair, in Chinese within 「」. All three keys have to be
    // renamed together.
    case DeviceKey::onbPairHint:
        return {u"Choose a target device in Nearby, then tap Pair to connect."_s,
            u"在「附近」列表中选择目标设备，然后点击「配对」建立连接。"_s};
    case DeviceKey::nickname: return {u"Nickname"_s, u"备注名"_s};
    case DeviceKey::deviceNickname: return {u"Device nickname"_s, u"设备备注名"_s};
    // Tells the user that an empty name is allowed and what is shown instead, so it has to follow
    // any change in how an empty name is handled.
    case DeviceKey::deviceNameEmptyHint:
        return {u"If left empty, Kivo falls back to the system device label."_s,
            u"留空时将使用系统的设备名称。"_s};
    case DeviceKey::saveRecognitionName: return {u"Save recognition name"_s, u"保存识别名称"_s};
    case DeviceKey::deviceNameFieldHint: return {u"Enter a name"_s, u"输入名称"_s};
    case DeviceKey::deviceRecognitionDesc:
        return {u"Shown first to nearby Kivo devices."_s,
            u"优先展示给附近的 Kivo 设备。"_s};
    case DeviceKey::deviceRecognitionName: return {u"Device recognition name"_s, u"设备识别名称"_s};
    case DeviceKey::deviceNameSaved: return {u"Device recognition name saved."_s, u"识别名称已保存。"_s};
    case DeviceKey::tapToEditDeviceName: return {u"Tap to edit the recognition name"_s, u"点按修改识别名称"_s};
    case DeviceKey::thisDevice: return {u"This device"_s, u"本机"_s};
    case DeviceKey::pair: return {u"Pair"_s, u"配对"_s};
    case DeviceKey::copyLink: return {u"Copy link"_s, u"复制链接"_s};
    case DeviceKey::copied: return {u"Copied"_s, u"已复制"_s};
    case DeviceKey::downloadLinkCopied:
        return {u"Link copied — open it on your computer to install Kivo."_s,
            u"链接已复制——在电脑上打开即可安装 Kivo。"_s};
    // Names the Nearby list as well, so it also depends on the label of nearby.
    case DeviceKey::getKivoForComputerDesc:
        return {u"Don't see your computer in Nearby? Install Kivo on your PC, then pair over the same Wi‑Fi."_s,
            u"在「附近」里看不到你的电脑？在电脑上安装 Kivo，连接同一 Wi‑Fi 即可配对。"_s};
    case DeviceKey::getKivoForComputer: return {u"Get Kivo for your computer"_s, u"获取电脑版 Kivo"_s};
    case DeviceKey::sendAFile: return {u"Send a file"_s, u"发送文件"_s};
    case DeviceKey::paired: return {u"Paired"_s, u"已配对"_s};
    case DeviceKey::unpair: return {u"Unpair"_s, u"取消配对"_s};
    case DeviceKey::rename: return {u"Rename"_s, u"重命名"_s};
    case DeviceKey::offline: return {u"Offline"_s, u"离线"_s};
    case DeviceKey::onlineNow: return {u"Online now"_s, u"在线"_s};
    case DeviceKey::searchingLanDesc:
        return {u"Other Kivo devices on this Wi-Fi/LAN will appear here."_s,
            u"同一 Wi‑Fi / 局域网内的其他 Kivo 设备会显示在这里。"_s};
    case DeviceKey::searchingLan: return {u"Searching the local network…"_s, u"正在搜索局域网…"_s};
    case DeviceKey::pairAgainToSync: return {u"Pair again to sync"_s, u"需要重新配对"_s};
    case DeviceKey::addByAddress: return {u"Add by address"_s, u"按地址添加"_s};
    // Shows the two accepted shapes, an address alone or an address with a colon and a port. Only
    // the word between the examples is translated.
    case DeviceKey::addByAddressHint: return {u"192.168.1.20 or 192.168.1.20:47820"_s, u"192.168.1.20 或 192.168.1.20:47820"_s};
    case DeviceKey::windowsPc: return {u"Windows PC"_s, u"Windows 电脑"_s};
    // Starts in lower case and has no full stop, so it can follow a colon as a reason. Passed to
    // pairRequestFailed it reads "Pair request failed: the device is no longer nearby".
    case DeviceKey::deviceGone: return {u"the device is no longer nearby"_s, u"该设备已不在附近"_s};
    // Pairing prompt
    case DeviceKey::checkSameCode: return {u"Check that the other device shows this code"_s, u"请确认对方设备显示相同的代码"_s};
    case DeviceKey::pairingRequest: return {u"Pairing request"_s, u"配对请求"_s};
    case DeviceKey::decline: return {u"Decline"_s, u"拒绝"_s};
    // Automation prompt
    case DeviceKey::automationAccess: return {u"Automation access"_s, u"自动化访问"_s};
    // Shares its Chinese text with decline, but the English differs: a pairing request is
    // declined, a script is denied. Merging the keys would lose that.
    case DeviceKey::deny: return {u"Deny"_s, u"拒绝"_s};
    case DeviceKey::allow: return {u"Allow"_s, u"允许"_s};
    }
    // clang-format on
    Q_UNREACHABLE();
    // Only satisfies compilers that want a return value on each path; the cases above have already
    // returned.
    return {};
}

} // namespace kivo::l10n
