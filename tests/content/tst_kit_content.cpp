/*
 * Checks the content table in the resources against the pictures compiled in with it and the SVG
 * sources of the art folder. initTestCase loads the table once and the other tests only read it.
 * The section and card tests go from a table entry to its picture, check size and pixels, and for
 * cards also compare the wording with the SVG. The last test goes the other way, from the files
 * back to the table, so that neither side can hold something the other lacks.
 */
#include "kit_content.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Maps a key of the table to the word used in file names: "v" with section 3 gives vesh_pg_3.png.
// The order of a QHash is not fixed, so nothing may depend on the order of a loop over it.
const QHash<QString, QString> variantWords{{"v", "vesh"}, {"d", "dask"}, {"l", "lumo"}, {"k", "kovel"}};

// A render that lost its drawing (an unreadable SVG, dropped elements)
// comes out as one flat colour, or as little more than its background:
// in every drawn picture the background covers well under three quarters.
void verifyDrawn(const QImage& image, const QString& what)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        // The cast holds only for 32-bit pixels, which is why loadResource converts each picture
        // to ARGB32 first.
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x]];
    }
    int largest = 0;
    for (int n : std::as_const(counts))
        largest = std::max(largest, n);
    // Widened before multiplying, so that a large picture cannot overflow int. A section picture
    // has 800 x 450 = 360000 pixels, so its most frequent colour must cover fewer than 270000.
    const qsizetype pixels = qsizetype(image.width()) * image.height();
    // A failed check returns from this helper only: the test is marked as failed, but the caller
    // goes on with its next step.
    QVERIFY2(counts.size() > 1, qPrintable(what + " is one flat colour"));
    QVERIFY2(largest < pixels * 75 / 100, qPrintable(what + " is nearly blank"));
}

