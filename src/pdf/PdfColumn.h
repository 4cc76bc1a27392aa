#pragma once

#include "PdfElement.h"

// Elements one under another, each placed across the column's width by the
// column's alignment (left or centred).
class PdfColumn : public PdfElement
{
public:
    explicit PdfColumn(QList<PdfElementPtr> items, Qt::Alignment cross = Qt::AlignLeft)
        : m_items(std::move(items)), m_cross(cross)
    {
    }

    Qt::Alignment crossAlignment() const { return m_cross; }
    void paint(PdfContext &ctx, const QRectF &area) override;
    QList<PdfElementPtr> children() const override { return m_items; }

protected:
    double computeIntrinsicWidth(PdfContext &ctx) override;
    QSizeF computeLayout(PdfContext &ctx, double maxWidth) override;

private:
    QList<PdfElementPtr> m_items;
    Qt::Alignment m_cross;
};
