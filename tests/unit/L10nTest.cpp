/*
 * Checks the text catalogue AppL10n in English and Chinese. Most of the checks go through Qt's
 * meta-object: properties are the fixed texts, and invokable methods are the sentences that take
 * values, called here with recognisable markers. That way general rules, such as both languages
 * being present and every value being inserted, cover new entries without a change to the tests.
 * Tables with exact wording then cover the value sentences and selected keys, and one test follows
 * a change of locale on a live object.
 */
#include "l10n/AppL10n.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace kivo::l10n;

// Readable failure messages for Qt strings.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The catalogue is read back through the meta-object, the way QML will see it, so that these tests follow the
// catalogue instead of repeating its list of keys.
// Every property but languageCode is a text key.
QList<QMetaProperty> textProperties()
{
    const QMetaObject &meta = AppL10n::staticMetaObject;
    QList<QMetaProperty> properties;
    // Starting at the offset leaves out what is inherited from QObject, such as objectName.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        if (qstrcmp(meta.property(i).name(), "languageCode") != 0)
            properties.append(meta.property(i));
    }
    return properties;
}

QList<QMetaMethod> valueEntries()
{
    const QMetaObject &meta = AppL10n::staticMetaObject;
    QList<QMetaMethod> methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        // Keeps the invokable methods; signals such as changed() and slots have other method
        // types.
        if (meta.method(i).methodType() == QMetaMethod::Method)
            methods.append(meta.method(i));
    }
    return methods;
}

// A value entry called as QML would call it: a text parameter gets "«1»" (the second "«2»"), a count 41 (the
// second 42). marker(i) is what the result must then contain.
QString marker(const QMetaMethod &method, int i)
{
    // An int as second parameter gives "42", a text as first gives "«1»". The counts are above 1,
    // so English uses its plural form, and the quote marks count neither as Chinese characters nor
    // as Chinese punctuation in the checks below.
    return method.parameterType(i) == QMetaType::Int ? QString::number(41 + i) : u"«%1»"_s.arg(i + 1);
}

// Builds the arguments from the declared parameter types, so each value entry can be called
// without naming it. Takes at most two parameters, each an int or a QString.
QString callWithMarkers(AppL10n &l10n, const QMetaMethod &method)
{
    QString result;
    // Q_ARG keeps only a pointer to the value, so the values live in these arrays, outside the
    // loop, until invoke() has run.
    QString texts[2];
    int counts[2] = {};
    // An argument that is not filled in stays empty, and invoke() takes it as absent.
    QGenericArgument arguments[2];
    for (int i = 0; i < method.parameterCount() && i < 2; ++i) {
        if (method.parameterType(i) == QMetaType::Int) {
            counts[i] = marker(method, i).toInt();
            arguments[i] = Q_ARG(int, counts[i]);
        } else {
            texts[i] = marker(method, i);
            arguments[i] = Q_ARG(QString, texts[i]);
        }
    }
    // More than two parameters leave `called` false, so such an entry fails the test instead of
    // being called with arguments missing. The direct connection runs the method before invoke()
    // returns, so `result` is filled by then.
    const bool called = method.parameterCount() <= 2
        && method.invoke(&l10n, Qt::DirectConnection, Q_RETURN_ARG(QString, result), arguments[0], arguments[1]);
    EXPECT_TRUE(called) << method.methodSignature().toStdString();
    return result;
}

// Every text of a catalogue, in meta-object order: the key texts, then the value entries.
QStringList allTexts(AppL10n &l10n)
{
    // The order is the same for every catalogue, so the texts of two of them can be compared index
    // by index.
    QStringList texts;
    for (const QMetaProperty &property : textProperties())
        texts.append(property.read(&l10n).toString());
    for (const QMetaMethod &method : valueEntries())
        texts.append(callWithMarkers(l10n, method));
    return texts;
}

bool hasChinese(const QString &text)
{
    // The range of the CJK unified ideographs. Punctuation lies outside it: a text made of 「」
    // alone does not count as Chinese here.
    return std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// Full-width punctuation (the Chinese colon, comma, brackets): what sets apart a Chinese sentence that holds nothing
// but its values.
bool hasChinesePunctuation(const QString &text)
{
    // The two ranges are CJK symbols and punctuation, and half-width and full-width forms; the
    // colon ： is U+FF1A. Curly quotes such as U+201C are in neither, so an English sentence may
    // use them.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c.unicode() >= 0x3000 && c.unicode() <= 0x303F) || (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF);
    });
}

// Sentences made only of their values and punctuation: no word to translate, only the punctuation differs.
bool onlyValues(const QMetaMethod &method) { return method.name() == "notificationPreview"; }

