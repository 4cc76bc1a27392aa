#include "pdf_finish.h"

#include "PdfError.h"

#include <QFile>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <vector>

namespace {

using Handle = QPDFObjectHandle;

struct Node
{
    Handle item;
    std::vector<size_t> kids;
};

// Links the kids under their parent in order; every item starts closed.
void link(Handle parent, const std::vector<size_t> &kids, std::vector<Node> &nodes)
{
    if (kids.empty())
        return;
    for (size_t i = 0; i < kids.size(); ++i) {
        Handle item = nodes[kids[i]].item;
        item.replaceKey("/Parent", parent);
        if (i > 0)
            item.replaceKey("/Prev", nodes[kids[i - 1]].item);
        if (i + 1 < kids.size())
            item.replaceKey("/Next", nodes[kids[i + 1]].item);
        link(item, nodes[kids[i]].kids, nodes);
        if (!nodes[kids[i]].kids.empty())
            item.replaceKey("/Count", Handle::newInteger(-static_cast<long long>(nodes[kids[i]].kids.size())));
    }
    parent.replaceKey("/First", nodes[kids.front()].item);
    parent.replaceKey("/Last", nodes[kids.back()].item);
}

} // namespace

namespace pdf_finish {

void finish(const QByteArray &painted, const QString &path, QSizeF pageSize, const QList<PdfOutlineEntry> &outline)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("painted", painted.constData(), size_t(painted.size()));

        std::vector<Handle> pages;
        std::vector<double> tops;
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            Handle obj = page.getObjectHandle();
            const double top = obj.getKey("/MediaBox").getArrayItem(3).getNumericValue();
            obj.replaceKey("/MediaBox", Handle::newArray({Handle::newReal(0.0), Handle::newReal(top - pageSize.height(), 2),
                                                          Handle::newReal(pageSize.width(), 2), Handle::newReal(top, 2)}));
            obj.removeKey("/CropBox");
            pages.push_back(obj);
            tops.push_back(top);
        }

        if (!outline.isEmpty() && !pages.empty()) {
            std::vector<Node> nodes;
            std::vector<size_t> topLevel;
            std::vector<std::pair<int, size_t>> open; // level and node of the headings still taking children
            for (const PdfOutlineEntry &entry : outline) {
                // An empty title (a blank title cell) would be an entry nobody can pick.
                if (entry.title.trimmed().isEmpty())
                    continue;
                const size_t page = size_t(std::clamp(entry.page, 0, int(pages.size()) - 1));
                Handle item = pdf.makeIndirectObject(Handle::newDictionary());
                item.replaceKey("/Title", Handle::newUnicodeString(entry.title.toStdString()));
                item.replaceKey("/Dest", Handle::newArray({pages[page], Handle::newName("/XYZ"),
                                                           Handle::newReal(entry.left, 2),
                                                           Handle::newReal(tops[page] - entry.top, 2), Handle::newNull()}));
                while (!open.empty() && open.back().first >= entry.level)
                    open.pop_back();
                const size_t index = nodes.size();
                nodes.push_back({item, {}});
                if (open.empty())
                    topLevel.push_back(index);
                else
                    nodes[open.back().second].kids.push_back(index);
                open.emplace_back(entry.level, index);
            }
            Handle outlines = pdf.makeIndirectObject(Handle::newDictionary());
            outlines.replaceKey("/Type", Handle::newName("/Outlines"));
            link(outlines, topLevel, nodes);
            outlines.replaceKey("/Count", Handle::newInteger(static_cast<long long>(topLevel.size())));
            Handle root = pdf.getRoot();
            root.replaceKey("/Outlines", outlines);
            root.replaceKey("/PageMode", Handle::newName("/UseOutlines"));
        }

        // The writer keeps the pointer, not the text: the bytes must outlive it.
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(pdf, fileName.constData());
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
    } catch (const std::exception &e) {
        throw PdfError(QStringLiteral("Unable to write %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

} // namespace pdf_finish
