/*
 * Sizes a picture by its box width and paints it centred vertically, clipping when the box is
 * lower than the scaled picture. A picture without width has aspect 0.
 */
#include "PdfImage.h"

double PdfImage::aspect() const
{
    return m_image.width() > 0 ? double(m_image.height()) / m_image.width() : 0;
}

QSizeF PdfImage::computeLayout(PdfContext &, double maxWidth)
{
    const double width = std::min(m_width, maxWidth);
    return {width, m_height ? *m_height : width * aspect()};
}

void PdfImage::paint(PdfContext &ctx, const QRectF &area)
{
    if (!ctx.painter || m_image.isNull())
        return;
    const QRectF box(area.topLeft(), size());
    const double drawnHeight = box.width() * aspect();
    // A square picture in a box 100 wide and 50 high is drawn 100 high from 25 above the box; the
    // clip cuts 25 at both ends.
    const QRectF target(box.left(), box.top() + (box.height() - drawnHeight) / 2, box.width(), drawnHeight);
    QPainter &p = *ctx.painter;
    p.save();
    if (drawnHeight > box.height())
        p.setClipRect(box, Qt::IntersectClip);
    p.drawImage(target, m_image);
    p.restore();
}