TEST(AppL10n, EveryKeyHasItsOwnEnglishAndChineseText)
{
    const QList<QMetaProperty> properties = textProperties();
    const QList<QMetaMethod> methods = valueEntries();
    // A deliberate count: adding or removing a key or a value entry means changing this number
    // too.
    EXPECT_EQ(properties.size() + methods.size(), 270);

    AppL10n en(AppLocale::en);
    AppL10n zh(AppLocale::zh);
    for (const QMetaProperty &property : properties) {
        SCOPED_TRACE(property.name());
        EXPECT_EQ(property.metaType(), QMetaType::fromType<QString>());
        EXPECT_FALSE(property.isWritable());
        // A binding re-evaluates only on its property's notify signal. For a property without one
        // the name here is empty and the check fails.
        EXPECT_EQ(property.notifySignal().name(), "changed");
        const QString english = property.read(&en).toString();
        const QString chinese = property.read(&zh).toString();
        EXPECT_FALSE(english.isEmpty());
        // The English text may hold no Chinese and the Chinese text must hold some, so an entry
        // with its two languages exchanged fails both checks.
        EXPECT_FALSE(hasChinese(english)) << "the columns are swapped: " << english.toStdString();
        EXPECT_TRUE(hasChinese(chinese)) << chinese.toStdString();
    }
    for (const QMetaMethod &method : methods) {
        SCOPED_TRACE(method.methodSignature().toStdString());
        const QString english = callWithMarkers(en, method);
        const QString chinese = callWithMarkers(zh, method);
        EXPECT_FALSE(hasChinese(english) || hasChinesePunctuation(english)) << english.toStdString();
        // Such an entry has no word of its own in Chinese, so its full-width punctuation has to
        // show that the right text was chosen.
        if (onlyValues(method))
            EXPECT_TRUE(hasChinesePunctuation(chinese)) << chinese.toStdString();
        else
            EXPECT_TRUE(hasChinese(chinese)) << chinese.toStdString();
        for (const QString &text : {english, chinese}) {
            // Both languages must contain every value; a placeholder forgotten in one of them
            // shows here.
            for (int i = 0; i < method.parameterCount(); ++i)
                EXPECT_TRUE(text.contains(marker(method, i))) << text.toStdString();
        }
    }
}

