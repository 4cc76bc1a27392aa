#pragma once

#include "PdfOutlineEntry.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>

// The last step of every file, done with libqpdf on what the painter wrote:
// pages get their exact size in points (the painter rounds to whole points,
// keeping the top edge) and the headings become the outline, each level
// nested under the heading of the level above it before it; headings with
// an empty title are left out.
namespace pdf_finish {

// Throws PdfError when the input cannot be read or the file not written.
void finish(const QByteArray &painted, const QString &path, QSizeF pageSize, const QList<PdfOutlineEntry> &outline);

} // namespace pdf_finish
