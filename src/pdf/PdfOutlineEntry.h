#pragma once

#include <QString>

// One heading as it landed on a page: what the document outline lists.
struct PdfOutlineEntry
{
    int level = 1;
    QString title;
    int page = 0;     // from 0
    double top = 0;   // points from the top of the page
    double left = 0;  // points from the left of the page
};