TEST(AppL10n, ValueEntriesInsertTheirValuesUnchanged)
{
    // The values hold quotes, and spaces at both ends, so that trimming or escaping would show.
    // "Sent " followed by `file`, which begins with two spaces, has to give three spaces in a row.
    const QString channel = u"Say \"hi\""_s;
    const QString file = u"  notes final.txt "_s;
    const QString device = u" Office PC  "_s;
    struct Case {
        // One function builds the sentence for both catalogues. It takes a const reference, so the
        // entries must be callable on a const catalogue.
        std::function<QString(const AppL10n &)> build;
        QString english;
        QString chinese;
    };
    const Case cases[] = {
        {[&](const AppL10n &l) { return l.deleteChannelConfirm(channel); },
            u"Delete \"Say \"hi\"\" and its messages on this device? It won't be recreated by synced devices."_s,
            u"删除\"Say \"hi\"\"及其在此设备上的消息？同步的设备不会重新创建它。"_s},
        {[&](const AppL10n &l) { return l.sentFileTo(file, device); }, u"Sent   notes final.txt  to  Office PC  "_s,
            u"已将   notes final.txt  发送至  Office PC  "_s},
        {[&](const AppL10n &l) { return l.sendingFileTo(file, device); },
            u"Sending   notes final.txt  to  Office PC  …"_s, u"正在发送   notes final.txt  到  Office PC  …"_s},
        {[&](const AppL10n &l) { return l.pairRequestSent(device); },
            u"Pair request sent to  Office PC  . Waiting for them to accept…"_s,
            u"已向  Office PC   发送配对请求，等待对方确认…"_s},
        {[](const AppL10n &l) { return l.fileAddError(u"Permission denied"_s); },
            u"Couldn't add that file: Permission denied"_s, u"无法添加文件：Permission denied"_s},
        {[](const AppL10n &l) { return l.sendFileFailed(u"connection refused"_s); },
            u"Send failed: connection refused"_s, u"发送失败：connection refused"_s},
        {[](const AppL10n &l) { return l.pairVerificationLine(u"123 456"_s); },
            u"— check that the other device shows 123 456"_s, u"——请确认对方设备显示 123 456"_s},
        {[](const AppL10n &l) { return l.pairRequestFailed(u"connection refused"_s); },
            u"Pair request failed: connection refused"_s, u"配对请求失败：connection refused"_s},
        {[&](const AppL10n &l) { return l.addByAddressFailed(device); }, u"No device added:  Office PC  "_s,
            u"未添加设备： Office PC  "_s},
        {[](const AppL10n &l) { return l.updateNewVersion(u"1.0.43"_s); }, u"New version 1.0.43"_s, u"新版本 1.0.43"_s},
        {[](const AppL10n &l) { return l.updateLatestVersion(u"1.0.43"_s); }, u"Latest version: 1.0.43"_s,
            u"最新版本：1.0.43"_s},
        {[](const AppL10n &l) { return l.signInCodeIntro(u"+8613800000000"_s); },
            u"Enter the 6-digit code we texted to +8613800000000"_s, u"请输入发送至 +8613800000000 的 6 位验证码"_s},
        {[](const AppL10n &l) { return l.startFailed(u"disk full"_s); }, u"Kivo failed to start:\ndisk full"_s,
            u"Kivo 启动失败：\ndisk full"_s},
        // English counts one thing apart from several; Chinese has one form.
        {[](const AppL10n &l) { return l.syncingToDevices(1); }, u"Syncing to 1 paired device"_s,
            u"正在同步到 1 台已配对设备"_s},
        {[](const AppL10n &l) { return l.syncingToDevices(0); }, u"Syncing to 0 paired devices"_s,
            u"正在同步到 0 台已配对设备"_s},
        {[](const AppL10n &l) { return l.exportedFiles(1, u"/tmp/a b.zip"_s); }, u"Exported 1 file to /tmp/a b.zip"_s,
            u"已导出 1 个文件到 /tmp/a b.zip"_s},
        {[](const AppL10n &l) { return l.exportedFiles(12, u"/tmp/a.zip"_s); }, u"Exported 12 files to /tmp/a.zip"_s,
            u"已导出 12 个文件到 /tmp/a.zip"_s},
        {[](const AppL10n &l) { return l.retentionKeepLastN(50); }, u"Keep last 50"_s, u"保留最近 50 条"_s},
        {[](const AppL10n &l) { return l.retentionClearAfterDays(7); }, u"Auto-clear after 7 d"_s, u"7 天后自动清除"_s},
        {[](const AppL10n &l) { return l.exportFailed(u"No space left"_s); }, u"Export failed: No space left"_s,
            u"导出失败：No space left"_s},
        {[&](const AppL10n &l) { return l.automationRequest(u"<i>deploy.sh</i>"_s, channel); },
            u"\u201c<i>deploy.sh</i>\u201d wants to use the automation channel \u201cSay \"hi\"\u201d (read messages "
            u"and "
            u"post on your behalf). Allow it? This is remembered."_s,
            u"\u201c<i>deploy.sh</i>\u201d想使用自动化频道\u201cSay "
            u"\"hi\"\u201d（读取消息并以你的名义发布）。是否允许？"
            u"你的选择会被记住。"_s},
        {[&](const AppL10n &l) { return l.pairingRequestFrom(device); },
            u"\u201c Office PC  \u201d wants to pair with this device so it can sync channels and messages to you. "
            u"Allow it?"_s,
            u"\u201c Office PC  \u201d请求与本机配对，以便向你同步频道和消息。是否允许？"_s},
        {[](const AppL10n &l) { return l.saveFailedBecause(u"denied"_s); }, u"Failed to save: denied"_s,
            u"保存失败：denied"_s},
        {[](const AppL10n &l) { return l.deleteAccountFailedBecause(u"HTTP 500"_s); },
            u"Account deletion failed: HTTP 500"_s, u"注销失败：HTTP 500"_s},
    };
    const AppL10n en(AppLocale::en);
    const AppL10n zh(AppLocale::zh);
    for (const Case &c : cases) {
        EXPECT_EQ(c.build(en), c.english);
        EXPECT_EQ(c.build(zh), c.chinese);
    }
}

// Any other code in the table gives English: a region added with either separator, capitals, and
// the empty code.
TEST(AppL10n, OnlyTheExactCodeZhSelectsChinese)
{
    struct Case {
        QString code;
        AppLocale locale;
    };
    for (const Case &c :
        {Case {u"zh"_s, AppLocale::zh}, Case {u"zh-CN"_s, AppLocale::en}, Case {u"zh_CN"_s, AppLocale::en},
            Case {u"ZH"_s, AppLocale::en}, Case {u"en"_s, AppLocale::en}, Case {u""_s, AppLocale::en}}) {
        EXPECT_EQ(AppL10n::localeForLanguageCode(c.code), c.locale) << c.code.toStdString();
    }
}

