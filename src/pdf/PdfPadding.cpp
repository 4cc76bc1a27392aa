/*
 * Takes the margins off the limit and the area given to the child, and adds them to the child's
 * measures.
 */
#include "PdfPadding.h"

double PdfPadding::computeIntrinsicWidth(PdfContext &ctx)
{
    return m_child->intrinsicWidth(ctx) + m_margins.left() + m_margins.right();
}

QSizeF PdfPadding::computeLayout(PdfContext &ctx, double maxWidth)
{
    // Margins wider than the limit make this negative; the child's layout treats that as 0.
    const QSizeF inner = m_child->layout(ctx, maxWidth - m_margins.left() - m_margins.right());
    return {inner.width() + m_margins.left() + m_margins.right(),
            inner.height() + m_margins.top() + m_margins.bottom()};
}

void PdfPadding::paint(PdfContext &ctx, const QRectF &area)
{
    m_child->paint(ctx, area.marginsRemoved(m_margins));
}
