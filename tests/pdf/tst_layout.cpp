// The page layout under every PDF: text wrapping, tables flowed over pages
// without splitting rows, repeated title rows, header and footer on every
// page, pictures, and headings in the file's outline.

#include "PdfBox.h"
#include "PdfColumn.h"
#include "PdfDocument.h"
#include "PdfHeading.h"
#include "PdfImage.h"
#include "PdfPadding.h"
#include "PdfRow.h"
#include "PdfTable.h"
#include "PdfText.h"
#include "PdfTools.h"
#include "pdf_assets.h"

#include <QRegularExpression>
#include <numeric>
#include <QTemporaryDir>
#include <QtTest>

// QTest::addColumn and QFETCH carry test data as meta types, so a PdfTextStyle column does not
// compile without this declaration.
Q_DECLARE_METATYPE(PdfTextStyle)

namespace {

// Sets the regular face and the size and nothing else: a caller that wants bold has to add the
// bold face itself, as measuresEachStyleApart_data does.
PdfTextStyle roboto(double size = 12)
{
    PdfTextStyle style;
    style.font = pdf_assets::font(QStringLiteral("assets/fonts/Roboto-Medium.ttf"));
    style.fontSize = size;
    return style;
}

PdfElementPtr text(const QString &t, double size = 12)
{
    return std::make_shared<PdfText>(t, roboto(size));
}

PdfElementPtr cell(const QString &t)
{
    return std::make_shared<PdfPadding>(2, text(t));
}

// Every page gets the same title as a level 1 heading on top and its own number at the bottom. The
// title is a real heading, so it also adds one outline entry per page, which
// headingsBecomeTheOutline counts on.
PdfDocument document(QList<PdfElementPtr> content, bool landscape = false)
{
    PdfPageFormat format;
    format.landscape = landscape;
    return PdfDocument(
        format,
        [](int) { return std::make_shared<PdfHeading>(1, QStringLiteral("Doc title"), text(QStringLiteral("Doc title"), 18)); },
        [](int page) { return text(QStringLiteral("Page %1").arg(page)); }, std::move(content));
}

// Row numbers written as "row 001" in the order the pages show them.
QList<int> rowNumbers(const QString &pageText, const QString &prefix = QStringLiteral("row "))
{
    QList<int> numbers;
    // Repeats are kept and nothing is sorted, so the callers can detect lost, doubled and
    // misplaced rows. The pattern takes exactly three digits: "row 007" gives 7, while an unpadded
    // "row 7" is passed over.
    QRegularExpressionMatchIterator it = QRegularExpression(prefix + QStringLiteral("(\\d{3})")).globalMatch(pageText);
    while (it.hasNext())
        numbers << it.next().captured(1).toInt();
    return numbers;
}

} // namespace

