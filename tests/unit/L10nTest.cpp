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
QList<QMetaProperty> textProperties()
{
    const QMetaObject &meta = AppL10n::staticMetaObject;
    QList<QMetaProperty> properties;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        properties.append(meta.property(i));
    return properties;
}

QList<QMetaMethod> valueEntries()
{
    const QMetaObject &meta = AppL10n::staticMetaObject;
    QList<QMetaMethod> methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Method)
            methods.append(meta.method(i));
    }
    return methods;
}

// A value entry called as QML would call it, with the values "«1»" and "«2»".
QString callWithMarkers(AppL10n &l10n, const QMetaMethod &method)
{
    QString result;
    const QString first = u"«1»"_s;
    const QString second = u"«2»"_s;
    const bool called = method.parameterCount() == 1
        ? method.invoke(&l10n, Qt::DirectConnection, Q_RETURN_ARG(QString, result), Q_ARG(QString, first))
        : method.invoke(
            &l10n, Qt::DirectConnection, Q_RETURN_ARG(QString, result), Q_ARG(QString, first), Q_ARG(QString, second));
    EXPECT_TRUE(called) << method.methodSignature().toStdString();
    return result;
}

// Every text of a catalogue, in meta-object order: the key texts, then the value entries.
QStringList allTexts(AppL10n &l10n)
{
    QStringList texts;
    for (const QMetaProperty &property : textProperties())
        texts.append(property.read(&l10n).toString());
    for (const QMetaMethod &method : valueEntries())
        texts.append(callWithMarkers(l10n, method));
    return texts;
}

bool hasChinese(const QString &text)
{
    return std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

TEST(AppL10n, EveryKeyHasItsOwnEnglishAndChineseText)
{
    const QList<QMetaProperty> properties = textProperties();
    const QList<QMetaMethod> methods = valueEntries();
    EXPECT_EQ(properties.size() + methods.size(), 171);

    AppL10n en(AppLocale::en);
    AppL10n zh(AppLocale::zh);
    for (const QMetaProperty &property : properties) {
        SCOPED_TRACE(property.name());
        EXPECT_EQ(property.metaType(), QMetaType::fromType<QString>());
        EXPECT_FALSE(property.isWritable());
        EXPECT_EQ(property.notifySignal().name(), "changed");
        const QString english = property.read(&en).toString();
        const QString chinese = property.read(&zh).toString();
        EXPECT_FALSE(english.isEmpty());
        EXPECT_FALSE(hasChinese(english)) << "the columns are swapped: " << english.toStdString();
        EXPECT_TRUE(hasChinese(chinese)) << chinese.toStdString();
    }
    for (const QMetaMethod &method : methods) {
        SCOPED_TRACE(method.methodSignature().toStdString());
        const QString english = callWithMarkers(en, method);
        const QString chinese = callWithMarkers(zh, method);
        EXPECT_FALSE(hasChinese(english)) << english.toStdString();
        EXPECT_TRUE(hasChinese(chinese)) << chinese.toStdString();
        for (const QString &text : {english, chinese}) {
            EXPECT_TRUE(text.contains(u"«1»"_s)) << text.toStdString();
            EXPECT_EQ(text.contains(u"«2»"_s), method.parameterCount() == 2) << text.toStdString();
        }
    }
}

TEST(AppL10n, ValueEntriesInsertTheirValuesUnchanged)
{
    const QString channel = u"Say \"hi\""_s;
    const QString file = u"  notes final.txt "_s;
    const QString device = u" Office PC  "_s;
    struct Case {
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
    };
    const AppL10n en(AppLocale::en);
    const AppL10n zh(AppLocale::zh);
    for (const Case &c : cases) {
        EXPECT_EQ(c.build(en), c.english);
        EXPECT_EQ(c.build(zh), c.chinese);
    }
}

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
    const QStringList englishTexts = allTexts(english);
    const QStringList chineseTexts = allTexts(chinese);

    AppL10n l10n;
    EXPECT_EQ(l10n.locale(), AppLocale::en) << "a catalogue made without a locale speaks English";
    QSignalSpy changed(&l10n, &AppL10n::changed);

    l10n.setLocale(AppLocale::zh);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(l10n.locale(), AppLocale::zh);
    const QStringList switched = allTexts(l10n);
    EXPECT_EQ(switched, chineseTexts);
    for (qsizetype i = 0; i < switched.size(); ++i)
        EXPECT_NE(switched[i], englishTexts[i]);

    l10n.setLocale(AppLocale::zh);
    EXPECT_EQ(changed.count(), 1) << "setting the same locale again must not make every binding re-evaluate";

    l10n.setLocale(AppLocale::en);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(allTexts(l10n), englishTexts);
}

TEST(AppL10n, FixedWordingIsKeptCharacterForCharacter)
{
    struct Case {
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
        // C++ keywords: the properties must still carry the key's own name for the screens that bind to them.
        {"delete", u"Delete"_s, u"删除"_s},
        {"export", u"Export"_s, u"导出"_s},
    };
    const AppL10n en(AppLocale::en);
    const AppL10n zh(AppLocale::zh);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(en.property(c.key).toString(), c.english);
        EXPECT_EQ(zh.property(c.key).toString(), c.chinese);
    }
}

} // namespace
