#pragma once

#include "PdfElement.h"

#include <QImage>
#include <optional>

// A picture in a box of a given width and, optionally, height (without one
// the box takes the picture's proportions). The picture is scaled to the
// box's width and centred; what overflows a fixed height is cut off.
class PdfImage : public PdfElement
{
public:
    PdfImage(QImage image, double width, std::optional<double> height = std::nullopt)
        : m_image(std::move(image)), m_width(width), m_height(height)
    {
    }

    const QImage &image() const { return m_image; }
    void paint(PdfContext &ctx, const QRectF &area) override;

protected:
    double computeIntrinsicWidth(PdfContext &) override { return m_width; }
    QSizeF computeLayout(PdfContext &ctx, double maxWidth) override;

private:
    double aspect() const;

    QImage m_image;
    double m_width;
    std::optional<double> m_height;
};
