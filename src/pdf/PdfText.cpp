#include "PdfText.h"

#include <cmath>

double PdfText::computeIntrinsicWidth(PdfContext &ctx)
{
    const QFontMetricsF &fm = ctx.metrics(m_style);
    double widest = 0;
    for (const QString &paragraph : m_text.split(u'\n'))
        widest = std::max(widest, fm.horizontalAdvance(paragraph));
    return std::ceil(widest * 100) / 100;
}

QSizeF PdfText::computeLayout(PdfContext &ctx, double maxWidth)
{
    const QFontMetricsF &fm = ctx.metrics(m_style);
    m_lines.clear();
    m_widths.clear();
    for (const QString &paragraph : m_text.split(u'\n'))
        wrap(fm, paragraph, maxWidth);
    double widest = 0;
    for (double w : m_widths)
        widest = std::max(widest, w);
    const bool fill = !(m_align & Qt::AlignLeft) && std::isfinite(maxWidth);
    const double width = fill ? maxWidth : std::min(maxWidth, widest);
    return {width, m_lines.size() * fm.lineSpacing()};
}

void PdfText::wrap(const QFontMetricsF &fm, const QString &paragraph, double maxWidth)
{
    const auto push = [this, &fm](const QString &line, double width) {
        m_lines << line;
        m_widths << (width < 0 ? fm.horizontalAdvance(line) : width);
    };
    const double whole = fm.horizontalAdvance(paragraph);
    if (whole <= maxWidth) {
        push(paragraph, whole);
        return;
    }
    const double space = fm.horizontalAdvance(u' ');
    const QStringList words = paragraph.split(u' ');
    QString line;
    double lineWidth = 0;
    bool open = false; // a paragraph's leading spaces stay with its first line
    for (QString word : words) {
        double wordWidth = fm.horizontalAdvance(word);
        if (open) {
            if (lineWidth + space + wordWidth <= maxWidth) {
                line += u' ' + word;
                lineWidth += space + wordWidth;
                continue;
            }
            if (!line.isEmpty())
                push(line, lineWidth);
        }
        // A word wider than the line is cut where it no longer fits.
        while (wordWidth > maxWidth && word.size() > 1) {
            qsizetype fit = 1;
            while (fit < word.size() && fm.horizontalAdvance(word.left(fit + 1)) <= maxWidth)
                ++fit;
            push(word.left(fit), -1);
            word = word.mid(fit);
            wordWidth = fm.horizontalAdvance(word);
        }
        line = word;
        lineWidth = wordWidth;
        open = true;
    }
    if (!line.isEmpty() || m_lines.isEmpty())
        push(line, lineWidth);
}

void PdfText::paint(PdfContext &ctx, const QRectF &area)
{
    if (!ctx.painter || m_lines.isEmpty())
        return;
    const QFontMetricsF &fm = ctx.metrics(m_style);
    QPainter &p = *ctx.painter;
    p.setFont(ctx.font(m_style));
    p.setPen(m_style.color);
    const double boxWidth = size().width();
    double y = area.top() + fm.ascent();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        double x = area.left();
        if (m_align & Qt::AlignHCenter)
            x += (boxWidth - m_widths[i]) / 2;
        else if (m_align & Qt::AlignRight)
            x += boxWidth - m_widths[i];
        if (!m_lines[i].isEmpty())
            p.drawText(QPointF(x, y), m_lines[i]);
        y += fm.lineSpacing();
    }
}
