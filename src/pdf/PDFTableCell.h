#pragma once

#include "Value.h"

#include <QHash>
#include <QImage>
#include <optional>

class PDFMultiPageTable;
class RegisterTablePDF;

// One table cell before layout: its value cut into parts of bounded size, so
// that the cell can continue over further rows instead of growing one row
// past a page.
class PDFTableCell
{
public:
    // `images` are the preloaded pictures: their URLs are never cut.
    explicit PDFTableCell(const ombrel::Value &value = {}, bool isTitle = false,
                          std::optional<double> fontSize = std::nullopt,
                          const QHash<QString, QImage> *images = nullptr);

    ombrel::ValueList parts;
    bool isTitle = false;
    std::optional<double> fontSize;

private:
    friend class PDFMultiPageTable;
    friend class RegisterTablePDF;

    void updateSource(const ombrel::Value &value, const QHash<QString, QImage> *images = nullptr);
    static ombrel::ValueList breakOver(const ombrel::Value &value, bool isTitle, const QHash<QString, QImage> *images);
    static ombrel::ValueList getCellsFrom(const ombrel::ValueList &list, int size);
};
