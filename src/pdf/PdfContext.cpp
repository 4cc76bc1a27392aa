/*
 * Font objects, metrics and short-text widths come from one table, filled on demand: font, metrics
 * and advance all go through measured, which finds the entry for a style or builds it. addHeading
 * is separate and appends to the outline that the document reads after painting.
 */
#include "PdfContext.h"

// The font depends on the face and the size only (see PdfTextStyle::qfont).
PdfContext::Measured &PdfContext::measured(const PdfTextStyle &style)
{
    const PdfFont &face = style.face();
    for (Measured &m : m_fonts) {
        if (m.size == style.fontSize && m.family == face.family && m.styleName == face.styleName)
            return m;
    }
    const QFont f = style.qfont();
    return m_fonts.emplace_back(Measured{face.family, face.styleName, style.fontSize, f, QFontMetricsF(f, m_device), {}});
}

double PdfContext::advance(const PdfTextStyle &style, const QString &text)
{
    Measured &m = measured(style);
    // Longer texts seldom recur; keeping them would only grow the table.
    if (text.size() > 32)
        return m.metrics.horizontalAdvance(text);
    // The text alone is enough as key, since each entry holds one face and size.
    auto it = m.advances.constFind(text);
    if (it == m.advances.cend())
        it = m.advances.insert(text, m.metrics.horizontalAdvance(text));
    return *it;
}

const QFont &PdfContext::font(const PdfTextStyle &style)
{
    return measured(style).font;
}

const QFontMetricsF &PdfContext::metrics(const PdfTextStyle &style)
{
    return measured(style).metrics;
}

void PdfContext::addHeading(int level, const QString &title, const QPointF &local)
{
    // The transform includes any translation and scaling in force, so a heading at local (0, 0)
    // inside shrunk content is still recorded at its place on the page.
    const QPointF at = painter ? painter->worldTransform().map(local) : local;
    outline.append({level, title, page, at.y(), at.x()});
}
