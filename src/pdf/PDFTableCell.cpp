/*
 * Cuts a value into the parts that a cell shows one below the other. breakOver works from the
 * inside out: it breaks nested elements first, collects their pieces and has getCellsFrom group
 * them into lists of limited length.
 */
#include "PDFTableCell.h"

#include "log_manager.h"
#include "pdf_util.h"

using namespace ombrel;

PDFTableCell::PDFTableCell(const Value &value, bool isTitle, std::optional<double> fontSize,
                           const QHash<QString, QImage> *images)
    : isTitle(isTitle), fontSize(fontSize)
{
    updateSource(value, images);
}

void PDFTableCell::updateSource(const Value &value, const QHash<QString, QImage> *images)
{
    parts.clear();
    // A null value leaves the cell without parts, which the table lays out as an empty cell.
    if (!value.isNull())
        parts = breakOver(value, isTitle, images);
}

ValueList PDFTableCell::breakOver(const Value &input, bool isTitle, const QHash<QString, QImage> *images)
{
    Value value = input;
    if (value.isString() && !isTitle && !(images && images->contains(value.toStringValue())))
        value = pdf_util::limitStringLength(value, 32);

    if (value.isList() && !value.toList().isEmpty()) {
        const ValueList &items = value.toList();
        // Lists that start with a map get one piece per part, others six: 14 integers become parts
        // of 6, 6 and 2.
        const int slice = items.first().isMap() ? 1 : 6;
        ValueList collected;
        for (const Value &item : items)
            collected += breakOver(item, isTitle, images);
        return getCellsFrom(collected, slice);
    }
    if (value.isMap() && !value.toMap().isEmpty()) {
        ValueList collected;
        for (const auto &[key, item] : value.toMap()) {
            // Each piece repeats its key, so a value cut into three gives three one-entry maps.
            for (const Value &part : breakOver(item, isTitle, images))
                collected << Value(ValueMap{{key, part}});
        }
        return getCellsFrom(collected, 32);
    }
    return {value};
}

ValueList PDFTableCell::getCellsFrom(const ValueList &list, int size)
{
    log_manager::logInfo(QStringLiteral("cell content too long:%1").arg(list.size()));
    log_manager::logInfo(QStringLiteral("breaking down"));
    ValueList slices;
    qsizetype start = 0;
    // Yields at least one slice, and no empty one after an exact fit: 12 items by 6 give two.
    do {
        slices << Value(list.mid(start, size));
        start += size;
    } while (start < list.size());
    return slices;
}
