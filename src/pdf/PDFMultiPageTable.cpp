/*
 * Turns rows of cells, each already cut into parts, into a grid of elements. setContent makes a
 * PDFTableCell of every plain item, and layoutTable spreads the parts of each cell downwards over
 * as many lines as the row needs. It builds new elements on each call and leaves the stored rows
 * alone.
 */
#include "PDFMultiPageTable.h"

#include "pdf_util.h"

using namespace ombrel;

PDFMultiPageTable::PDFMultiPageTable(const QList<QList<Item>> &rows, PdfThemeData themeData, Qt::Alignment textAlign)
    : themeData(std::move(themeData)), textAlign(textAlign)
{
    // Must run after themeData is set, because plain items are cut with its images at hand.
    setContent(rows);
}

void PDFMultiPageTable::setContent(const QList<QList<Item>> &input)
{
    rows.clear();
    rows.reserve(input.size());
    for (const QList<Item> &row : input) {
        QList<PDFTableCell> cells;
        cells.reserve(row.size());
        for (const Item &item : row) {
            if (const auto *cell = std::get_if<PDFTableCell>(&item))
                cells << *cell;
            else
                cells << PDFTableCell(std::get<Value>(item), false, std::nullopt, &themeData.images);
        }
        rows << cells;
    }
}

PdfElementPtr PDFMultiPageTable::getWidget(const PDFTableCell &cell, const Value &part) const
{
    if (cell.isTitle)
        return pdf_util::getTitle(part.toText(), textAlign, themeData.titleStyle);
    return pdf_util::getTableCell(part, themeData, cell.fontSize);
}

PdfElementPtr PDFMultiPageTable::emptyOf(const PDFTableCell &cell) const
{
    if (cell.isTitle)
        return pdf_util::getTitle(QString(), textAlign, themeData.titleStyle);
    return pdf_util::getTableCell(QString(), themeData, cell.fontSize);
}

QList<QList<PdfElementPtr>> PDFMultiPageTable::layoutTable() const
{
    QList<QList<PdfElementPtr>> result;
    for (const QList<PDFTableCell> &row : rows) {
        const qsizetype n = row.size();
        // Starts with one line, so even a row without cells yields an empty line.
        QList<QList<PdfElementPtr>> out{{}};
        for (qsizetype q = 0; q < n; ++q) {
            const PDFTableCell &cell = row[q];
            if (cell.parts.isEmpty()) {
                out[0] << emptyOf(cell);
                continue;
            }
            out[0] << getWidget(cell, cell.parts.first());
            for (qsizetype j = 1; j < cell.parts.size(); ++j) {
                while (out.size() <= j)
                    out.append(QList<PdfElementPtr>());
                while (out[j].size() < q)
                    out[j] << emptyOf(cell);
                if (out[j].size() == q)
                    out[j] << getWidget(cell, cell.parts[j]);
                else
                    out[j][q] = getWidget(cell, cell.parts[j]);
            }
        }
        // Lines still short lack cells on their right; filling them up gives every line n columns.
        for (QList<PdfElementPtr> &line : out) {
            while (line.size() < n)
                line << pdf_util::getTableCell(QString(), themeData, std::nullopt);
        }
        result += out;
    }
    return result;
}
