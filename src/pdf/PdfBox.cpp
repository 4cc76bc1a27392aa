/*
 * Sizes a box as its child plus the border thickness on the chosen sides, and paints the child
 * first and the border lines after it.
 */
#include "PdfBox.h"

double PdfBox::computeIntrinsicWidth(PdfContext &ctx)
{
    // A fixed width already includes the borders and overrides the minimum.
    if (m_width)
        return *m_width;
    const double inner = m_child ? m_child->intrinsicWidth(ctx) : 0;
    return std::max(m_minWidth, inner + inset(Qt::LeftEdge) + inset(Qt::RightEdge));
}

QSizeF PdfBox::computeLayout(PdfContext &ctx, double maxWidth)
{
    const double horizontal = inset(Qt::LeftEdge) + inset(Qt::RightEdge);
    const double vertical = inset(Qt::TopEdge) + inset(Qt::BottomEdge);
    const double limit = m_width ? std::min(*m_width, maxWidth) : maxWidth;
    const QSizeF inner = m_child ? m_child->layout(ctx, limit - horizontal) : QSizeF();
    // With a minimum of 50, borders of 1 and a child 20 wide, a limit of 100 gives max(22, 50) =
    // 50, and a limit of 40 gives 40.
    double width = m_width ? limit : std::max(inner.width() + horizontal, std::min(m_minWidth, maxWidth));
    return {width, inner.height() + vertical};
}

// A box stretches down to the height it is painted into (a table cell).
void PdfBox::paint(PdfContext &ctx, const QRectF &area)
{
    const QRectF box(area.topLeft(), QSizeF(size().width(), std::max(size().height(), area.height())));
    if (m_child) {
        const QRectF inner = box.adjusted(inset(Qt::LeftEdge), inset(Qt::TopEdge), -inset(Qt::RightEdge),
                                          -inset(Qt::BottomEdge));
        m_child->paint(ctx, inner);
    }
    if (!ctx.painter || m_border.width <= 0 || !m_border.sides)
        return;
    QPainter &p = *ctx.painter;
    p.save();
    QPen pen(m_border.color, m_border.width);
    // Square caps run half a pen width past each end, which fills the corners.
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    // A pen covers half its width on either side of its line. A border 2 wide on a box from 0 to
    // 100 is drawn at 1 and 99, so it stays within the strip that inset reserves.
    const double h = m_border.width / 2;
    const QRectF edge = box.adjusted(h, h, -h, -h);
    if (m_border.sides & Qt::TopEdge)
        p.drawLine(edge.topLeft(), edge.topRight());
    if (m_border.sides & Qt::BottomEdge)
        p.drawLine(edge.bottomLeft(), edge.bottomRight());
    if (m_border.sides & Qt::LeftEdge)
        p.drawLine(edge.topLeft(), edge.bottomLeft());
    if (m_border.sides & Qt::RightEdge)
        p.drawLine(edge.topRight(), edge.bottomRight());
    p.restore();
}
