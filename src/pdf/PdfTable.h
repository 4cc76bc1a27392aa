#pragma once

#include "PdfElement.h"

#include <QColor>
#include <functional>
#include <optional>

// Rows of cells under one set of columns. Columns share the width in
// proportion to what their widest cell would take; a row is as tall as its
// tallest cell and is never split. The page flow may repeat the first rows
// at the top of every page.
class PdfTable : public PdfElement
{
public:
    struct Style
    {
        double borderWidth = 1;
        QColor borderColor = Qt::black;
        // The background of output row i, counted from 0 over the whole table.
        std::function<std::optional<QColor>(int row)> rowColor;
        int repeatedRows = 0;
    };

    PdfTable(QList<QList<PdfElementPtr>> rows, Style style) : m_rows(std::move(rows)), m_style(std::move(style)) {}

    const QList<QList<PdfElementPtr>> &rows() const { return m_rows; }
    const Style &style() const { return m_style; }
    int rowCount() const { return int(m_rows.size()); }
    int repeatedRows() const { return std::clamp(m_style.repeatedRows, 0, rowCount()); }
    // After layout.
    double rowHeight(int row) const { return m_heights.value(row); }

    // Paints the given rows one under another from `topLeft`, with their
    // borders; the height used.
    double paintRows(PdfContext &ctx, const QList<int> &rows, const QPointF &topLeft);
    void paint(PdfContext &ctx, const QRectF &area) override;
    QList<PdfElementPtr> children() const override;

protected:
    double computeIntrinsicWidth(PdfContext &ctx) override;
    QSizeF computeLayout(PdfContext &ctx, double maxWidth) override;

private:
    QList<double> intrinsicColumns(PdfContext &ctx);

    QList<QList<PdfElementPtr>> m_rows;
    Style m_style;
    QList<double> m_columns;
    QList<double> m_heights;
};
