/*
 * Paints a list of elements onto pages in memory, then hands the bytes and the collected headings
 * to pdf_finish, which gets the target path. Flow keeps a cursor between the header's bottom and
 * the footer's top; each element is laid out first, then painted at the cursor or on a new page.
 * Tables are gathered row by row into segments that are painted when the page is full. Page number
 * and outline live in the shared PdfContext, so they are read after the last element is placed.
 */
#include "PdfDocument.h"

#include "PdfError.h"
#include "PdfTable.h"
#include "log_manager.h"
#include "pdf_finish.h"

#include <QBuffer>
#include <QPdfWriter>

namespace {

// One pass over the pages: where the next element goes, and the page break.
class Flow
{
public:
    Flow(QPdfWriter &writer, PdfContext &ctx, const PdfPageFormat &format, const PdfDocument::PageDecoration &header,
         const PdfDocument::PageDecoration &footer)
        : m_writer(writer), m_ctx(ctx), m_format(format), m_header(header), m_footer(footer)
    {
        const QSizeF page = format.size();
        m_content = QRectF(format.margin, format.margin, page.width() - 2 * format.margin,
                           page.height() - 2 * format.margin);
        // Comes last because it needs m_content, and because header and footer must be measured
        // before the first element asks for room.
        startPage();
    }

    double width() const { return m_content.width(); }
    double left() const { return m_content.left(); }
    double room() const { return m_bodyBottom - m_cursor; }
    bool atTop() const { return m_cursor <= m_bodyTop; }
    int pages() const { return m_ctx.page + 1; }

    void newPage()
    {
        m_writer.newPage();
        // Counted before startPage, which takes the number shown by header and footer from it.
        ++m_ctx.page;
        startPage();
    }

    void place(PdfElement &element)
    {
        const QSizeF s = element.layout(m_ctx, width());
        // With 50 points left, an element 80 high moves to the next page. At the top of a page a
        // break would gain nothing and leave an empty page behind, so it is skipped.
        if (s.height() > room() && !atTop())
            newPage();
        // Still too high here means higher than a whole page body. The layout stays valid across
        // the break, as every page has the same width.
        if (s.height() > room()) {
            paintShrunk(s.height(), [&](const QPointF &at) { element.paint(m_ctx, QRectF(at, QSizeF(width(), s.height()))); });
            return;
        }
        element.paint(m_ctx, QRectF(QPointF(left(), m_cursor), QSizeF(width(), s.height())));
        m_cursor += s.height();
    }

    void placeTable(PdfTable &table)
    {
        // Row heights exist only after layout, so this must precede every rowHeight call below.
        table.layout(m_ctx, width());
        const int repeated = table.repeatedRows();
        QList<int> header;
        double headerHeight = 0;
        for (int r = 0; r < repeated; ++r) {
            header << r;
            headerHeight += table.rowHeight(r);
        }
        QList<int> segment;
        double segmentHeight = 0;
        bool dataOnPage = false; // the segment holds more than repeated rows
        for (int r = 0; r < table.rowCount(); ++r) {
            const double h = table.rowHeight(r);
            const bool isHeader = r < repeated;
            // With 100 points of room, a repeated row of 20 and data rows of 30, rows 0 to 2 make
            // 80. Row 3 would make 110, so the segment is painted and the next page starts with
            // row 0 again, then row 3, at 50.
            if (segmentHeight + h > room()) {
                // The second case is a row with nothing gathered before it, below earlier content:
                // flush then paints nothing and only the page changes.
                if (dataOnPage || (segment.isEmpty() && !atTop())) {
                    flush(table, segment, segmentHeight);
                    newPage();
                    // A row that is itself a repeated one must not be preceded by the repeated
                    // set, or it would appear twice.
                    segment = r >= repeated ? header : QList<int>();
                    segmentHeight = r >= repeated ? headerHeight : 0;
                    dataOnPage = false;
                } else if (!segment.isEmpty() && !atTop()) {
                    // Repeated rows never end a page alone: they move on with the row.
                    newPage();
                }
                // Even a fresh page cannot hold the row with what is gathered above it, so both
                // are scaled together as one block.
                if (segmentHeight + h > room()) {
                    segment << r;
                    segmentHeight += h;
                    const QList<int> rows = segment;
                    paintShrunk(segmentHeight, [&](const QPointF &at) { table.paintRows(m_ctx, rows, at); });
                    segment.clear();
                    segmentHeight = 0;
                    dataOnPage = false;
                    // paintShrunk used up the page, so the next row finds no room and opens a new
                    // page.
                    continue;
                }
            }
            segment << r;
            segmentHeight += h;
            dataOnPage = dataOnPage || !isHeader;
        }
        // The last segment has met no overflow and is still unpainted; flushing also moves the
        // cursor below the table.
        flush(table, segment, segmentHeight);
    }

private:
    void startPage()
    {
        // The context counts pages from 0, decorations from 1.
        const int number = m_ctx.page + 1;
        double top = m_content.top();
        if (m_header) {
            const PdfElementPtr header = m_header(number);
            const QSizeF s = header->layout(m_ctx, width());
            header->paint(m_ctx, QRectF(m_content.topLeft(), QSizeF(width(), s.height())));
            top += s.height();
        }
        double bottom = m_content.bottom();
        if (m_footer) {
            const PdfElementPtr footer = m_footer(number);
            const QSizeF s = footer->layout(m_ctx, width());
            // The footer is measured first so that its lower edge meets the bottom margin; a
            // taller footer takes its height from the body.
            bottom -= s.height();
            footer->paint(m_ctx, QRectF(QPointF(left(), bottom), QSizeF(width(), s.height())));
        }
        m_bodyTop = top;
        m_bodyBottom = bottom;
        m_cursor = top;
    }

