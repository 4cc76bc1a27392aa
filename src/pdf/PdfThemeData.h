#pragma once

#include "PdfTextStyle.h"

#include <QHash>
#include <QImage>
#include <QString>

// The fonts and images one PDF document is built with.
struct PdfThemeData
{
    PdfTextStyle mainStyle;
    PdfTextStyle titleStyle;
    // Loaded before layout, by URL or asset path.
    QHash<QString, QImage> images;
};
