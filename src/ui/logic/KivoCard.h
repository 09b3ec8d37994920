#pragma once

// Cards: text messages whose body is a small JSON object beginning with {"type":"kivo_card". Nothing here writes
// them; they arrive as ordinary texts and are recognised only when shown.

#include <QList>
#include <QString>

#include <optional>

namespace kivo::ui {

struct TodoItem {
    QString text;
    bool done = false;
    bool operator==(const TodoItem &) const = default;
};

struct KivoCardData {
    QString card = QStringLiteral("note"); // "todo" or "note"
    std::optional<QString> title;
    QList<TodoItem> items;

    bool isTodo() const { return card == u"todo"; }
    bool operator==(const KivoCardData &) const = default;

    // The card, or nothing when the text is not a well-formed card (then it is shown as plain text).
    static std::optional<KivoCardData> tryParse(const QString &text);
};

} // namespace kivo::ui
