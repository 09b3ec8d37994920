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

// The interface texts in English and Chinese. Screens bind to the key properties, which all notify through
// changed() when the language switches, so everything on screen follows at once without a restart.
class AppL10n : public QObject {
    Q_OBJECT
    KIVO_L10N_TEXT_KEYS(KIVO_L10N_PROPERTY)
    KIVO_L10N_KEYWORD_KEYS(KIVO_L10N_KEYWORD_PROPERTY)

public:
    explicit AppL10n(AppLocale locale = AppLocale::en, QObject *parent = nullptr);

    // Only "zh" selects Chinese; any other code, regional variants such as "zh-CN" included, gives English.
    static AppLocale localeForLanguageCode(const QString &code);

    AppLocale locale() const { return m_locale; }
    void setLocale(AppLocale locale);

    KIVO_L10N_TEXT_KEYS(KIVO_L10N_GETTER)
    KIVO_L10N_KEYWORD_KEYS(KIVO_L10N_KEYWORD_GETTER)

    // Sentences built around a value; the value is inserted as given, never trimmed or quoted.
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

Q_SIGNALS:
    void changed();

private:
    enum class Key { KIVO_L10N_TEXT_KEYS(KIVO_L10N_ENUMERATOR) KIVO_L10N_KEYWORD_KEYS(KIVO_L10N_KEYWORD_ENUMERATOR) };
    struct Texts {
        QString en;
        QString zh;
    };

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
