/*
 * Lays HTML out as a rich-text document and prints it through a PDF writer into a byte array in
 * memory.
 */
#include "HtmlToPdf.h"

#include <QBuffer>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace qserver::HtmlToPdf {

namespace {

// Outside HTML could name local files as images or style sheets; refuse them all.
class SealedDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

QByteArray convert(const QString &html, const QString &title)
{
    QByteArray pdf;
    {
        // Leaving this block destroys the document, the writer and then the buffer, so nothing
        // still points at pdf when it is returned.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Quillon reference server"));
        writer.setTitle(title);
        // A4 is 210 by 297 mm, so these margins leave 180 by 267 mm to paint on.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        SealedDocument document;
        document.setHtml(html);
        // The document has no page size of its own, so its pages break by the writer's layout,
        // which must be set before this.
        document.print(&writer);
    }
    return pdf;
}

} // namespace qserver::HtmlToPdf
