#pragma once

#include "PdfElement.h"

// Elements side by side from the left, vertically centred; each takes what
// it needs of the width the earlier ones left.
class PdfRow : public PdfElement
{
public:
    explicit PdfRow(QList<PdfElementPtr> items) : m_items(std::move(items)) {}

    void paint(PdfContext &ctx, const QRectF &area) override;
    QList<PdfElementPtr> children() const override { return m_items; }

protected:
    double computeIntrinsicWidth(PdfContext &ctx) override;
    QSizeF computeLayout(PdfContext &ctx, double maxWidth) override;

private:
    QList<PdfElementPtr> m_items;
};
