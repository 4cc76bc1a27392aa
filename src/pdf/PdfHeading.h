#pragma once

#include "PdfElement.h"

// An element that is also an entry of the document outline, at a level
// (1 at the top) and under a title of its own.
class PdfHeading : public PdfElement
{
public:
    PdfHeading(int level, QString title, PdfElementPtr child)
        : m_level(level), m_title(std::move(title)), m_child(std::move(child))
    {
    }

    int level() const { return m_level; }
    const QString &title() const { return m_title; }
    void paint(PdfContext &ctx, const QRectF &area) override
    {
        ctx.addHeading(m_level, m_title, area.topLeft());
        m_child->paint(ctx, area);
    }
    QList<PdfElementPtr> children() const override { return {m_child}; }

protected:
    double computeIntrinsicWidth(PdfContext &ctx) override { return m_child->intrinsicWidth(ctx); }
    QSizeF computeLayout(PdfContext &ctx, double maxWidth) override { return m_child->layout(ctx, maxWidth); }

private:
    int m_level;
    QString m_title;
    PdfElementPtr m_child;
};