// Qt Test pairs a slot with its data function by the suffix _data, so both must be renamed
// together. The tests that write a PDF read the finished file back through pdftools and judge
// that, not the element tree.
class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    // Fonts and widths are kept per document: styles that differ in face or
    // size never share them, whatever order they are asked in.
    void measuresEachStyleApart_data()
    {
        QTest::addColumn<PdfTextStyle>("first");
        QTest::addColumn<PdfTextStyle>("second");
        PdfTextStyle bold = roboto();
        bold.fontBold = pdf_assets::font(QStringLiteral("assets/fonts/Roboto-Bold.ttf"));
        bold.bold = true;
        PdfTextStyle boldWithoutFace = roboto();
        boldWithoutFace.bold = true;
        PdfTextStyle title = roboto();
        title.font = pdf_assets::font(pdf_assets::titleFont);
        QTest::newRow("size") << roboto(12) << roboto(8);
        // Half a point apart: widths filed under a size cut to a whole number would mix up 8 and
        // 8.5.
        QTest::newRow("close sizes") << roboto(8) << roboto(8.5);
        QTest::newRow("bold face") << roboto() << bold;
        QTest::newRow("bold without its face") << roboto() << boldWithoutFace;
        QTest::newRow("family") << roboto() << title;
    }
    void measuresEachStyleApart()
    {
        QFETCH(PdfTextStyle, first);
        QFETCH(PdfTextStyle, second);
        QImage device(10, 10, QImage::Format_RGB32);
        device.setDotsPerMeterX(2835);
        device.setDotsPerMeterY(2835);
        PdfContext ctx(&device);
        const QStringList texts{"Wide WWW words", "iii", "Control 1 for hazard 7: keep the area clear and signed, check weekly"};
        // The second round meets a context that has already measured both styles, and the order
        // first, second, first returns to a style after the other one was used. A stored width
        // that was overwritten or shared shows up at one of these steps.
        for (int round = 0; round < 2; ++round) {
            for (const PdfTextStyle &style : {first, second, first}) {
                const QFontMetricsF direct(style.qfont(), &device);
                QCOMPARE(ctx.font(style), style.qfont());
                QCOMPARE(ctx.metrics(style).height(), direct.height());
                for (const QString &text : texts)
                    QCOMPARE(ctx.advance(style, text), direct.horizontalAdvance(text));
            }
        }
    }

    void textWrapsWithinItsWidth_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<double>("width");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("fits") << "short words" << 500.0 << QStringList{"short words"};
        QTest::newRow("leading space kept") << " first piece" << 500.0 << QStringList{" first piece"};
        QTest::newRow("line breaks kept") << "one\ntwo" << 500.0 << QStringList{"one", "two"};
        QTest::newRow("wrapped at spaces") << "alpha beta gamma delta" << 80.0
                                           << QStringList{"alpha beta", "gamma delta"};
        // An empty list stands for no fixed expectation, because the places of the cuts depend on
        // the font's widths; the test then checks that there are several lines and that together
        // they give back the input.
        QTest::newRow("long word cut") << QString(30, u'm') << 100.0 << QStringList{};
    }
    void textWrapsWithinItsWidth()
    {
        QFETCH(QString, input);
        QFETCH(double, width);
        QFETCH(QStringList, lines);
        QImage device(10, 10, QImage::Format_RGB32);
        device.setDotsPerMeterX(2835); // 72 dpi: one unit is one point
        device.setDotsPerMeterY(2835);
        PdfContext ctx(&device);
        PdfText t(input, roboto());
        const QSizeF size = t.layout(ctx, width);
        QVERIFY(size.width() <= width);
        QCOMPARE(size.height(), t.lines().size() * ctx.metrics(roboto()).lineSpacing());
        for (const QString &line : t.lines())
            QVERIFY2(ctx.metrics(roboto()).horizontalAdvance(line) <= width, qPrintable(line));
        if (lines.isEmpty()) {
            QVERIFY(t.lines().size() > 1);
            // Joined without a separator, the pieces must equal the 30 letters again, so a cut may
            // neither drop a letter nor add a hyphen.
            QCOMPARE(t.lines().join(QString()), input);
        } else {
            QCOMPARE(t.lines(), lines);
        }
    }

    void tableFlowsOverPagesWithItsTitleRowRepeated()
    {
        QList<QList<PdfElementPtr>> rows{{cell(QStringLiteral("Column A")), cell(QStringLiteral("Column B"))}};
        for (int i = 1; i <= 150; ++i)
            rows.append({cell(QStringLiteral("row %1").arg(i, 3, 10, QLatin1Char('0'))), cell(QStringLiteral("value"))});
        auto table = std::make_shared<PdfTable>(rows, PdfTable::Style{1, Qt::black, {}, 1});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("table.pdf"));
        PdfDocument doc = document({text(QStringLiteral("Before the table")), table});
        doc.write(path);

        QVERIFY(pdftools::check(path));
        QCOMPARE(pdftools::info(path, QStringLiteral("Page size")), QStringLiteral("595.28 x 841.89 pts (A4)"));
        const int pages = pdftools::pages(path);
        // Three pages at least, so that there is a page which is neither the first nor the last.
        QVERIFY(pages >= 3);
        QCOMPARE(doc.pageCount(), pages);
        QList<int> seen;
        for (int page = 1; page <= pages; ++page) {
            const QString t = pdftools::text(path, page);
            QVERIFY(t.contains(QStringLiteral("Doc title")));
            QVERIFY(t.contains(QStringLiteral("Column A")));
            QVERIFY(t.trimmed().endsWith(QStringLiteral("Page %1").arg(page)));
            // indexOf gives -1 for text that is not there, so a page with the title row but no
            // data row below it fails here too.
            QVERIFY(t.indexOf(QStringLiteral("Column A")) < t.indexOf(QStringLiteral("row ")));
            seen += rowNumbers(t);
        }
        QList<int> expected(150);
        std::iota(expected.begin(), expected.end(), 1);
        // Comparing the whole sequence with 1 to 150 covers loss, repetition and order across the
        // page breaks at once.
        QCOMPARE(seen, expected);
        const QStringList fonts = pdftools::fonts(path);
        QCOMPARE(fonts.size(), 1);
        QVERIFY(fonts.first().startsWith(QStringLiteral("Roboto-Medium")));
        QVERIFY(fonts.first().contains(QStringLiteral("TrueType")));
        QVERIFY(fonts.first().contains(QStringLiteral(" yes ")));
    }

    void rowsAreNeverSplitAcrossPages()
    {
        QList<QList<PdfElementPtr>> rows;
        for (int i = 0; i < 90; ++i) {
            QStringList lines;
            for (int l = 0; l <= i % 7; ++l)
                lines << QStringLiteral("line %1 of r%2").arg(l).arg(i, 3, 10, QLatin1Char('0'));
            rows.append({cell(lines.join(u'\n'))});
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rows.pdf"));
        document({std::make_shared<PdfTable>(rows, PdfTable::Style{})}, true).write(path);
        QCOMPARE(pdftools::info(path, QStringLiteral("Page size")), QStringLiteral("841.89 x 595.28 pts (A4)"));
        QHash<int, int> pageOfRow;
        int lineCount = 0;
        for (int page = 1; page <= pdftools::pages(path); ++page) {
            for (int row : rowNumbers(pdftools::text(path, page), QStringLiteral("of r"))) {
                // The first line seen of a row finds no entry and is compared with its own page,
                // which passes; a later line is compared with the page stored before, so a row
                // continued on the next page fails.
                QCOMPARE(pageOfRow.value(row, page), page);
                pageOfRow.insert(row, page);
                ++lineCount;
            }
        }
        QCOMPARE(pageOfRow.size(), 90);
        // Twelve full rounds of 1 + 2 + ... + 7 = 28 lines make 336, and the last six rows, 84 to
        // 89, add 1 to 6 lines, 21 together: 357 lines, none lost or printed twice.
        QCOMPARE(lineCount, (90 / 7) * 28 + 1 + 2 + 3 + 4 + 5 + 6);
        QVERIFY(pageOfRow.value(89) > 1);
    }

    void rowTallerThanAPageIsShrunkNotCut()
    {
        QStringList lines;
        // 120 lines of 12-point text need more than 1400 points of height, while the A4 page has
        // about 842.
        for (int l = 0; l < 120; ++l)
            lines << QStringLiteral("tall %1").arg(l, 3, 10, QLatin1Char('0'));
        QList<QList<PdfElementPtr>> rows{{cell(QStringLiteral("Title"))}, {cell(lines.join(u'\n'))},
                                         {cell(QStringLiteral("after"))}};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tall.pdf"));
        document({std::make_shared<PdfTable>(rows, PdfTable::Style{1, Qt::black, {}, 1})}).write(path);
        const QString first = pdftools::text(path, 1);
        QList<int> expected(120);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(rowNumbers(first, QStringLiteral("tall ")), expected);
        QVERIFY(!first.contains(QStringLiteral("after")));
        QVERIFY(pdftools::text(path, 2).contains(QStringLiteral("after")));
    }

    void headingsBecomeTheOutline()
    {
        auto heading = [](int level, const QString &title) {
            return std::make_shared<PdfHeading>(level, title, text(title));
        };
        // The heading with the empty title must not make an outline entry: below, the kids of
        // Alpha are just Alpha one and Alpha two.
        QList<PdfElementPtr> content{heading(2, QStringLiteral("Alpha")), heading(3, QStringLiteral("Alpha one")),
                                     heading(3, QString()),
                                     heading(3, QStringLiteral("Alpha two")), heading(2, QStringLiteral("Beta"))};
        // An empty column under 650 points of padding uses up the height of page 1, so Gamma ends
        // up on page 2 and the outline has to deal with a page change.
        content << std::make_shared<PdfPadding>(QMarginsF(0, 650, 0, 0), std::make_shared<PdfColumn>(QList<PdfElementPtr>{}));
        content << heading(2, QStringLiteral("Gamma"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("outline.pdf"));
        document(content).write(path);
        QVERIFY(pdftools::check(path));

        const QJsonArray top = pdftools::outline(path);
        QCOMPARE(top.size(), 2); // the page header's heading, once per page
        const auto titles = [](const QJsonArray &items) {
            QStringList out;
            for (const QJsonValue &v : items)
                out << v[QStringLiteral("title")].toString();
            return out;
        };
        QCOMPARE(titles(top), (QStringList{"Doc title", "Doc title"}));
        QCOMPARE(top[0][QStringLiteral("destpageposfrom1")].toInt(), 1);
        QCOMPARE(top[1][QStringLiteral("destpageposfrom1")].toInt(), 2);
        const QJsonArray firstPage = top[0][QStringLiteral("kids")].toArray();
        QCOMPARE(titles(firstPage), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(titles(firstPage[0][QStringLiteral("kids")].toArray()), (QStringList{"Alpha one", "Alpha two"}));
        // The header of page 2 opened a new level 1 entry, so Gamma belongs to the second Doc
        // title, although it has the same level 2 as Alpha and Beta under the first.
        QCOMPARE(titles(top[1][QStringLiteral("kids")].toArray()), QStringList{"Gamma"});
        QCOMPARE(top[1][QStringLiteral("kids")][0][QStringLiteral("destpageposfrom1")].toInt(), 2);
    }

    void pictureIsScaledToItsWidthAndCentred()
    {
        QImage red(200, 100, QImage::Format_RGB32);
        red.fill(Qt::red);
        auto frame = std::make_shared<PdfBox>(std::make_shared<PdfImage>(red, 100, 200));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.pdf"));
        PdfDocument(PdfPageFormat{}, nullptr, nullptr, {std::make_shared<PdfRow>(QList<PdfElementPtr>{frame})}).write(path);
        // At 72 dpi one pixel is one point, and the page height of 841.89 comes out as 842 pixels.
        const QImage page = pdftools::render(path, 1, 72);
        QCOMPARE(page.height(), 842);
        const double left = PdfPageFormat::cm * 2;
        const double top = PdfPageFormat::cm * 2;
        // 100 x 50 points of red in the middle of a 100 x 200 box.
        const auto isRed = [&](double x, double y) {
            const QColor c = page.pixelColor(int(left + x), int(top + y));
            return c.red() > 200 && c.green() < 60 && c.blue() < 60;
        };
        // Centred, the red spans 75 to 125 from the top of the box. The probes stay at least 3
        // points off its edges, so rounding to whole pixels does not decide the result: 80 and 120
        // lie inside, 70 and 130 above and below, and 103 is right of the 100-point width.
        QVERIFY(isRed(50, 100));
        QVERIFY(isRed(3, 80));
        QVERIFY(isRed(97, 120));
        QVERIFY(!isRed(50, 70));
        QVERIFY(!isRed(50, 130));
        QVERIFY(!isRed(103, 100));
    }
};

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
