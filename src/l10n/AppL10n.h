#pragma once

#include "l10n/AppL10nKeys.h"

#include <QObject>
#include <QString>

namespace kivo::l10n {

enum class AppLocale { en, zh };

// moc runs these through its own preprocessor, so each key becomes a real read-only property; the test reads the
// catalogue back through the meta-object and fails if a key is not a property.
#define KIVO_L10N_PROPERTY(key) Q_PROPERTY(QString key READ key NOTIFY changed)
#define KIVO_L10N_KEYWORD_PROPERTY(key, name) Q_PROPERTY(QString key READ name NOTIFY changed)
#define KIVO_L10N_ENUMERATOR(key) key,
#define KIVO_L10N_KEYWORD_ENUMERATOR(key, name) name,
#define KIVO_L10N_GETTER(key)                                                                                          \
    QString key() const { return text(Key::key); }
#define KIVO_L10N_KEYWORD_GETTER(key, name)                                                                            \
    QString name() const { return text(Key::name); }
// All keys in one enumeration, group after group, each group opened by a marker (StartKeyBegin, ...): a key's
// distance from its group's marker is its place in the group's own enumeration.
#define KIVO_L10N_KEY_GROUP(group, keys) group##Begin, keys(KIVO_L10N_ENUMERATOR)
// One enumeration per group, and the group's table: a switch over it without a default, in a file of its own.
#define KIVO_L10N_GROUP_TABLE(group, keys)                                                                             \
    enum class group { keys(KIVO_L10N_ENUMERATOR) };                                                                   \
    static Texts textsOf(group key);

// The interface texts in English and Chinese. Screens bind to the key properties, which all notify through
// changed() when the language switches, so everything on screen follows at once without a restart.
class AppL10n : public QObject {
    Q_OBJECT
    // "zh" or "en". A sentence is a method call, which a QML binding does not watch: a binding that shows one reads
    // languageCode as well, so that it follows a switch of language.
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
    KIVO_L10N_TEXT_KEYS(KIVO_L10N_PROPERTY)
    KIVO_L10N_KEYWORD_KEYS(KIVO_L10N_KEYWORD_PROPERTY)

public:
    explicit AppL10n(AppLocale locale = AppLocale::en, QObject *parent = nullptr);

    // Only "zh" selects Chinese; any other code, regional variants such as "zh-CN" included, gives English.
    static AppLocale localeForLanguageCode(const QString &code);

    AppLocale locale() const { return m_locale; }
    void setLocale(AppLocale locale);
    QString languageCode() const;

    KIVO_L10N_TEXT_KEYS(KIVO_L10N_GETTER)
    KIVO_L10N_KEYWORD_KEYS(KIVO_L10N_KEYWORD_GETTER)

    // Sentences built around a value; the value is inserted as given, never trimmed or quoted. Counts are numbers,
    // so that the English can say "1 file" and "2 files".
    Q_INVOKABLE QString deleteChannelConfirm(const QString &name) const;
    Q_INVOKABLE QString fileAddError(const QString &error) const;
    Q_INVOKABLE QString sendFileFailed(const QString &error) const;
    Q_INVOKABLE QString retrySendingTo(const QString &device) const;
    Q_INVOKABLE QString sentFileTo(const QString &file, const QString &device) const;
    Q_INVOKABLE QString sendingFileTo(const QString &file, const QString &device) const;
    Q_INVOKABLE QString pairRequestSent(const QString &device) const;
    // Follows pairRequestSent: the code both users compare before the other one allows the request.
    Q_INVOKABLE QString pairVerificationLine(const QString &code) const;
    Q_INVOKABLE QString pairRequestFailed(const QString &error) const;
    Q_INVOKABLE QString addByAddressFailed(const QString &error) const;
    Q_INVOKABLE QString updateNewVersion(const QString &version) const;
    Q_INVOKABLE QString updateLatestVersion(const QString &version) const;
    // The sign-in screen's second step, with the number as the service will see it.
    Q_INVOKABLE QString signInCodeIntro(const QString &phone) const;
    // The reason is the start-up's own, in English: it goes to the log as well.
    Q_INVOKABLE QString startFailed(const QString &reason) const;
    Q_INVOKABLE QString syncingToDevices(int count) const;
    // A channel's retention in its tile.
    Q_INVOKABLE QString retentionKeepLastN(int count) const;
    Q_INVOKABLE QString retentionClearAfterDays(int days) const;
    Q_INVOKABLE QString exportedFiles(int count, const QString &target) const;
    Q_INVOKABLE QString exportFailed(const QString &error) const;
    Q_INVOKABLE QString automationRequest(const QString &client, const QString &channel) const;
    Q_INVOKABLE QString pairingRequestFrom(const QString &device) const;
    Q_INVOKABLE QString saveFailedBecause(const QString &error) const;
    Q_INVOKABLE QString deleteAccountFailedBecause(const QString &error) const;
    // The tray, notifications and opening or pasting files (DesktopTexts.cpp).
    Q_INVOKABLE QString unreadItems(int count) const;
    Q_INVOKABLE QString newItems(int count) const;
    Q_INVOKABLE QString notificationPreview(const QString &channel, const QString &preview) const;
    Q_INVOKABLE QString openedFilesUnreadable(const QString &names) const;
    Q_INVOKABLE QString pastePictureFailed(const QString &error) const;

Q_SIGNALS:
    void changed();

private:
    struct Texts {
        QString en;
        QString zh;
    };

    enum class Key {
        KIVO_L10N_GROUPS(KIVO_L10N_KEY_GROUP) KeywordKeyBegin,
        KIVO_L10N_KEYWORD_KEYS(KIVO_L10N_KEYWORD_ENUMERATOR)
    };
    KIVO_L10N_GROUPS(KIVO_L10N_GROUP_TABLE)
    enum class KeywordKey { KIVO_L10N_KEYWORD_KEYS(KIVO_L10N_KEYWORD_ENUMERATOR) };
    static Texts textsOf(KeywordKey key);

    // Finds the key's group and asks that group's table.
    static Texts textsOf(Key key);
    QString text(Key key) const { return pick(textsOf(key)); }
    QString pick(const Texts &texts) const { return m_locale == AppLocale::zh ? texts.zh : texts.en; }

    AppLocale m_locale;
};

} // namespace kivo::l10n

#undef KIVO_L10N_PROPERTY
#undef KIVO_L10N_KEYWORD_PROPERTY
#undef KIVO_L10N_ENUMERATOR
#undef KIVO_L10N_KEYWORD_ENUMERATOR
#undef KIVO_L10N_GETTER
#undef KIVO_L10N_KEYWORD_GETTER
#undef KIVO_L10N_KEY_GROUP
#undef KIVO_L10N_GROUP_TABLE
