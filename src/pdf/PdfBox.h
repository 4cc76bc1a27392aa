/*
 * Holds an optional child with its width and border settings; the setters return the box so that
 * calls can be chained, and measuring and painting share inset.
 */
#pragma once

#include "PdfElement.h"

#include <QColor>
#include <optional>

// A rectangle around an element: an optional fixed or minimum width (both
// give way to a narrower limit) and a border on chosen sides.
class PdfBox : public PdfElement
{
public:
    struct Border
    {
        // At 0 no border is drawn and no room is reserved, whatever the sides.
        double width = 0;
        QColor color = Qt::black;
        Qt::Edges sides = Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge;
    };

    explicit PdfBox(PdfElementPtr child) : m_child(std::move(child)) {}

    PdfBox &setWidth(double width) { m_width = width; return *this; }
    PdfBox &setMinWidth(double width) { m_minWidth = width; return *this; }
    PdfBox &setBorder(Border border) { m_border = border; return *this; }

    std::optional<double> width() const { return m_width; }
    double minWidth() const { return m_minWidth; }
    const Border &border() const { return m_border; }

    void paint(PdfContext &ctx, const QRectF &area) override;
    QList<PdfElementPtr> children() const override { return m_child ? QList<PdfElementPtr>{m_child} : QList<PdfElementPtr>{}; }

protected:
    double computeIntrinsicWidth(PdfContext &ctx) override;
    QSizeF computeLayout(PdfContext &ctx, double maxWidth) override;

private:
    // Room a border takes on one side. Layout and paint must both use it, or the child would be
    // painted into a different space than it was measured for.
    double inset(Qt::Edge edge) const { return (m_border.sides & edge) ? m_border.width : 0; }

    PdfElementPtr m_child;
    // When empty, the child and m_minWidth decide the width.
    std::optional<double> m_width;
    double m_minWidth = 0;
    Border m_border;
};
