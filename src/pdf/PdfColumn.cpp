/*
 * Stacks items from top to bottom without gaps; the column is as wide as its widest item and as
 * high as all of them together.
 */
#include "PdfColumn.h"

double PdfColumn::computeIntrinsicWidth(PdfContext &ctx)
{
    double widest = 0;
    for (const PdfElementPtr &item : m_items)
        widest = std::max(widest, item->intrinsicWidth(ctx));
    return widest;
}

QSizeF PdfColumn::computeLayout(PdfContext &ctx, double maxWidth)
{
    double widest = 0;
    double height = 0;
    for (const PdfElementPtr &item : m_items) {
        const QSizeF s = item->layout(ctx, maxWidth);
        widest = std::max(widest, s.width());
        height += s.height();
    }
    return {widest, height};
}

void PdfColumn::paint(PdfContext &ctx, const QRectF &area)
{
    // Items line up within the column's own width, not the area's: an item 40 wide, centred in a
    // column of 100, starts 30 from the left edge.
    const double width = size().width();
    double y = area.top();
    for (const PdfElementPtr &item : m_items) {
        const QSizeF s = item->size();
        double x = area.left();
        if (m_cross & Qt::AlignHCenter)
            x += (width - s.width()) / 2;
        else if (m_cross & Qt::AlignRight)
            x += width - s.width();
        item->paint(ctx, QRectF(QPointF(x, y), QSizeF(s.width(), s.height())));
        y += s.height();
    }
}
