#pragma once

#include "PDFTableCell.h"
#include "PdfElement.h"
#include "PdfThemeData.h"

#include <variant>

// A table whose cells continue over further rows: each input row becomes
// its first row followed by one continuation row per further part of its
// longest cell, with every part in its cell's column.
class PDFMultiPageTable
{
public:
    // A cell as given, or a plain value that becomes a data cell.
    using Item = std::variant<PDFTableCell, ombrel::Value>;

    PDFMultiPageTable(const QList<QList<Item>> &rows, PdfThemeData themeData, Qt::Alignment textAlign);

    void setContent(const QList<QList<Item>> &rows);
    // Rows of elements, every one as long as its input row.
    QList<QList<PdfElementPtr>> layoutTable() const;

    QList<QList<PDFTableCell>> rows;
    PdfThemeData themeData;
    Qt::Alignment textAlign;

private:
    PdfElementPtr getWidget(const PDFTableCell &cell, const ombrel::Value &part) const;
    PdfElementPtr emptyOf(const PDFTableCell &cell) const;
};
