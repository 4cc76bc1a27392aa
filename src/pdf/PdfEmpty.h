#pragma once

#include "PdfElement.h"

// Takes no room and draws nothing.
class PdfEmpty : public PdfElement
{
public:
    void paint(PdfContext &, const QRectF &) override {}

protected:
    double computeIntrinsicWidth(PdfContext &) override { return 0; }
    QSizeF computeLayout(PdfContext &, double) override { return {0, 0}; }
};
