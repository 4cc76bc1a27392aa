#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// One loaded font face, found again through the font database by name.
struct PdfFont
{
    QString family;
    QString styleName;

    bool isNull() const { return family.isEmpty(); }
    bool operator==(const PdfFont &o) const { return family == o.family && styleName == o.styleName; }
};

// How a run of text looks: the faces of one font, a size, a colour and the
// weight and slant that pick the face.
struct PdfTextStyle
{
    PdfFont font;
    PdfFont fontBold;
    PdfFont fontItalic;
    PdfFont fontBoldItalic;
    double fontSize = 12;
    QColor color = Qt::black;
    bool bold = false;
    bool italic = false;

    // A style without the face asked for draws with its regular face.
    const PdfFont &face() const
    {
        const PdfFont *chosen = &font;
        if (bold && italic)
            chosen = &fontBoldItalic;
        else if (bold)
            chosen = &fontBold;
        else if (italic)
            chosen = &fontItalic;
        return chosen->isNull() ? font : *chosen;
    }

    QFont qfont() const
    {
        const PdfFont &f = face();
        QFont q;
        if (!f.isNull()) {
            q.setFamilies({f.family});
            q.setStyleName(f.styleName);
        }
        q.setPointSizeF(fontSize);
        q.setHintingPreference(QFont::PreferNoHinting);
        // Latin text is drawn glyph by glyph from the font's own widths, with
        // no kerning or ligatures: shaping every cell twice (measured, then
        // drawn) was a fifth of a large register's export. Scripts that need
        // shaping are still shaped.
        q.setStyleStrategy(QFont::PreferNoShaping);
        return q;
    }
};
