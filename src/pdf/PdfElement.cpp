/*
 * Caches measurements around the virtual compute methods: the intrinsic width once, the layout for
 * the latest width limit only.
 */
#include "PdfElement.h"

double PdfElement::intrinsicWidth(PdfContext &ctx)
{
    if (m_intrinsic < 0)
        m_intrinsic = computeIntrinsicWidth(ctx);
    return m_intrinsic;
}

QSizeF PdfElement::layout(PdfContext &ctx, double maxWidth)
{
    // Limits below zero become 0, so none can match the initial -1 that means not laid out.
    maxWidth = std::max(0.0, maxWidth);
    if (maxWidth != m_laidOutFor) {
        m_size = computeLayout(ctx, maxWidth);
        m_laidOutFor = maxWidth;
    }
    return m_size;
}
