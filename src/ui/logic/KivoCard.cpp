/*
 * Recognises messages that are cards and turns them into KivoCardData. A text passes an exact
 * prefix test, then a full JSON parse, and only then are its members read one by one. Any failure
 * on the way yields nothing, so no partly read card reaches the caller.
 */
#include "KivoCard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace kivo::ui {

namespace {

// An absent member takes the default; a member of another type spoils the whole card.
bool readString(const QJsonObject &object, QLatin1String key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    // JSON null is not undefined, so an explicit null fails the string test below instead of
    // counting as absent.
    if (value.isUndefined())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

std::optional<KivoCardData> KivoCardData::tryParse(const QString &text)
{
    // Cheap test first: most messages are ordinary texts and never reach the JSON parser.
    if (!text.startsWith("{\"type\":\"kivo_card\""_L1))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value("type"_L1) != u"kivo_card"_s)
        return std::nullopt;

    KivoCardData card;
    std::optional<QString> kind;
    if (!readString(object, "card"_L1, kind) || !readString(object, "title"_L1, card.title))
        return std::nullopt;
    // An absent or unknown kind becomes a note rather than a rejection.
    card.card = kind == u"todo"_s ? u"todo"_s : u"note"_s;

    const QJsonValue items = object.value("items"_L1);
    // Items are judged unevenly: a missing or non-array list leaves the card without items and a
    // non-object entry is skipped, but a wrongly typed text or done rejects the whole card.
    if (!items.isArray())
        return card;
    for (const QJsonValue &entry : items.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject item = entry.toObject();
        std::optional<QString> itemText;
        if (!readString(item, "text"_L1, itemText))
            return std::nullopt;
        const QJsonValue done = item.value("done"_L1);
        if (!done.isUndefined() && !done.isBool())
            return std::nullopt;
        card.items.append({itemText.value_or(QString()), done.toBool(false)});
    }
    return card;
}

} // namespace kivo::ui
