/*
 * Paints one action picture with a round-ended dark pen on a transparent 48 by 48 pixmap and wraps
 * it in an icon. Coordinates are pixels from the top left, with y growing downwards. It needs a
 * running QGuiApplication, as QPixmap does.
 */
#include "Glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace Glyphs {

QIcon icon(Glyph kind)
{
    QPixmap pixmap(48, 48);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x33, 0x33, 0x33), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case Glyph::pencil: {
        QPainterPath body;
        body.moveTo(10, 38);
        body.lineTo(12, 29);
        body.lineTo(32, 9);
        body.lineTo(39, 16);
        body.lineTo(19, 36);
        body.closeSubpath();
        p.drawPath(body);
        // Runs parallel to the pencil's blunt end from (32, 9) to (39, 16), moved 5 left and 5
        // down.
        p.drawLine(QPointF(27, 14), QPointF(34, 21));
        break;
    }
    case Glyph::cross:
        p.drawLine(QPointF(12, 12), QPointF(36, 36));
        p.drawLine(QPointF(36, 12), QPointF(12, 36));
        break;
    case Glyph::share:
        p.drawLine(QPointF(14, 24), QPointF(34, 13));
        p.drawLine(QPointF(14, 24), QPointF(34, 35));
        // Set after the lines are drawn, so that the filled dots cover the line ends.
        p.setBrush(QColor(0x33, 0x33, 0x33));
        p.drawEllipse(QPointF(14, 24), 5, 5);
        p.drawEllipse(QPointF(34, 13), 5, 5);
        p.drawEllipse(QPointF(34, 35), 5, 5);
        break;
    case Glyph::copy:
        p.drawRoundedRect(QRectF(8, 6, 22, 28), 3, 3);
        // The white fill lets the front sheet hide the back one where they overlap, from (18, 14)
        // to (30, 34).
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(18, 14, 22, 28), 3, 3);
        break;
    case Glyph::download:
        p.drawLine(QPointF(24, 8), QPointF(24, 30));
        // Both strokes end at the shaft's lower end, (24, 30), and so form the arrowhead.
        p.drawLine(QPointF(15, 21), QPointF(24, 30));
        p.drawLine(QPointF(33, 21), QPointF(24, 30));
        p.drawLine(QPointF(10, 39), QPointF(38, 39));
        break;
    case Glyph::document: {
        QPainterPath sheet;
        sheet.moveTo(12, 6);
        sheet.lineTo(28, 6);
        sheet.lineTo(37, 15);
        sheet.lineTo(37, 42);
        sheet.lineTo(12, 42);
        sheet.closeSubpath();
        p.drawPath(sheet);
        p.drawLine(QPointF(18, 24), QPointF(31, 24));
        p.drawLine(QPointF(18, 31), QPointF(31, 31));
        break;
    }
    }
    return QIcon(pixmap);
}

} // namespace Glyphs
