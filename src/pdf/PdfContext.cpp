#include "PdfContext.h"

const PdfContext::Measured &PdfContext::measured(const PdfTextStyle &style)
{
    const PdfFont &face = style.face();
    const QString key = face.family + u'\x1f' + face.styleName + u'\x1f' + QString::number(style.fontSize);
    auto it = m_fonts.find(key);
    if (it == m_fonts.end()) {
        const QFont f = style.qfont();
        it = m_fonts.emplace(key, Measured{f, QFontMetricsF(f, m_device)}).first;
    }
    return it->second;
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
    const QPointF at = painter ? painter->worldTransform().map(local) : local;
    outline.append({level, title, page, at.y(), at.x()});
}
