#pragma once

#include "PdfOutlineEntry.h"
#include "PdfTextStyle.h"

#include <QFontMetricsF>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QHash>
#include <deque>

// What elements need while they are measured and painted: font metrics of
// the target device (1 unit = 1 point), the painter, the page being painted
// and the headings met so far.
class PdfContext
{
public:
    explicit PdfContext(QPaintDevice *device) : m_device(device) {}

    // Built once per face and size; measuring dominates large registers.
    const QFont &font(const PdfTextStyle &style);
    const QFontMetricsF &metrics(const PdfTextStyle &style);
    // The width of `text` in the style's face and size. Short texts (words,
    // labels) recur across a register and are shaped once per document.
    double advance(const PdfTextStyle &style, const QString &text);

    QPainter *painter = nullptr;
    int page = 0;
    QList<PdfOutlineEntry> outline;

    // Records a heading at the painter's current position of `local`.
    void addHeading(int level, const QString &title, const QPointF &local);

private:
    struct Measured
    {
        QString family;
        QString styleName;
        double size;
        QFont font;
        QFontMetricsF metrics;
        QHash<QString, double> advances;
    };
    Measured &measured(const PdfTextStyle &style);

    QPaintDevice *m_device;
    // A document uses a handful of faces and sizes: a short list beats a key
    // built for every lookup. Deque: entries stay put as it grows.
    std::deque<Measured> m_fonts;
};
