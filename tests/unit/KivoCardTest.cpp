/*
 * Checks KivoCardData::tryParse against a table of message bodies. Each body is parsed and the
 * result compared with the card it should give, or with nullopt where the body must not be taken
 * for a card. Small builders write the expected cards, and a printer makes a mismatch readable.
 */
#include "ui/logic/KivoCard.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::ui;

namespace kivo::ui {

void PrintTo(const KivoCardData &card, std::ostream *os)
{
    *os << card.card.toStdString() << " title=" << (card.title ? card.title->toStdString() : "<none>") << " [";
    for (const TodoItem &item : card.items)
        *os << (item.done ? "x " : "- ") << item.text.toStdString() << "; ";
    *os << "]";
}

} // namespace kivo::ui

namespace {

// Leaving out the title means the card has none, which is not the same as an empty one.
KivoCardData todo(QList<TodoItem> items, std::optional<QString> title = std::nullopt)
{
    return {u"todo"_s, std::move(title), std::move(items)};
}

KivoCardData note(QList<TodoItem> items, std::optional<QString> title = std::nullopt)
{
    return {u"note"_s, std::move(title), std::move(items)};
}

TEST(KivoCard, BodiesAndWhatTheyShowAs)
{
    struct Case {
        const char *why;
        QString body;
        std::optional<KivoCardData> expected;
    };
    // Missing fields fall back: no or an unknown card kind gives a note, no `done` gives false, no
    // text gives an empty string. A title, kind, text or `done` of the wrong type rejects the
    // whole body, null included for the title. Items are treated more mildly: a value that is not
    // a list counts as empty, and entries that are not objects are dropped. The body must also
    // begin with the type, spelled without a space, and still have that type after parsing.
    const Case cases[] = {
        {"to-do list", uR"({"type":"kivo_card","card":"todo","items":[{"text":"Milk","done":true},{"text":"Eggs"}]})"_s,
            todo({{u"Milk"_s, true}, {u"Eggs"_s, false}})},
        {"note with title",
            uR"({"type":"kivo_card","title":"Trip","items":[{"text":"Tickets"},{"text":"Passport","done":false}]})"_s,
            note({{u"Tickets"_s, false}, {u"Passport"_s, false}}, u"Trip"_s)},
        {"unknown card kind is a note", uR"({"type":"kivo_card","card":"poll"})"_s, note({})},
        {"bare card", uR"({"type":"kivo_card"})"_s, note({})},
        {"non-objects among items are skipped", uR"({"type":"kivo_card","items":[1,{"text":"a"},null,"b"]})"_s,
            note({{u"a"_s, false}})},
        {"item without text", uR"({"type":"kivo_card","card":"todo","items":[{"done":true}]})"_s,
            todo({{QString(), true}})},
        {"items that are not a list", uR"({"type":"kivo_card","title":"T","items":{"text":"a"}})"_s, note({}, u"T"_s)},
        {"non-ASCII text", uR"({"type":"kivo_card","title":"Café ☕","items":[{"text":"crème"}]})"_s,
            note({{u"crème"_s, false}}, u"Café ☕"_s)},
        {"space after the colon", uR"({"type": "kivo_card","card":"todo"})"_s, std::nullopt},
        {"numeric title", uR"({"type":"kivo_card","title":5})"_s, std::nullopt},
        {"null title", uR"({"type":"kivo_card","title":null})"_s, std::nullopt},
        {"numeric card kind", uR"({"type":"kivo_card","card":1})"_s, std::nullopt},
        {"numeric item text", uR"({"type":"kivo_card","items":[{"text":3}]})"_s, std::nullopt},
        {"done as a word", uR"({"type":"kivo_card","items":[{"text":"a","done":"yes"}]})"_s, std::nullopt},
        {"type not first", uR"({"card":"todo","type":"kivo_card"})"_s, std::nullopt},
        {"another type", uR"({"type":"kivo_cardx"})"_s, std::nullopt},
        {"type overridden later", uR"({"type":"kivo_card","type":"other"})"_s, std::nullopt},
        {"broken JSON", uR"({"type":"kivo_card","items":[)"_s, std::nullopt},
        {"trailing garbage", uR"({"type":"kivo_card"} and more)"_s, std::nullopt},
        {"two objects", uR"({"type":"kivo_card"}{"type":"kivo_card"})"_s, std::nullopt},
        {"plain text", u"kivo_card"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivoCardData::tryParse(c.body), c.expected) << c.why;
}

} // namespace
