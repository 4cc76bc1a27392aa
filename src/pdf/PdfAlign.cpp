/*
 * Claims the full width on offer, or the child's own width when the limit is infinite, and paints
 * the child at its own size, shifted within the area; without a matching flag it stays at the left
 * or top.
 */
#include "PdfAlign.h"

#include <cmath>

QSizeF PdfAlign::computeLayout(PdfContext &ctx, double maxWidth)
{
    const QSizeF inner = m_child->layout(ctx, maxWidth);
    return {std::isfinite(maxWidth) ? maxWidth : inner.width(), inner.height()};
}

void PdfAlign::paint(PdfContext &ctx, const QRectF &area)
{
    const QSizeF inner = m_child->size();
    double x = area.left();
    double y = area.top();
    if (m_alignment & Qt::AlignHCenter)
        x += (area.width() - inner.width()) / 2;
    else if (m_alignment & Qt::AlignRight)
        x += area.width() - inner.width();
    if (m_alignment & Qt::AlignVCenter)
        y += (area.height() - inner.height()) / 2;
    else if (m_alignment & Qt::AlignBottom)
        y += area.height() - inner.height();
    m_child->paint(ctx, QRectF(QPointF(x, y), inner));
}
