#pragma once

#include "PdfElement.h"

// Places an element inside all the room it is given: the whole width it may
// take, and the whole height of the area it is painted into.
class PdfAlign : public PdfElement
{
public:
    PdfAlign(Qt::Alignment alignment, PdfElementPtr child) : m_alignment(alignment), m_child(std::move(child)) {}

    Qt::Alignment alignment() const { return m_alignment; }
    void paint(PdfContext &ctx, const QRectF &area) override;
    QList<PdfElementPtr> children() const override { return {m_child}; }

protected:
    double computeIntrinsicWidth(PdfContext &ctx) override { return m_child->intrinsicWidth(ctx); }
    QSizeF computeLayout(PdfContext &ctx, double maxWidth) override;

private:
    Qt::Alignment m_alignment;
    PdfElementPtr m_child;
};
