#pragma once

#include "PdfContext.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <limits>
#include <memory>

class PdfElement;
using PdfElementPtr = std::shared_ptr<PdfElement>;

// One piece of page layout. It is measured for a width limit, then painted
// into a rectangle at least as large as that measure (a table cell hands its
// whole cell, which alignment uses). An element sits in one place only.
class PdfElement
{
public:
    static constexpr double unbounded = std::numeric_limits<double>::infinity();

    virtual ~PdfElement() = default;

    // The width taken when nothing limits it.
    double intrinsicWidth(PdfContext &ctx);
    // Lays out within `maxWidth` (may be unbounded); the size taken.
    QSizeF layout(PdfContext &ctx, double maxWidth);
    QSizeF size() const { return m_size; }
    virtual void paint(PdfContext &ctx, const QRectF &area) = 0;

    // The elements inside, for readers of a finished layout.
    virtual QList<PdfElementPtr> children() const { return {}; }

protected:
    virtual double computeIntrinsicWidth(PdfContext &ctx) = 0;
    virtual QSizeF computeLayout(PdfContext &ctx, double maxWidth) = 0;

private:
    QSizeF m_size;
    double m_laidOutFor = -1;
    double m_intrinsic = -1;
};
