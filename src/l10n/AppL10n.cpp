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

QString AppL10n::languageCode() const { return m_locale == AppLocale::zh ? u"zh"_s : u"en"_s; }

// The texts live in one table per group of screens; a key's place in Key after its group's marker is its place in
// the group's enumeration, since both are made from the same list.
AppL10n::Texts AppL10n::textsOf(Key key)
{
#define KIVO_L10N_COUNT(key) +1
#define KIVO_L10N_KEYWORD_COUNT(key, name) +1
#define KIVO_L10N_FROM_GROUP(group, keys)                                                                              \
    if (const int index = int(key) - int(Key::group##Begin) - 1; index >= 0 && index < (0 keys(KIVO_L10N_COUNT)))      \
        return textsOf(group(index));
    KIVO_L10N_GROUPS(KIVO_L10N_FROM_GROUP)
    if (const int index = int(key) - int(Key::KeywordKeyBegin) - 1;
        index >= 0 && index < (0 KIVO_L10N_KEYWORD_KEYS(KIVO_L10N_KEYWORD_COUNT)))
        return textsOf(KeywordKey(index));
#undef KIVO_L10N_COUNT
#undef KIVO_L10N_KEYWORD_COUNT
#undef KIVO_L10N_FROM_GROUP
    Q_UNREACHABLE();
    return {};
}

// The switch has no default, so a key without texts does not compile (-Werror=switch); so in every group's table.
AppL10n::Texts AppL10n::textsOf(KeywordKey key)
{
    // clang-format off
    switch (key) {
    // The channel dialog's delete button
    case KeywordKey::delete_: return {u"Delete"_s, u"删除"_s};
    // The export button of the text-to-image export
    case KeywordKey::export_: return {u"Export"_s, u"导出"_s};
    }
    // clang-format on
    Q_UNREACHABLE();
    return {};
}

// The voice clips' texts. The switch has no default, so a key without texts does not compile (-Werror=switch).
AppL10n::Texts AppL10n::textsOf(VoiceKey key)
{
    // clang-format off
    switch (key) {
    // The bubble of a voice message whose length is not known yet
    case VoiceKey::voiceClip: return {u"Voice"_s, u"语音"_s};
    // A recorded clip that was not sent
    case VoiceKey::voiceNoSound:
        return {u"No sound reached the recording, so the voice message was not sent."_s,
            u"没有录到声音，语音消息未发送。"_s};
    case VoiceKey::voiceRecordingFailed:
        return {u"The voice message could not be recorded and was not sent."_s, u"语音消息录制失败，未发送。"_s};
    }
    // clang-format on
    Q_UNREACHABLE();
    return {};
}

} // namespace kivo::l10n