// Gives a null image both for a missing file and for one that does not decode, since converting a
// null image gives a null image. Callers need just one isNull check.
QImage loadResource(const QString& assetPath)
{
    const QString path = kit_content::resourcePath(assetPath);
    if (!QFile::exists(path))
        return {};
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// The text lines a picture draws, as a reader would see them.
QStringList svgTexts(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    QXmlStreamReader xml(&in);
    while (!xml.atEnd()) {
        xml.readNext();
        // Child elements are included, so a line broken into tspan parts comes back as one string.
        if (xml.isStartElement() && xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    // A parse error drops the texts found before it, so a damaged file looks like an unreadable
    // one and not like a card with missing lines.
    return xml.hasError() ? QStringList{} : texts;
}

} // namespace

class TestKitContent : public QObject {
    Q_OBJECT

    QJsonObject table;

private slots:
    // QtTest runs this before the other tests and skips them all if it fails, so they can rely on
    // a table that is not empty.
    void initTestCase()
    {
        table = kit_content::table();
        QVERIFY2(!table.isEmpty(), "the content table is missing from the resources or is not a JSON object");
        QCOMPARE(QFile::exists(kit_content::contentResource), true);
    }

    void keys()
    {
        QStringList keys = table.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"cards", "d", "k", "l", "v"}));
    }

    // The counts add up to 9 + 8 + 8 + 10 = 35, the number noStrayPictures expects, so a new
    // section changes both places.
    void sections_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("count");
        QTest::newRow("vesh") << "v" << 9;
        QTest::newRow("dask") << "d" << 8;
        QTest::newRow("lumo") << "l" << 8;
        QTest::newRow("kovel") << "k" << 10;
    }

    void sections()
    {
        QFETCH(QString, key);
        QFETCH(int, count);
        const QJsonArray list = table.value(key).toArray();
        QCOMPARE(list.size(), count);
        QSet<QString> titles;
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject section = list.at(i).toObject();
            const QString where = key + " section " + QString::number(i + 1);
            // QJsonObject returns its keys sorted, so the expected list is in alphabetical order.
            // An additional key fails as much as a missing one.
            QCOMPARE(section.keys(), (QStringList{"Content", "Image", "Title"}));

            const QString title = section.value("Title").toString();
            QVERIFY2(!title.trimmed().isEmpty(), qPrintable(where + " has no title"));
            // The set is new for each row, so two variants may share a title but two sections of
            // one variant may not.
            QVERIFY2(!titles.contains(title), qPrintable(where + " repeats a title"));
            titles.insert(title);

            const QString image = section.value("Image").toString();
            // Pictures are numbered from 1 in the order of the array: the first section under "d"
            // must name dask_pg_1.png. Moving a section therefore means renaming pictures.
            QCOMPARE(image, QString("assets/images/%1_pg_%2.png").arg(variantWords.value(key)).arg(i + 1));
            const QImage picture = loadResource(image);
            QVERIFY2(!picture.isNull(), qPrintable(image + " is not in the resources or does not decode"));
            QCOMPARE(picture.size(), QSize(800, 450));
            verifyDrawn(picture, image);

            // Splitting an empty text still gives one empty entry, which fails the count. A
            // newline at the end gives an empty last point, which the loop below rejects.
            const QStringList points = section.value("Content").toString().split('\n');
            QVERIFY2(points.size() >= 4, qPrintable(where + " has fewer than four points"));
            for (const QString& point : points)
                QVERIFY2(!point.trimmed().isEmpty() && point == point.trimmed(),
                         qPrintable(where + " has an empty or padded line"));
        }
    }

    void cards_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("back");
        for (auto it = variantWords.cbegin(); it != variantWords.cend(); ++it) {
            QTest::newRow(qPrintable(it.value() + "-front")) << it.key() << false;
            QTest::newRow(qPrintable(it.value() + "-back")) << it.key() << true;
        }
    }

    void cards()
    {
        QFETCH(QString, key);
        QFETCH(bool, back);
        const QString word = variantWords.value(key);
        const QString side = back ? "back" : "front";
        const QString asset = kit_content::careCardAsset(word, back);
        // For "l" and the back this is care-card-lumo-back.jpg. The same word and side also name
        // the SVG read further down.
        QCOMPARE(asset, QString("assets/images/care-card-%1-%2.jpg").arg(word, side));

        const QImage picture = loadResource(asset);
        QVERIFY2(!picture.isNull(), qPrintable(asset + " is not in the resources or does not decode"));
        QCOMPARE(picture.size(), QSize(1000, 630));
        verifyDrawn(picture, asset);

        // The texts a business would replace are the ones the card shows.
        const QJsonObject card = table.value("cards").toObject().value(key).toObject()
                                     .value(back ? "Back" : "Front").toObject();
        // A missing level in the lookup gives an empty object instead of an error, so a missing
        // card shows up here as an empty image name.
        QCOMPARE(card.value("Image").toString(), asset);
        const QStringList drawn = svgTexts(QString(QUILLON_ART) + "/care-card-" + word + "-" + side + ".svg");
        QVERIFY2(!drawn.isEmpty(), "the card's SVG source cannot be read");
        const QString title = card.value("Title").toString();
        // The list is searched for a whole entry, so the title must be the full content of one
        // text element; a part of a longer line does not count.
        QVERIFY2(drawn.contains(title), qPrintable(asset + " does not show its title: " + title));
        if (back)
            QCOMPARE(title, QString("In an emergency"));
        const QJsonArray points = card.value("Points").toArray();
        // The lower bound also keeps the loop below from passing on an empty list.
        QVERIFY(points.size() >= 5 && points.size() <= 6);
        for (const QJsonValue& point : points)
            QVERIFY2(drawn.contains(point.toString()), qPrintable(asset + " does not show: " + point.toString()));
    }

    // Every compiled-in picture belongs to a section or a card side, and so
    // does every drawn source: nothing stray, nothing left unrendered.
    void noStrayPictures()
    {
        QSet<QString> expected;
        for (auto it = variantWords.cbegin(); it != variantWords.cend(); ++it) {
            for (const QJsonValue& section : table.value(it.key()).toArray())
                expected.insert(QFileInfo(section.toObject().value("Image").toString()).fileName());
            expected.insert(QFileInfo(kit_content::careCardAsset(it.value(), false)).fileName());
            expected.insert(QFileInfo(kit_content::careCardAsset(it.value(), true)).fileName());
        }
        // 35 sections and 4 x 2 card sides. The set drops repeated names, so a picture used twice
        // makes the sum too small.
        QCOMPARE(expected.size(), 35 + 8);

        const QStringList compiled = QDir(":/assets/images").entryList(QDir::Files);
        QCOMPARE(QSet<QString>(compiled.cbegin(), compiled.cend()), expected);

        QSet<QString> sources;
        for (const QString& svg : QDir(QUILLON_ART).entryList({"*.svg"}, QDir::Files))
            sources.insert(QFileInfo(svg).completeBaseName());
        // Sources are SVG while the compiled pictures are PNG or JPG, so the two are compared
        // without extension: care-card-dask-back.jpg needs care-card-dask-back.svg.
        QSet<QString> stems;
        for (const QString& name : std::as_const(expected))
            stems.insert(QFileInfo(name).completeBaseName());
        QCOMPARE(sources, stems);
    }
};

QTEST_GUILESS_MAIN(TestKitContent)
#include "tst_kit_content.moc"
