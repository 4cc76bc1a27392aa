/*
 * Splits text at line breaks, wraps each paragraph to the width limit and paints the resulting
 * lines. Paragraph widths are kept across layouts, while lines and their widths are rebuilt for
 * each new limit and stay index by index in step. Painting uses only those stored lines, so it
 * draws nothing before a layout.
 */
#include "PdfText.h"

#include <cmath>

// Shaping text is the costliest step of a large register: each paragraph is
// measured once, for both the intrinsic width and the layout.
void PdfText::measureParagraphs(PdfContext &ctx)
{
    // Splitting yields at least one part even for empty text, so an empty list can only mean not
    // yet measured.
    if (!m_paragraphs.isEmpty())
        return;
    for (const QString &paragraph : m_text.split(u'\n'))
        m_paragraphs.append({paragraph, ctx.advance(m_style, paragraph)});
}

double PdfText::computeIntrinsicWidth(PdfContext &ctx)
{
    measureParagraphs(ctx);
    double widest = 0;
    for (const auto &[paragraph, width] : m_paragraphs)
        widest = std::max(widest, width);
    // Rounds up to a hundredth, 10.001 to 10.01, so that a column given exactly this width does
    // not wrap the text through a tiny shortfall.
    return std::ceil(widest * 100) / 100;
}

QSizeF PdfText::computeLayout(PdfContext &ctx, double maxWidth)
{
    measureParagraphs(ctx);
    const QFontMetricsF &fm = ctx.metrics(m_style);
    m_lines.clear();
    m_widths.clear();
    for (const auto &[paragraph, width] : m_paragraphs)
        wrap(ctx, paragraph, width, maxWidth);
    double widest = 0;
    for (double w : m_widths)
        widest = std::max(widest, w);
    // Text that is not left-aligned claims the full limit, as paint needs the spare width to shift
    // lines in. An unbounded limit has no such width, so the widest line counts.
    const bool fill = !(m_align & Qt::AlignLeft) && std::isfinite(maxWidth);
    const double width = fill ? maxWidth : std::min(maxWidth, widest);
    return {width, m_lines.size() * fm.lineSpacing()};
}

void PdfText::wrap(PdfContext &ctx, const QString &paragraph, double whole, double maxWidth)
{
    const auto advance = [this, &ctx](const QString &text) { return ctx.advance(m_style, text); };
    const auto push = [this, &advance](const QString &line, double width) {
        m_lines << line;
        // A negative width asks for the line to be measured here.
        m_widths << (width < 0 ? advance(line) : width);
    };
    // Covers empty paragraphs too, which keeps blank lines in the text.
    if (whole <= maxWidth) {
        push(paragraph, whole);
        return;
    }
    const double space = ctx.metrics(m_style).horizontalAdvance(u' ');
    const QStringList words = paragraph.split(u' ');
    QString line;
    double lineWidth = 0;
    bool open = false; // a paragraph's leading spaces stay with its first line
    for (QString word : words) {
        double wordWidth = advance(word);
        if (open) {
            // With a limit of 100, a space of 5 and words of 40, 50 and 30, the first two make 95.
            // The third would make 130, so the line is stored and 30 starts the next.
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
            // Starting at one character guarantees progress even when a single one is too wide;
            // the outer loop stops at the last character for the same reason.
            qsizetype fit = 1;
            while (fit < word.size() && advance(word.left(fit + 1)) <= maxWidth)
                ++fit;
            push(word.left(fit), -1);
            word = word.mid(fit);
            wordWidth = advance(word);
        }
        line = word;
        lineWidth = wordWidth;
        open = true;
    }
    // An empty remainder, left by trailing spaces that did not fit, adds no line unless the text
    // would otherwise have none.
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
    // drawText positions text by its baseline, hence the ascent below the top edge.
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
