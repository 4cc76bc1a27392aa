/*
 * Lays items out from left to right, then paints them at the sizes stored by that layout, which
 * must therefore come first.
 */
#include "PdfRow.h"

double PdfRow::computeIntrinsicWidth(PdfContext &ctx)
{
    double sum = 0;
    for (const PdfElementPtr &item : m_items)
        sum += item->intrinsicWidth(ctx);
    return sum;
}

QSizeF PdfRow::computeLayout(PdfContext &ctx, double maxWidth)
{
    double used = 0;
    double height = 0;
    for (const PdfElementPtr &item : m_items) {
        // With a limit of 100 and a first item 70 wide, the second gets 30.
        const QSizeF s = item->layout(ctx, maxWidth - used);
        used += s.width();
        height = std::max(height, s.height());
    }
    return {used, height};
}

void PdfRow::paint(PdfContext &ctx, const QRectF &area)
{
    const double height = size().height();
    double x = area.left();
    for (const PdfElementPtr &item : m_items) {
        const QSizeF s = item->size();
        // In a row 40 high, an item 10 high starts 15 down.
        item->paint(ctx, QRectF(QPointF(x, area.top() + (height - s.height()) / 2), s));
        x += s.width();
    }
}
