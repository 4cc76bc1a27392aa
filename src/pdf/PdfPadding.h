/*
 * Wraps one child in fixed margins: measuring, layout and painting are all passed on to the child,
 * adjusted by those margins.
 */
#pragma once

#include "PdfElement.h"

#include <QMarginsF>

// Space around an element.
class PdfPadding : public PdfElement
{
public:
    PdfPadding(QMarginsF margins, PdfElementPtr child) : m_margins(margins), m_child(std::move(child)) {}
    // Gives all four sides the same margin, so 10 adds 20 to both width and height.
    PdfPadding(double all, PdfElementPtr child) : PdfPadding(QMarginsF(all, all, all, all), std::move(child)) {}

    const QMarginsF &margins() const { return m_margins; }
    void paint(PdfContext &ctx, const QRectF &area) override;
    QList<PdfElementPtr> children() const override { return {m_child}; }

protected:
    double computeIntrinsicWidth(PdfContext &ctx) override;
    QSizeF computeLayout(PdfContext &ctx, double maxWidth) override;

private:
    QMarginsF m_margins;
    PdfElementPtr m_child;
};
