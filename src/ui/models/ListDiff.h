#pragma once

// The one reconciliation shared by the list models. A reload of the store becomes row removals, row insertions and
// per-row changes instead of a reset, so a view keeps its scroll position and its delegates.

#include <QList>
#include <QModelIndex>
#include <QSet>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

namespace kivo::ui {

// Models declare `friend struct ListDiff;` so that it may call their protected begin/end row functions.
struct ListDiff {
    // Turns `rows` (the model's own storage) into `next`, announcing every step through `model`.
    //
    // keyOf(item) names a row across reloads; keys are compared with == and hashed with qHash. changedRoles(before,
    // after) lists the roles in which two items of the same key differ and is empty when they show the same.
    // While the signals run, `rows` always matches what has been announced; it holds `next` on return.
    //
    // The common prefix and suffix are kept. In the middle, rows whose key is gone are removed and new keys are
    // inserted when the surviving keys keep their order; when they do not, the whole middle is replaced.
    template <typename Model, typename Item, typename KeyOf, typename ChangedRoles>
    static void apply(
        Model &model, std::vector<Item> &rows, std::vector<Item> next, KeyOf keyOf, ChangedRoles changedRoles)
    {
        using Key = std::decay_t<decltype(keyOf(std::declval<const Item &>()))>;
        const qsizetype oldSize = qsizetype(rows.size());
        const qsizetype newSize = qsizetype(next.size());

        qsizetype head = 0;
        while (head < oldSize && head < newSize && keyOf(rows[head]) == keyOf(next[head]))
            ++head;
        qsizetype tail = 0;
        while (tail < oldSize - head && tail < newSize - head
            && keyOf(rows[oldSize - 1 - tail]) == keyOf(next[newSize - 1 - tail]))
            ++tail;
        const qsizetype oldEnd = oldSize - tail;
        const qsizetype newEnd = newSize - tail;

        // Which rows of the middle survive, on either side.
        std::vector<bool> keepOld(std::size_t(oldEnd - head), false);
        std::vector<bool> keepNew(std::size_t(newEnd - head), false);
        if (head < oldEnd && head < newEnd) {
            QSet<Key> oldKeys;
            QSet<Key> newKeys;
            oldKeys.reserve(oldEnd - head);
            newKeys.reserve(newEnd - head);
            for (qsizetype i = head; i < oldEnd; ++i)
                oldKeys.insert(keyOf(rows[i]));
            for (qsizetype j = head; j < newEnd; ++j)
                newKeys.insert(keyOf(next[j]));
            qsizetype i = head;
            qsizetype j = head;
            bool inOrder = true;
            for (;;) {
                while (i < oldEnd && !newKeys.contains(keyOf(rows[i])))
                    ++i;
                while (j < newEnd && !oldKeys.contains(keyOf(next[j])))
                    ++j;
                if (i == oldEnd || j == newEnd) {
                    inOrder = i == oldEnd && j == newEnd;
                    break;
                }
                if (!(keyOf(rows[i]) == keyOf(next[j]))) {
                    inOrder = false;
                    break;
                }
                keepOld[std::size_t(i - head)] = true;
                keepNew[std::size_t(j - head)] = true;
                ++i;
                ++j;
            }
            if (!inOrder) {
                std::fill(keepOld.begin(), keepOld.end(), false);
                std::fill(keepNew.begin(), keepNew.end(), false);
            }
        }

        // Back to front, so the indices still to visit do not move.
        for (qsizetype i = oldEnd; i > head;) {
            if (keepOld[std::size_t(i - 1 - head)]) {
                --i;
                continue;
            }
            const qsizetype last = i - 1;
            while (i > head && !keepOld[std::size_t(i - 1 - head)])
                --i;
            model.beginRemoveRows(QModelIndex(), int(i), int(last));
            rows.erase(rows.begin() + i, rows.begin() + last + 1);
            model.endRemoveRows();
        }
        // Front to back: once rows before j match next, next's index j is also the insertion row.
        for (qsizetype j = head; j < newEnd;) {
            if (keepNew[std::size_t(j - head)]) {
                ++j;
                continue;
            }
            const qsizetype first = j;
            while (j < newEnd && !keepNew[std::size_t(j - head)])
                ++j;
            model.beginInsertRows(QModelIndex(), int(first), int(j - 1));
            rows.insert(rows.begin() + first, next.begin() + first, next.begin() + j);
            model.endInsertRows();
        }

        // Keys line up row by row now; only rows that were there before can differ from what they show.
        std::vector<std::pair<qsizetype, QList<int>>> changes;
        for (qsizetype i = 0; i < newSize; ++i) {
            if (i >= head && i < newEnd && !keepNew[std::size_t(i - head)])
                continue;
            QList<int> roles = changedRoles(std::as_const(rows[i]), std::as_const(next[i]));
            if (!roles.isEmpty())
                changes.emplace_back(i, std::move(roles));
        }
        rows = std::move(next);
        for (std::size_t c = 0; c < changes.size();) {
            std::size_t end = c + 1;
            while (end < changes.size() && changes[end].first == changes[end - 1].first + 1
                && changes[end].second == changes[c].second)
                ++end;
            Q_EMIT model.dataChanged(
                model.index(int(changes[c].first), 0), model.index(int(changes[end - 1].first), 0), changes[c].second);
            c = end;
        }
    }
};

} // namespace kivo::ui