    void flush(PdfTable &table, const QList<int> &rows, double height)
    {
        if (rows.isEmpty())
            return;
        table.paintRows(m_ctx, rows, QPointF(left(), m_cursor));
        m_cursor += height;
    }

    // Something taller than a whole page is drawn smaller rather than cut.
    template<typename Paint>
    void paintShrunk(double height, Paint paint)
    {
        // Content 1000 high with 700 points of room gets 0.7 and is logged as 70%. The limit of 1
        // prevents enlarging, and the height check avoids dividing by zero.
        const double scale = height > 0 ? std::min(1.0, room() / height) : 1.0;
        log_manager::logWarning(QStringLiteral("PDF content %1 points high drawn at %2% to fit one page")
                                    .arg(height, 0, 'f', 0)
                                    .arg(scale * 100, 0, 'f', 0));
        QPainter &p = *m_ctx.painter;
        p.save();
        // Moving the origin to the cursor before scaling keeps the position unscaled; the callback
        // then paints from (0, 0).
        p.translate(left(), m_cursor);
        p.scale(scale, scale);
        paint(QPointF(0, 0));
        p.restore();
        // Marks the page as full, so following content starts on the next one.
        m_cursor = m_bodyBottom;
    }

    QPdfWriter &m_writer;
    PdfContext &m_ctx;
    PdfPageFormat m_format;
    // References to the document's own functions, which must outlive the flow.
    const PdfDocument::PageDecoration &m_header;
    const PdfDocument::PageDecoration &m_footer;
    QRectF m_content;
    double m_bodyTop = 0;
    double m_bodyBottom = 0;
    double m_cursor = 0;
};

} // namespace

void PdfDocument::write(const QString &path)
{
    QByteArray painted;
    QList<PdfOutlineEntry> outline;
    {
        QBuffer buffer(&painted);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, the unit of every size in the layout.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Quillon"));
        writer.setTitle(m_title);
        // The writer gets no margins, since Flow insets the content itself; margins here would be
        // added to those. Width and height go in upright and the orientation turns them.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(m_format.width, m_format.height), QPageSize::Point),
                                         m_format.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            throw PdfError(QStringLiteral("Unable to start the PDF writer"));
        painter.setRenderHint(QPainter::Antialiasing);
        PdfContext ctx(&writer);
        ctx.painter = &painter;
        Flow flow(writer, ctx, m_format, m_header, m_footer);
        for (const PdfElementPtr &element : m_content) {
            // Only a table at the top level is split between pages. One nested in another element,
            // such as a padding, goes through place and moves or shrinks as a whole.
            if (auto *table = dynamic_cast<PdfTable *>(element.get()))
                flow.placeTable(*table);
            else
                flow.place(*element);
        }
        // Ending the painter completes the PDF in the buffer; it must happen before the bytes are
        // used and while the writer still exists.
        painter.end();
        m_pages = flow.pages();
        outline = ctx.outline;
    }
    m_outline = outline;
    pdf_finish::finish(painted, path, m_format.size(), m_outline);
}
