/*
 * Computes column widths and row heights in layout and stores them for painting. Both paint and
 * the page flow draw through paintRows, which takes row indexes, so the same stored layout serves
 * a whole table or one page's share of it. Layout must run before painting or asking for a row's
 * height.
 */
#include "PdfTable.h"

#include <cmath>
#include <numeric>

QList<double> PdfTable::intrinsicColumns(PdfContext &ctx)
{
    QList<double> widths;
    for (const auto &row : m_rows) {
        // Rows may differ in length; the longest sets the number of columns.
        if (widths.size() < row.size())
            widths.resize(row.size(), 0.0);
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c]->intrinsicWidth(ctx));
    }
    return widths;
}

double PdfTable::computeIntrinsicWidth(PdfContext &ctx)
{
    const QList<double> widths = intrinsicColumns(ctx);
    return std::accumulate(widths.begin(), widths.end(), 0.0);
}

QSizeF PdfTable::computeLayout(PdfContext &ctx, double maxWidth)
{
    m_columns = intrinsicColumns(ctx);
    const double total = std::accumulate(m_columns.begin(), m_columns.end(), 0.0);
    if (std::isfinite(maxWidth) && !m_columns.isEmpty()) {
        // Columns of 100 and 300 in a width of 200 become 50 and 150; in 800 they grow to 200 and
        // 600. If no cell takes any width, the columns are equal, which also avoids dividing by
        // zero. An unbounded limit keeps the intrinsic widths.
        for (double &w : m_columns)
            w = total > 0 ? w * maxWidth / total : maxWidth / m_columns.size();
    }
    m_heights.clear();
    double height = 0;
    for (const auto &row : m_rows) {
        double tallest = 0;
        // Cells are laid out at the final column width, since wrapping there decides their height.
        for (qsizetype c = 0; c < row.size(); ++c)
            tallest = std::max(tallest, row[c]->layout(ctx, m_columns[c]).height());
        m_heights << tallest;
        height += tallest;
    }
    return {std::accumulate(m_columns.begin(), m_columns.end(), 0.0), height};
}

double PdfTable::paintRows(PdfContext &ctx, const QList<int> &rows, const QPointF &topLeft)
{
    double y = topLeft.y();
    const double width = std::accumulate(m_columns.begin(), m_columns.end(), 0.0);
    for (int r : rows) {
        const double h = m_heights[r];
        if (ctx.painter && m_style.rowColor) {
            // The index is the row's place in the whole table, so alternating colours carry on
            // across pages.
            if (const std::optional<QColor> color = m_style.rowColor(r))
                ctx.painter->fillRect(QRectF(topLeft.x(), y, width, h), *color);
        }
        double x = topLeft.x();
        const auto &cells = m_rows[r];
        for (qsizetype c = 0; c < m_columns.size(); ++c) {
            // A short row leaves its last columns blank, but its background and borders still span
            // the table.
            if (c < cells.size())
                cells[c]->paint(ctx, QRectF(x, y, m_columns[c], h));
            x += m_columns[c];
        }
        y += h;
    }
    // Borders come after all cells so that no row's background covers them. They are centred on
    // the edges and add nothing to the returned height.
    if (ctx.painter && m_style.borderWidth > 0 && !rows.isEmpty() && !m_columns.isEmpty()) {
        QPainter &p = *ctx.painter;
        p.save();
        p.setPen(QPen(m_style.borderColor, m_style.borderWidth, Qt::SolidLine, Qt::FlatCap));
        double lineY = topLeft.y();
        p.drawLine(QPointF(topLeft.x(), lineY), QPointF(topLeft.x() + width, lineY));
        for (int r : rows) {
            lineY += m_heights[r];
            p.drawLine(QPointF(topLeft.x(), lineY), QPointF(topLeft.x() + width, lineY));
        }
        double lineX = topLeft.x();
        p.drawLine(QPointF(lineX, topLeft.y()), QPointF(lineX, y));
        for (double w : m_columns) {
            lineX += w;
            p.drawLine(QPointF(lineX, topLeft.y()), QPointF(lineX, y));
        }
        p.restore();
    }
    return y - topLeft.y();
}

void PdfTable::paint(PdfContext &ctx, const QRectF &area)
{
    // Parentheses matter: this makes rowCount() entries to be numbered, whereas braces would make
    // a single entry.
    QList<int> all(rowCount());
    std::iota(all.begin(), all.end(), 0);
    paintRows(ctx, all, area.topLeft());
}

QList<PdfElementPtr> PdfTable::children() const
{
    QList<PdfElementPtr> all;
    for (const auto &row : m_rows)
        all += row;
    return all;
}
