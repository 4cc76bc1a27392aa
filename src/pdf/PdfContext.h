#pragma once

#include "PdfOutlineEntry.h"
#include "PdfTextStyle.h"

#include <QFontMetricsF>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <map>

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

    QPainter *painter = nullptr;
    int page = 0;
    QList<PdfOutlineEntry> outline;

    // Records a heading at the painter's current position of `local`.
    void addHeading(int level, const QString &title, const QPointF &local);

private:
    struct Measured
    {
        QFont font;
        QFontMetricsF metrics;
    };
    const Measured &measured(const PdfTextStyle &style);

    QPaintDevice *m_device;
    std::map<QString, Measured> m_fonts;
};
