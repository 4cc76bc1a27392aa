#pragma once

#include "PdfElement.h"
#include "PdfTextStyle.h"

#include <QStringList>

// Text in one style, wrapped at spaces to the width it is given (a word wider
// than that is cut between characters). Spaces inside a line are kept.
class PdfText : public PdfElement
{
public:
    PdfText(QString text, PdfTextStyle style, Qt::Alignment align = Qt::AlignLeft)
        : m_text(std::move(text)), m_style(std::move(style)), m_align(align)
    {
    }

    const QString &text() const { return m_text; }
    const PdfTextStyle &style() const { return m_style; }
    Qt::Alignment align() const { return m_align; }
    // The lines of the last layout.
    const QStringList &lines() const { return m_lines; }

    void paint(PdfContext &ctx, const QRectF &area) override;

protected:
    double computeIntrinsicWidth(PdfContext &ctx) override;
    QSizeF computeLayout(PdfContext &ctx, double maxWidth) override;

private:
    void measureParagraphs(PdfContext &ctx);
    void wrap(PdfContext &ctx, const QString &paragraph, double whole, double maxWidth);

    QString m_text;
    PdfTextStyle m_style;
    Qt::Alignment m_align;
    QStringList m_lines;
    QList<double> m_widths;
    QList<std::pair<QString, double>> m_paragraphs;
};