TEST(AppL10n, SwitchingTheLocaleChangesEveryTextAndNotifiesOnce)
{
    AppL10n english(AppLocale::en);
    AppL10n chinese(AppLocale::zh);
    // Reference lists from two separate catalogues. The one that is switched below must match them
    // exactly.
    const QStringList englishTexts = allTexts(english);
    const QStringList chineseTexts = allTexts(chinese);

    AppL10n l10n;
    EXPECT_EQ(l10n.locale(), AppLocale::en) << "a catalogue made without a locale speaks English";
    // The spy counts from here on, so it has to be in place before the first setLocale().
    QSignalSpy changed(&l10n, &AppL10n::changed);

    EXPECT_EQ(l10n.property("languageCode").toString(), u"en"_s);
    l10n.setLocale(AppLocale::zh);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(l10n.locale(), AppLocale::zh);
    EXPECT_EQ(l10n.property("languageCode").toString(), u"zh"_s) << "what bindings around a sentence watch";
    // Reading every text again after the switch shows any that were kept from the old locale.
    const QStringList switched = allTexts(l10n);
    EXPECT_EQ(switched, chineseTexts);
    // Equality with the Chinese list is not enough: a text that is the same in both languages
    // would pass it, so each one must also differ from its English counterpart.
    for (qsizetype i = 0; i < switched.size(); ++i)
        EXPECT_NE(switched[i], englishTexts[i]);

    l10n.setLocale(AppLocale::zh);
    EXPECT_EQ(changed.count(), 1) << "setting the same locale again must not make every binding re-evaluate";

    l10n.setLocale(AppLocale::en);
    EXPECT_EQ(changed.count(), 2);
    // Going back must restore every English text, so a switch may leave no trace of the other
    // locale.
    EXPECT_EQ(allTexts(l10n), englishTexts);
}

TEST(AppL10n, FixedWordingIsKeptCharacterForCharacter)
{
    struct Case {
        // The property name as QML uses it, looked up at run time. An unknown name gives an
        // invalid value, which reads as an empty string and so fails the comparison.
        const char *key;
        QString english;
        QString chinese;
    };
    const Case cases[] = {
        {"slideToCancel", u"slide to cancel"_s, u"\u2190 滑动取消"_s},
        {"getKivoForComputerDesc",
            u"Don't see your computer in Nearby? Install Kivo on your PC, then pair over the same Wi\u2011Fi."_s,
            u"在「附近」里看不到你的电脑？在电脑上安装 Kivo，连接同一 Wi\u2011Fi 即可配对。"_s},
        {"syncGuideBody",
            u"When on, files added or changed in this channel\u2019s project folder are automatically synced to your "
            u"other paired terminals.\n\nBefore using it, set the project folder in the channel settings."_s,
            u"开启后，本频道设置的项目文件夹中新增或修改的文件，会自动同步到其他已配对的终端。\n\n"
            u"使用前请先在频道设置中选择项目文件夹。"_s},
        {"noPairedDevices",
            u"No paired devices yet. Open Devices & sync to pair a device, then choose it here to mirror this channel "
            u"to it."_s,
            u"尚无配对设备。打开\"设备与同步\"配对设备，然后在此选择要镜像此频道的设备。"_s},
        {"retentionKeepLast", u"Keep only last N messages"_s, u"仅保留最近 N 条消息"_s},
        {"deleteAccountConfirmBody",
            u"Your account will be disabled and signed out now, and your data will be permanently deleted after 6 "
            u"months. This cannot be undone."_s,
            u"账号将立即停用并退出登录；你的数据将在 6 个月后被彻底删除。此操作无法撤销。"_s},
        // The first and the last key of each group's table: a key read from the wrong place in its group shows.
        {"signInTitle", u"Sign in"_s, u"登录"_s},
        {"onbWelcomeTitle", u"Welcome to Kivo"_s, u"欢迎使用 Kivo"_s},
        {"devicesSync", u"Devices & sync"_s, u"设备与同步"_s},
        {"lanDevice", u"LAN device"_s, u"局域网设备"_s},
        {"yesterday", u"Yesterday"_s, u"昨天"_s},
        {"releaseToCancel", u"Release to cancel"_s, u"松手取消"_s},
        {"pairedDeviceName", u"Paired device"_s, u"已配对设备"_s},
        {"allow", u"Allow"_s, u"允许"_s},
        {"reduceEffectsDesc", u"Turn off glass blur for smoother performance on older PCs"_s,
            u"关闭毛玻璃模糊，在较旧的电脑上更流畅"_s},
        {"language", u"Language"_s, u"语言"_s},
        // C++ keywords: the properties must still carry the key's own name for the screens that bind to them.
        {"delete", u"Delete"_s, u"删除"_s},
        {"export", u"Export"_s, u"导出"_s},
    };
    const AppL10n en(AppLocale::en);
    const AppL10n zh(AppLocale::zh);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Read through property() rather than a C++ getter, because names such as `delete` and
        // `export` could not be written as function names.
        EXPECT_EQ(en.property(c.key).toString(), c.english);
        EXPECT_EQ(zh.property(c.key).toString(), c.chinese);
    }
}

} // namespace
