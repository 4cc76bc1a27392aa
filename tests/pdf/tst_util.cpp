// Text preparation and the elements made from stored values.

#include "ElementTree.h"
#include "PdfAlign.h"
#include "PdfBox.h"
#include "PdfColumn.h"
#include "PdfEmpty.h"
#include "PdfHeading.h"
#include "PdfImage.h"
#include "PdfPadding.h"
#include "PdfText.h"
#include "pdf_assets.h"
#include "pdf_util.h"

#include <QtTest>

using namespace ombrel;
using namespace elementtree;

// Checks the helpers that turn stored values into text and page elements for a PDF. A slot with a
// matching _data slot runs once per table row: the row holds an input and the expected result, and
// the slot compares the two. The other slots build elements from a value and look inside them with
// texts() and find(), checking words, faces, sizes and margins. The tests share no state; those
// that need a theme build a fresh one with theme(). The macro below lets Value serve as a column
// type in the tables.
Q_DECLARE_METATYPE(ombrel::Value)

namespace {

// The main style gets four faces and the title style only one. styleChoosesItsFace() depends on
// that difference: a bold main style switches to another font, while a bold title style has
// nothing to switch to and keeps its own.
PdfThemeData theme()
{
    const auto face = [](const char *name) { return pdf_assets::font(QStringLiteral("assets/fonts/") + QLatin1String(name)); };
    PdfThemeData t;
    t.mainStyle = pdf_util::getBaseStyle(face("Roboto-Medium.ttf"), face("Roboto-Bold.ttf"), face("Roboto-Italic.ttf"),
                                         face("Roboto-BoldItalic.ttf"));
    t.titleStyle = pdf_util::getBaseStyle(pdf_assets::font(pdf_assets::titleFont));
    return t;
}

} // namespace

