#pragma once

#include <QSizeF>

// A page size in points (given upright), its orientation and even margins.
struct PdfPageFormat
{
    static constexpr double cm = 72.0 / 2.54;

    double width = 595.28;  // A4
    double height = 841.89;
    double margin = 2 * cm;
    bool landscape = false;

    QSizeF size() const { return landscape ? QSizeF(height, width) : QSizeF(width, height); }
};
