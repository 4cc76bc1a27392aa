#pragma once

#include "PdfElement.h"
#include "PdfPageFormat.h"

#include <QString>
#include <functional>

// Elements flowed over as many pages as they need, with a header at the top
// and a footer at the bottom of every page. An element that does not fit
// in what is left of a page starts the next one; a table goes row by row,
// repeating its first rows when asked. Headings become the file's outline.
class PdfDocument
{
public:
    // The header or footer of a page, numbered from 1.
    using PageDecoration = std::function<PdfElementPtr(int pageNumber)>;

    PdfDocument(PdfPageFormat format, PageDecoration header, PageDecoration footer, QList<PdfElementPtr> content,
                QString title = {})
        : m_format(format), m_header(std::move(header)), m_footer(std::move(footer)), m_content(std::move(content)),
          m_title(std::move(title))
    {
    }

    // Writes the file, replacing one of that name; throws PdfError.
    void write(const QString &path);

    int pageCount() const { return m_pages; }
    const QList<PdfOutlineEntry> &outline() const { return m_outline; }

private:
    PdfPageFormat m_format;
    PageDecoration m_header;
    PageDecoration m_footer;
    QList<PdfElementPtr> m_content;
    QString m_title;
    int m_pages = 0;
    QList<PdfOutlineEntry> m_outline;
};