// QtTest finds the tests through the meta-object, so each must stay a private slot, and a table
// slot must be named after its test with _data added.
class UtilTest : public QObject
{
    Q_OBJECT

private slots:
    // The rules pinned here: typographic marks become plain ones, runs of line breaks shrink to
    // one, and a text that is nothing but a null word becomes empty.
    void clean_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Each double curly quote turns into one straight single quote, the curly apostrophe into
        // the same character, three CRLF pairs into one line feed, and the bullet into a hyphen.
        QTest::newRow("typography and line ends")
            << QString::fromUtf8("\xE2\x80\x9CHi\xE2\x80\x9D it\xE2\x80\x99s\r\n\r\n\r\n\xE2\x80\xA2 item")
            << "'Hi' it's\n- item";
        // The null word counts only when it is the whole text, so "not null" below survives.
        QTest::newRow("NULL") << "NULL" << "";
        QTest::newRow("Null") << "Null" << "";
        QTest::newRow("null inside") << "not null" << "not null";
        // Letters the PDF's body font (Roboto) can draw are kept; only what it cannot draw goes.
        QTest::newRow("accent") << QString::fromUtf8("caf\xC3\xA9") << QString::fromUtf8("caf\xC3\xA9");
        QTest::newRow("umlaut") << QString::fromUtf8("M\xC3\xBCller") << QString::fromUtf8("M\xC3\xBCller");
        QTest::newRow("macrons") << QString::fromUtf8("M\xC4\x81ori: T\xC5\xABhoe, Ng\xC4\x81ti")
                                 << QString::fromUtf8("M\xC4\x81ori: T\xC5\xABhoe, Ng\xC4\x81ti");
        // The input is the letter a followed by U+0304, two code points; the result holds the
        // single letter U+0101. QString compares code units, so an uncomposed pair would fail here
        // although it looks the same.
        QTest::newRow("combining macron composed") << QString::fromUtf8("Ma\xCC\x84ori") << QString::fromUtf8("M\xC4\x81ori");
        QTest::newRow("Greek") << QString::fromUtf8("\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1")
                               << QString::fromUtf8("\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1");
        QTest::newRow("Cyrillic") << QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82")
                                  << QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
        // The literals are cut before b, c and d because a hex escape swallows every hex digit
        // that follows, and those letters are hex digits. Three characters must go: U+738B,
        // U+1F44D, which QString holds as two surrogates that both have to vanish, and the control
        // character U+0080.
        QTest::newRow("no font draws it") << QString::fromUtf8("a\xE7\x8E\x8B" "b\xF0\x9F\x91\x8D" "c\xC2\x80" "d")
                                          << "abcd";
        QTest::newRow("blank lines") << "a\n\n\n\nb" << "a\nb";
        // A CR without an LF after it is not taken for a line end.
        QTest::newRow("lone CR stays") << "a\rb" << "a\rb";
    }
    void clean()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(pdf_util::clean(input), expected);
    }

    // An "Other" entry is removed when it is null, empty or the text "null". The row itself stays,
    // even as an empty map, so the number and order of rows do not change. Items that are not maps
    // pass through, and a null input stays null instead of becoming a list.
    void cleanOtherDropsEmptyOtherEntries()
    {
        const Value rows(ValueList{Value(ValueMap{{"Other", Value()}, {"A", 1}}), Value(ValueMap{{"Other", "null"}}),
                                   Value(ValueMap{{"Other", ""}}), Value(ValueMap{{"Other", "glass"}}), Value("text")});
        const Value expected(ValueList{Value(ValueMap{{"A", 1}}), Value(ValueMap{}), Value(ValueMap{}),
                                       Value(ValueMap{{"Other", "glass"}}), Value("text")});
        QCOMPARE(pdf_util::cleanOther(rows), expected);
        QVERIFY(pdf_util::cleanOther(Value()).isNull());
    }

    // The result changes type with the input: a text that needs no split stays a text, a split one
    // becomes a list, and null becomes an empty text. Lists and numbers come back as they are,
    // even a list entry of 40 characters.
    void limitStringLength_data()
    {
        const QString five = QStringLiteral("abcde");
        const QString w31 = QString(31, u'a');
        QTest::addColumn<Value>("input");
        QTest::addColumn<Value>("expected");
        QTest::newRow("null") << Value() << Value("");
        QTest::newRow("list unchanged") << strings({"x", QString(40, u'y')}) << strings({"x", QString(40, u'y')});
        QTest::newRow("number unchanged") << Value(7) << Value(7);
        QTest::newRow("short") << Value("short") << Value("short");
        QTest::newRow("exactly 32") << Value(QString(32, u'q')) << Value(QString(32, u'q'));
        // The input is 8 * 5 + 7 = 47 characters. The first piece is a leading space plus five
        // words with four spaces between them, 1 + 29 = 30; a sixth word would bring it to 36. The
        // other three words form the second piece, which has no leading space.
        QTest::newRow("eight five-letter words")
            << Value(QStringList(8, five).join(u' '))
            << strings({u' ' + QStringList(5, five).join(u' '), QStringList(3, five).join(u' ')});
        // A word that is too long is cut: 31 characters behind the leading space, which fills 32,
        // then 32 more, then the last 7.
        QTest::newRow("70-character word")
            << Value(QString(31, u'a') + QString(32, u'b') + QString(7, u'c'))
            << strings({u' ' + QString(31, u'a'), QString(32, u'b'), QString(7, u'c')});
        // The 31-character piece comes out without a leading space, unlike in the two rows above.
        // The long word then starts a piece of its own and is cut into 32 + 8.
        QTest::newRow("31-character piece then a 40-character word")
            << Value(w31 + u' ' + QString(32, u'b') + QString(8, u'c'))
            << strings({w31, QString(32, u'b'), QString(8, u'c')});
        QTest::newRow("31-character word and a short one") << Value(w31 + QStringLiteral(" ab")) << strings({w31, "ab"});
        // The input has only 17 characters, so line breaks split a text whatever its length. Blank
        // lines yield no pieces, and no leading space is added.
        QTest::newRow("lines") << Value("one\r\n\r\ntwo\n\nthree") << strings({"one", "two", "three"});
        // Runs of spaces separate words but are not kept. The first piece has 1 + 10 + 1 + 10 = 22
        // characters; one more space and ten letters would make 33, so a new piece starts.
        QTest::newRow("double spaces") << Value(QStringLiteral("aaaaaaaaaa  bbbbbbbbbb  cccccccccc  dd"))
                                       << strings({" aaaaaaaaaa bbbbbbbbbb", "cccccccccc dd"});
    }
    void limitStringLength()
    {
        QFETCH(Value, input);
        QFETCH(Value, expected);
        QCOMPARE(pdf_util::limitStringLength(input, 32), expected);
    }

    // Joining the pieces and simplifying must give back the source text, so no word is lost,
    // repeated or cut. simplified() also strips the leading space of the first piece, which is why
    // that space has its own check at the end.
    void joinedPiecesStayUnderTheLimit()
    {
        const QString text = QStringLiteral("Check harness webbing, stitching and buckles before every climb; "
                                            "tag out anything frayed, cut, burnt or chemically stained.");
        const QStringList pieces = pdf_util::breakOverLine(text, 32);
        QCOMPARE(pieces.join(u' ').simplified(), text);
        // The bound is one below the limit passed in. It holds for pieces built from whole words;
        // a slice of an overlong word may fill all 32.
        for (const QString &piece : pieces)
            QVERIFY2(piece.size() <= 31, qPrintable(piece));
        QVERIFY(pieces.first().startsWith(u' '));
    }

    // A space goes before each capital except one at the start, with no regard for abbreviations,
    // so ID becomes "I D". Digits, underscores and hyphens bring no space.
    void getSpacedTitle_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two words") << "RiskRating" << "Risk Rating";
        QTest::newRow("three words") << "DateOfBirth" << "Date Of Birth";
        QTest::newRow("capitals") << "ID" << "I D";
        QTest::newRow("digits and punctuation") << "Item2b_x-y" << "Item2b_x-y";
        QTest::newRow("leading capital") << "Name" << "Name";
    }
    void getSpacedTitle()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(pdf_util::getSpacedTitle(key), expected);
    }

    // 1 January of 1970 or of year 0 stands for "no date", so only the time is printed, and
    // midnight on another date stands for "no time", so only the date is. When both apply, 12:00AM
    // is printed, so the result is not empty. Dates run day, month, two-digit year: 4 March 2023
    // is 04/03/23.
    void getDateTimeString_data()
    {
        QTest::addColumn<DateTime>("when");
        QTest::addColumn<QString>("expected");
        QTest::newRow("time alone") << DateTime::local(1970, 1, 1, 9, 5) << "9:05AM";
        QTest::newRow("midnight alone") << DateTime::local(1970, 1, 1) << "12:00AM";
        QTest::newRow("time field, year 0") << DateTime::local(0, 1, 1, 14, 30) << "2:30PM";
        QTest::newRow("date") << DateTime::local(2023, 3, 4) << "04/03/23";
        QTest::newRow("date and time") << DateTime::local(2023, 3, 4, 14, 30) << "04/03/23 2:30PM";
        // One second past midnight already counts as a time, though the printed form has no
        // seconds.
        QTest::newRow("seconds count") << DateTime::local(2023, 3, 4, 0, 0, 1) << "04/03/23 12:00AM";
    }
    void getDateTimeString()
    {
        QFETCH(DateTime, when);
        QFETCH(QString, expected);
        QCOMPARE(pdf_util::getDateTimeString(when), expected);
    }

    // The kind of value decides the rest of its row. Dates, and text that reads as a date, stand
    // outside the text box; other text, numbers and lists go inside it; booleans become YES or NO
    // in the bold face at size 10 instead of 12.
    void getItem_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inTextBox");
        QTest::addColumn<QString>("face");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("size");
        QTest::newRow("ISO text") << Value("2023-03-04T14:30:00") << "04/03/23 2:30PM" << false << "Medium"
                                  << QColor(Qt::black) << 12.0;
        QTest::newRow("time field text") << Value("0000-01-01T14:30:00.000") << "2:30PM" << false << "Medium"
                                         << QColor(Qt::black) << 12.0;
        // It contains a T like the ISO texts above but is no date, so it must stay plain text.
        QTest::newRow("T but no date") << Value("Tom") << "Tom" << true << "Medium" << QColor(Qt::black) << 12.0;
        // The literal is cut before A, which the hex escape would otherwise take as a digit. The
        // expected text shows that values are cleaned on their way into an element.
        QTest::newRow("cleaned") << Value(QString::fromUtf8("\xE2\x80\x9C" "A\xE2\x80\x9D caf\xC3\xA9\xF0\x9F\x91\x8D"))
                                 << QString::fromUtf8("'A' caf\xC3\xA9") << true
                                 << "Medium" << QColor(Qt::black) << 12.0;
        QTest::newRow("true") << Value(true) << "YES" << false << "Bold" << QColor(0x4CAF50) << 10.0;
        QTest::newRow("false") << Value(false) << "NO" << false << "Bold" << QColor(0xF44336) << 10.0;
        QTest::newRow("date") << Value(DateTime::local(2023, 3, 4)) << "04/03/23" << false << "Medium"
                              << QColor(Qt::black) << 12.0;
        QTest::newRow("number") << Value(42) << "42" << true << "Medium" << QColor(Qt::black) << 12.0;
        // texts() joins what it finds with a bar, so "a|b" means two separate text elements.
        QTest::newRow("list") << strings({"a", "b"}) << "a|b" << true << "Medium" << QColor(Qt::black) << 12.0;
    }
    void getItem()
    {
        QFETCH(Value, value);
        QFETCH(QString, text);
        QFETCH(bool, inTextBox);
        QFETCH(QString, face);
        QFETCH(QColor, color);
        QFETCH(double, size);
        const PdfElementPtr item = pdf_util::getItem(value, theme());
        QCOMPARE(texts(item), text);
        const auto first = find<PdfText>(item).first();
        QCOMPARE(first->style().face().styleName, face);
        QCOMPARE(first->style().color, color);
        QCOMPARE(first->style().fontSize, size);
        // Bold comes from choosing another font face, not from the style's flags, so both flags
        // stay false even in the rows that expect the Bold face.
        QVERIFY(!first->style().bold && !first->style().italic);
        const auto boxes = find<PdfBox>(item);
        // The text box is recognised by its minimum width of 500. isEmpty() has to be tested
        // first, because first() must not be called on an empty list.
        QCOMPARE(!boxes.isEmpty() && boxes.first()->minWidth() == 500, inTextBox);
    }

    // The given size replaces both defaults, 10 for booleans and 12 for text. QMarginsF takes
    // left, top, right, bottom, so a boolean has a gap of 5 below it.
    void getItemHonoursTheSize()
    {
        QCOMPARE(find<PdfText>(pdf_util::getItem(Value(false), theme(), 8.0)).first()->style().fontSize, 8.0);
        QCOMPARE(find<PdfText>(pdf_util::getItem(Value("x"), theme(), 8.0)).first()->style().fontSize, 8.0);
        QCOMPARE(find<PdfPadding>(pdf_util::getItem(Value(true), theme())).first()->margins(), QMarginsF(0, 0, 0, 5));
    }

    void emptyValuesGiveEmptyElements()
    {
        QVERIFY(std::dynamic_pointer_cast<PdfEmpty>(pdf_util::getItem(Value(), theme())));
        QVERIFY(std::dynamic_pointer_cast<PdfEmpty>(pdf_util::getItem(Value(ValueList{}), theme())));
    }

    // A text becomes a picture only if it is a key in the theme's images, so the image has to be
    // inserted before getItem() runs; the second address was not inserted and stays text. The
    // width comes out as 100, not as the picture's own 40.
    void preloadedImageUrlShowsThePicture()
    {
        PdfThemeData t = theme();
        QImage picture(40, 30, QImage::Format_RGB32);
        t.images.insert(QStringLiteral("http://files/a.png"), picture);
        const auto image = std::dynamic_pointer_cast<PdfImage>(pdf_util::getItem(Value("http://files/a.png"), t));
        QVERIFY(image);
        QCOMPARE(image->intrinsicWidth(*std::make_unique<PdfContext>(&picture)), 100.0);
        QCOMPARE(texts(pdf_util::getItem(Value("http://files/b.png"), t)), QStringLiteral("http://files/b.png"));
    }

    // The second row holds only nulls and yields no box, hence one box for two rows. In the first
    // row the keys become spaced headings, except image_url, whose value appears as text without a
    // heading because no such image is loaded.
    void subFormRowsAreHeadedValuesInBorderedBoxes()
    {
        const ValueMap row{{"FirstName", "Ann"}, {"image_url", "not loaded"}, {"Done", true}};
        const ValueList rows{Value(row), Value(ValueMap{{"FirstName", Value()}, {"Done", Value()}})};
        const QList<PdfElementPtr> boxes = pdf_util::getRowsOf(rows, theme());
        QCOMPARE(boxes.size(), 1);
        const auto box = std::dynamic_pointer_cast<PdfBox>(boxes.first());
        QCOMPARE(box->border().width, 1.0);
        QCOMPARE(box->border().color, QColor(0x9E9E9E));
        QCOMPARE(std::dynamic_pointer_cast<PdfPadding>(box->children().first())->margins(), QMarginsF(2, 0, 0, 0));

        const auto column = find<PdfColumn>(box).first();
        QCOMPARE(column->crossAlignment(), Qt::AlignHCenter);
        // The order is the one in which the map was written; sorting by key would put Done first.
        QCOMPARE(texts(column), QStringLiteral("First Name|Ann|not loaded|Done|YES"));
        QStringList headings;
        for (const auto &h : find<PdfHeading>(column)) {
            QCOMPARE(h->level(), 3);
            headings << h->title();
        }
        QCOMPARE(headings, (QStringList{"First Name", "Done"}));
        QCOMPARE(find<PdfText>(column).first()->style().face().styleName, QStringLiteral("Bold"));
        QCOMPARE(std::dynamic_pointer_cast<PdfPadding>(column->children()[1])->margins(), QMarginsF(10, 0, 0, 0));
    }

    // A single value is aligned inside its padding, while a list becomes a column with one padded
    // child per entry.
    void tableCellsAreLeftAlignedAndPadded()
    {
        const auto cell = std::dynamic_pointer_cast<PdfPadding>(pdf_util::getTableCell(Value("x"), theme(), 12.0));
        QCOMPARE(cell->margins(), QMarginsF(2, 2, 2, 2));
        QCOMPARE(std::dynamic_pointer_cast<PdfAlign>(cell->children().first())->alignment(),
                 Qt::AlignLeft | Qt::AlignVCenter);
        const PdfElementPtr list = pdf_util::getTableCell(strings({"a", "b"}), theme(), 12.0);
        const auto listColumn = find<PdfColumn>(list).first();
        QCOMPARE(listColumn->children().size(), 2);
        QCOMPARE(std::dynamic_pointer_cast<PdfPadding>(listColumn->children().first())->margins(), QMarginsF(1, 1, 1, 1));
    }

    // width() is optional, so the expected value is wrapped to check both that it is set and that
    // it is 400. Level 2 ranks a title one above the level 3 headings made by getRowsOf().
    void titleIsAHeadingInAFixedBox()
    {
        const PdfElementPtr title = pdf_util::getTitle(QStringLiteral("HAZARD"), Qt::AlignHCenter, theme().titleStyle);
        QCOMPARE(std::dynamic_pointer_cast<PdfBox>(title)->width(), std::optional<double>(400));
        const auto heading = find<PdfHeading>(title).first();
        QCOMPARE(heading->level(), 2);
        QCOMPARE(heading->title(), QStringLiteral("HAZARD"));
        QCOMPARE(find<PdfText>(title).first()->align(), Qt::AlignHCenter);
        QCOMPARE(find<PdfPadding>(title).first()->margins(), QMarginsF(2, 2, 2, 2));
    }

    // The first list sets the number of result rows, and the filler f stands in where a later list
    // runs out. {a, b, c} with {x} gives a,x then b,f then c,f. In the next row y is dropped,
    // because the first list has just one entry.
    void transpose_data()
    {
        using Lists = QList<QList<QString>>;
        QTest::addColumn<Lists>("lists");
        QTest::addColumn<Lists>("expected");
        QTest::newRow("shorter later list") << Lists{{"a", "b", "c"}, {"x"}} << Lists{{"a", "x"}, {"b", "f"}, {"c", "f"}};
        QTest::newRow("longer later list") << Lists{{"a"}, {"x", "y"}} << Lists{{"a", "x"}};
        QTest::newRow("nothing") << Lists{} << Lists{};
    }
    void transpose()
    {
        using Lists = QList<QList<QString>>;
        QFETCH(Lists, lists);
        QFETCH(Lists, expected);
        QCOMPARE(pdf_util::transpose<QString>(lists, [] { return QStringLiteral("f"); }), expected);
    }

    // A list matches whole entries, while a text matches any key it contains: the list holding B
    // leaves AB false, but the text AB sets A, B and AB.
    void getAsBoolMap_data()
    {
        QTest::addColumn<Value>("values");
        QTest::addColumn<Value>("expected");
        QTest::newRow("list") << strings({"B"}) << Value(ValueMap{{"A", false}, {"B", true}, {"AB", false}});
        QTest::newRow("text") << Value("AB") << Value(ValueMap{{"A", true}, {"B", true}, {"AB", true}});
        QTest::newRow("null") << Value() << Value(ValueMap{{"A", false}, {"B", false}, {"AB", false}});
    }
    void getAsBoolMap()
    {
        QFETCH(Value, values);
        QFETCH(Value, expected);
        const ValueList result = pdf_util::getAsBoolMap(values, {"A", "B", "AB"});
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first(), expected);
        // Pins the key order as well: it follows the choices passed in, where sorting would put AB
        // before B.
        QCOMPARE(result.first().toMap().keys(), (QStringList{"A", "B", "AB"}));
    }

    // Of the texts here only "1" is true; even "yes" gives false. Whole numbers are true unless 0,
    // and a fraction gives null, not a boolean.
    void checked_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<Value>("expected");
        QTest::newRow("\"0\"") << Value("0") << Value(false);
        QTest::newRow("\"1\"") << Value("1") << Value(true);
        QTest::newRow("\"yes\"") << Value("yes") << Value(false);
        QTest::newRow("2") << Value(2) << Value(true);
        QTest::newRow("0") << Value(0) << Value(false);
        QTest::newRow("2.5") << Value(2.5) << Value();
        QTest::newRow("true") << Value(true) << Value(true);
        QTest::newRow("null") << Value() << Value();
    }
    void checked()
    {
        QFETCH(Value, value);
        QFETCH(Value, expected);
        const Value result = pdf_util::checked(value);
        // The type is compared first so that null and false cannot pass for each other, however
        // Value defines equality.
        QCOMPARE(result.type(), expected.type());
        QCOMPARE(result, expected);
    }

    void styleChoosesItsFace()
    {
        const PdfThemeData t = theme();
        QCOMPARE(pdf_util::getStyle(t.mainStyle, Qt::red, true).face().styleName, QStringLiteral("Bold"));
        QCOMPARE(pdf_util::getStyle(t.mainStyle, Qt::red, false, true).face().styleName, QStringLiteral("Italic"));
        QCOMPARE(pdf_util::getStyle(t.mainStyle, Qt::red, true, true).face().styleName, QStringLiteral("Bold Italic"));
        QCOMPARE(pdf_util::getStyle(t.titleStyle, Qt::red, true).face(), t.titleStyle.font);
        const PdfTextStyle sized = pdf_util::getStyle(t.mainStyle, Qt::red, false, false, 9.0);
        QCOMPARE(sized.fontSize, 9.0);
        QCOMPARE(sized.color, QColor(Qt::red));
        // No size is passed here, so the 9 of the incoming style carries over.
        QCOMPARE(pdf_util::getStyle(sized, Qt::blue).fontSize, 9.0);
        QCOMPARE(t.mainStyle.font.family, QStringLiteral("Roboto"));
        QCOMPARE(t.titleStyle.font.family, QStringLiteral("Bebas Neue"));
    }
};

// The class is declared in a .cpp file, so its meta-object code comes from the .moc included
// below; without that include the program does not link.
QTEST_MAIN(UtilTest)
#include "tst_util.moc"
