// Cutting cell values into parts and laying rows out with continuation rows.

#include "ElementTree.h"
#include "DataTestSupport.h"
#include "PDFMultiPageTable.h"
#include "PdfBox.h"
#include "PdfHeading.h"
#include "PdfImage.h"
#include "PdfText.h"
#include "pdf_assets.h"
#include "pdf_util.h"

#include <QtTest>

using namespace ombrel;
using namespace elementtree;

// Needed by QTest::addColumn and QFETCH for the Value columns of parts_data.
Q_DECLARE_METATYPE(ombrel::Value)

namespace {

// images is left empty, so a test that wants a photo address printed as a picture has to insert it
// itself.
PdfThemeData theme()
{
    PdfThemeData t;
    t.mainStyle = pdf_util::getBaseStyle(pdf_assets::font(QStringLiteral("assets/fonts/Roboto-Medium.ttf")));
    t.titleStyle = pdf_util::getBaseStyle(pdf_assets::font(pdf_assets::titleFont));
    return t;
}

QStringList numbered(const QString &prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << prefix + QString::number(i);
    return out;
}

// The expected parts write a field as a map with a single key, which fixes the order of the fields
// and lets one key occur more than once.
Value one(const QString &key, const Value &v)
{
    return Value(ValueMap{{key, v}});
}

} // namespace

class MultiPageTableTest : public QObject
{
    Q_OBJECT

private slots:
    void parts_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<bool>("isTitle");
        QTest::addColumn<Value>("parts");

