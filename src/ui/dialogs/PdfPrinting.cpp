/*
 * Takes a PDF held in memory through a check, a print dialog and then one of two outputs. print()
 * loads the document first, both to reject what is not a PDF and to give the dialog its page
 * count. printPdf() then writes the bytes unchanged when the target is a PDF file, or hands over
 * to paintPdf(), which draws each page as an image. Both print() and paintPdf() load through
 * loadPdf(), each with a temporary file of its own.
 */
#include "PdfPrinting.h"

#include "UIUtil.h"
#include "app_paths.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryFile>

namespace {

std::function<void(const QByteArray &)> &printHook()
{
    static std::function<void(const QByteArray &)> hook;
    return hook;
}

// QtPdf reads a file synchronously; a device would be read in the background.
bool loadPdf(const QByteArray &pdf, QTemporaryFile &file, QPdfDocument &document)
{
    const QString cache = app_paths::cacheFolder();
    if (cache.isEmpty())
        return false;
    file.setFileTemplate(cache + QStringLiteral("/print-XXXXXX.pdf"));
    // Flushed because the document opens the file by name and would miss bytes still in the
    // buffer.
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        return false;
    return document.load(file.fileName()) == QPdfDocument::Error::None && document.pageCount() > 0;
}

} // namespace

QCoro::Task<PdfPrinting::Outcome> PdfPrinting::print(QByteArray pdf, QString docName, QWidget *context)
{
    // With a hook set, neither the check nor the dialog runs; the hook gets the raw bytes and the
    // result is "printed".
    if (printHook()) {
        printHook()(pdf);
        co_return Outcome::printed;
    }
    QTemporaryFile file;
    // Declared after the file so that it is destroyed first, before the temporary file is removed.
    // paintPdf() keeps the same order.
    QPdfDocument document;
    if (!loadPdf(pdf, file, document))
        co_return Outcome::notPdf;

    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setDocName(docName);
    auto *dialog = new QPrintDialog(printer, context->window());
    dialog->setObjectName(QStringLiteral("printDialog"));
    // The printer outlives the dialog, which refers to it until it is gone.
    QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });
    dialog->setMinMax(1, document.pageCount());
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                       | QAbstractPrintDialog::PrintShowPageSize);
    const int result = co_await UIUtil::openDialog(context, dialog);
    if (result != QDialog::Accepted)
        co_return Outcome::dismissed;
    co_return printPdf(pdf, printer) ? Outcome::printed : Outcome::failed;
}

bool PdfPrinting::printPdf(const QByteArray &pdf, QPrinter *printer)
{
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        // Saving keeps the service's document as it is, text and all.
        QSaveFile out(printer->outputFileName());
        // Unbuffered, so that a short write shows (buffered, commit() hides it).
        return out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && out.write(pdf) == pdf.size() && out.commit();
    }
    return paintPdf(pdf, printer);
}

bool PdfPrinting::paintPdf(const QByteArray &pdf, QPrinter *printer)
{
    QTemporaryFile file;
    QPdfDocument document;
    if (!loadPdf(pdf, file, document))
        return false;
    int first = 0;
    int last = document.pageCount() - 1;
    // The printer counts pages from 1, the document from 0. Pages 3 to 5 of 10 become 2 to 4; an
    // end of 20 is cut to 9, and an end before the start prints the start page alone.
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        first = qBound(0, printer->fromPage() - 1, last);
        last = qBound(first, printer->toPage() - 1, last);
    }
    // The document brings its own margins.
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    // Read after setFullPage(), so it spans the whole sheet and not just the printable area.
    const QRectF paper = painter.viewport();
    // Enough for print, without pictures of hundreds of megabytes.
    const qreal dpi = qMin<qreal>(printer->resolution(), 300);
    for (int i = first; i <= last; ++i) {
        // begin() already provides the first sheet, so a new one is asked for from the second page
        // on.
        if (i > first && !printer->newPage())
            return false;
        // A page without a size is skipped, which also keeps the scale below from dividing by
        // zero.
        const QSizeF points = document.pagePointSize(i);
        if (points.isEmpty())
            continue;
        // A point is 1/72 inch: a page of 595 by 842 points at 300 dpi becomes 2479 by 3508
        // pixels.
        const QImage image = document.render(i, (points * dpi / 72).toSize());
        if (image.isNull())
            return false;
        // The smaller ratio fits the whole page without distortion. For 595 by 842 points on paper
        // of 4760 by 7016 the ratios are 8 and about 8.33; 8 is used, and centring splits the 280
        // units left over in height.
        const qreal scale = qMin(paper.width() / points.width(), paper.height() / points.height());
        QRectF target(QPointF(0, 0), points * scale);
        target.moveCenter(paper.center());
        painter.drawImage(target, image);
    }
    // Ending can fail too, so its result decides whether the print counts as done.
    return painter.end();
}

void PdfPrinting::setPrintHookForTesting(std::function<void(const QByteArray &)> hook)
{
    printHook() = std::move(hook);
}
