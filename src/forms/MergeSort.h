#pragma once

#include <QList>

#include <algorithm>
#include <utility>

namespace forms_detail {

// A stable merge sort that stays within bounds and gives a definite order
// even when `compare` is not a strict ordering (the submission lists treat a
// missing sort key as equal to everything). `compare` answers like compareTo.
template<typename T, typename Compare>
void mergeSort(QList<T> &items, Compare compare)
{
    const qsizetype n = items.size();
    if (n < 2)
        return;
    QList<T> buffer(n);
    QList<T> *from = &items;
    QList<T> *to = &buffer;
    for (qsizetype width = 1; width < n; width *= 2) {
        for (qsizetype lo = 0; lo < n; lo += 2 * width) {
            const qsizetype mid = std::min(lo + width, n);
            const qsizetype hi = std::min(lo + 2 * width, n);
            qsizetype i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                if (compare((*from)[i], (*from)[j]) > 0)
                    (*to)[k++] = std::move((*from)[j++]);
                else
                    (*to)[k++] = std::move((*from)[i++]);
            }
            while (i < mid)
                (*to)[k++] = std::move((*from)[i++]);
            while (j < hi)
                (*to)[k++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    if (from != &items)
        items = std::move(*from);
}

} // namespace forms_detail