        // The letter changes where a cut is expected. Pieces hold up to 32 characters and the
        // first one includes a leading space, so the 100 letters split into 31, 32, 32 and 5.
        const QString word100 = QString(31, u'a') + QString(32, u'b') + QString(32, u'c') + QString(5, u'd');
        QTest::newRow("100-character word") << Value(word100) << false
                                            << Value(ValueList{strings({u' ' + QString(31, u'a'), QString(32, u'b'),
                                                                        QString(32, u'c'), QString(5, u'd')})});
        // Six lines fill a part, so 14 lines make parts of 6, 6 and 2.
        QTest::newRow("14 lines") << Value(numbered("line ", 1, 14).join(u'\n')) << false
                                  << Value(ValueList{strings(numbered("line ", 1, 6)), strings(numbered("line ", 7, 12)),
                                                     strings(numbered("line ", 13, 14))});
        // Well over 32 characters, yet a title stays in one piece.
        const QString title60 = QString(60, u'T');
        QTest::newRow("long title") << Value(title60) << true << Value(ValueList{title60});
        QTest::newRow("short text") << Value("short") << false << Value(ValueList{"short"});
        QTest::newRow("number") << Value(5) << false << Value(ValueList{5});
        // An empty list still has one part, itself, unlike the null value in nullHasNoParts, which
        // has none.
        QTest::newRow("empty list") << Value(ValueList{}) << false << Value(ValueList{Value(ValueList{})});
        QTest::newRow("eight answers") << strings(numbered("a", 1, 8)) << false
                                       << Value(ValueList{strings(numbered("a", 1, 6)), strings(numbered("a", 7, 8))});
        const auto row = [](int i) {
            return Value(ValueMap{{"Name", QStringLiteral("n%1").arg(i)}, {"Done", true}});
        };
        const auto chunk = [&](int i) {
            return Value(ValueList{Value(ValueList{one("Name", QStringLiteral("n%1").arg(i)), one("Done", true)})});
        };
        QTest::newRow("three sub-form rows") << Value(ValueList{row(1), row(2), row(3)}) << false
                                             << Value(ValueList{chunk(1), chunk(2), chunk(3)});
        // Fields 0 to 31 fill the first part and 32 to 39 go into the second. The expected order
        // is that of insertion; sorted by name, K10 would come before K2.
        ValueMap wide;
        ValueList first;
        ValueList second;
        for (int i = 0; i < 40; ++i) {
            wide.insert(QStringLiteral("K%1").arg(i), i);
            (i < 32 ? first : second) << one(QStringLiteral("K%1").arg(i), i);
        }
        QTest::newRow("40 fields") << Value(wide) << false << Value(ValueList{Value(first), Value(second)});
        QTest::newRow("long text in a field")
            << Value(ValueMap{{"Notes", numbered("line ", 1, 8).join(u'\n')}}) << false
            << Value(ValueList{Value(ValueList{one("Notes", strings(numbered("line ", 1, 6))),
                                               one("Notes", strings(numbered("line ", 7, 8)))})});
    }
    void parts()
    {
        QFETCH(Value, value);
        QFETCH(bool, isTitle);
        QFETCH(Value, parts);
        QCOMPARE(Value(PDFTableCell(value, isTitle).parts), parts);
    }

    void nullHasNoParts()
    {
        QVERIFY(PDFTableCell(Value()).parts.isEmpty());
    }

    void preloadedImageUrlIsNotCut()
    {
        const QString url = QStringLiteral("http://127.0.0.1:8080/assets/Uploads/site-photo-0001.jpg");
        QHash<QString, QImage> images{{url, QImage(4, 4, QImage::Format_RGB32)}};
        QCOMPARE(PDFTableCell(Value(url), false, std::nullopt, &images).parts, ValueList{url});
        // The same address without the picture is treated as text: its 56 characters do not fit
        // into 32, so the first part has two lines.
        QCOMPARE(PDFTableCell(Value(url)).parts.first().toList().size(), 2);
    }

    void cuttingIsLogged()
    {
        testsupport::AppFixture app;
        PDFTableCell(strings({"a", "b", "c", "d"}));
        const QString log = app.logText();
        const qsizetype at = log.indexOf(QStringLiteral("{QVL}-cell content too long:4-{LogManagerLevel.INFO}"));
        QVERIFY2(at >= 0, qPrintable(log));
        // The search starts at the first message, so the second one must follow it; not found is
        // -1 and fails as well.
        QVERIFY(log.indexOf(QStringLiteral("{QVL}-breaking down-{LogManagerLevel.INFO}"), at) > at);
    }

    void continuationRowsHoldOnlyFurtherParts()
    {
        const PdfThemeData t = theme();
        // The middle value has eight lines and so two parts, which gives the second row one
        // continuation row; the size 8.0 belongs to that cell alone.
        const QList<QList<PDFMultiPageTable::Item>> rows{
            {PDFTableCell(Value("A"), true), PDFTableCell(Value("B"), true), PDFTableCell(Value(), true)},
            {Value("left"), PDFTableCell(Value(numbered("m", 1, 8).join(u'\n')), false, 8.0), Value("right")}};
        const auto laidOut = PDFMultiPageTable(rows, t, Qt::AlignHCenter).layoutTable();
        QCOMPARE(laidOut.size(), 3);
        for (const auto &row : laidOut)
            QCOMPARE(row.size(), 3);
        QCOMPARE(texts(laidOut[0][0]), QStringLiteral("A"));
        QCOMPARE(find<PdfHeading>(laidOut[0][1]).first()->title(), QStringLiteral("B"));
        QCOMPARE(find<PdfText>(laidOut[0][1]).first()->align(), Qt::AlignHCenter);
        QCOMPARE(texts(laidOut[0][2]), QString());
        // A title without a value keeps its place as a box 400 wide, with no text in it.
        QCOMPARE(std::dynamic_pointer_cast<PdfBox>(laidOut[0][2])->width(), std::optional<double>(400));
        QCOMPARE(texts(laidOut[1][0]), QStringLiteral("left"));
        QCOMPARE(texts(laidOut[1][1]), numbered("m", 1, 6).join(u'|'));
        QCOMPARE(find<PdfText>(laidOut[1][1]).first()->style().fontSize, 8.0);
        QCOMPARE(texts(laidOut[1][2]), QStringLiteral("right"));
        // The neighbours had a single part, so their places are filled with empty text, and left
        // and right are not printed again.
        QCOMPARE(texts(laidOut[2][0]), QString());
        QCOMPARE(texts(laidOut[2][1]), QStringLiteral("m7|m8"));
        QCOMPARE(texts(laidOut[2][2]), QString());
        QCOMPARE(find<PdfText>(laidOut[2][2]).first()->style().fontSize, 12.0);
    }

    void subFormRowsBecomeBoxedFieldsOnTheirOwnRows()
    {
        const auto row = [](int i) { return Value(ValueMap{{"TaskName", QStringLiteral("t%1").arg(i)}, {"Done", true}}); };
        const QList<QList<PDFMultiPageTable::Item>> rows{{Value(ValueList{row(1), row(2), row(3)})}};
        const auto laidOut = PDFMultiPageTable(rows, theme(), Qt::AlignHCenter).layoutTable();
        QCOMPARE(laidOut.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QList<std::shared_ptr<PdfBox>> bordered;
            // The border width of 1 marks the box of a field; any other box found in the cell is
            // passed over.
            for (const auto &box : find<PdfBox>(laidOut[i][0])) {
                if (box->border().width == 1)
                    bordered << box;
            }
            QCOMPARE(bordered.size(), 2);
            // The key TaskName is printed as Task Name, and the value follows in the same box; i +
            // 1 because the sub-form rows count from 1.
            QCOMPARE(texts(bordered[0]), QStringLiteral("Task Name|t%1").arg(i + 1));
            QCOMPARE(texts(bordered[1]), QStringLiteral("Done|YES"));
            QCOMPARE(find<PdfHeading>(bordered[0]).first()->level(), 3);
        }
    }

    void plainValuesBecomeDataCells()
    {
        PdfThemeData t = theme();
        // The address is longer than 32 characters, so it would be cut up as text if the table did
        // not use the theme's pictures for the cells it makes from plain values.
        t.images.insert(QStringLiteral("http://127.0.0.1:1/a-rather-long-photo-name-0001.jpg"), QImage(4, 4, QImage::Format_RGB32));
        PDFMultiPageTable table({{Value(), Value("http://127.0.0.1:1/a-rather-long-photo-name-0001.jpg")}}, t, Qt::AlignLeft);
        QVERIFY(table.rows[0][0].parts.isEmpty());
        QVERIFY(!table.rows[0][0].isTitle);
        const auto laidOut = table.layoutTable();
        QCOMPARE(laidOut.size(), 1);
        QCOMPARE(find<PdfImage>(laidOut[0][1]).size(), 1);
    }
};

QTEST_MAIN(MultiPageTableTest)
#include "tst_multipage_table.moc"
