// The register table builder: whole files read back with the PDF tools.

#include "DataTestSupport.h"
#include "DatePattern.h"
#include "FileFieldDef.h"
#include "PdfError.h"
#include "PdfTools.h"
#include "RegisterTablePDF.h"
#include "ScriptedHttpServer.h"
#include "TestImages.h"
#include "TextFieldDef.h"
#include "pdf_assets.h"

#include <QtTest>

using namespace ombrel;

namespace {

// Builds PDFs with RegisterTablePDF, reads the finished files back through pdftools, and checks
// text, positions, fonts, colours and file names. The helpers make the inputs: submissions hold
// value maps, columns are functions that pull one value from such a map, and build() runs the
// export coroutine to its end and hands back the file path. Errors take a side road through
// attempt(), which turns a PdfError into a message and an empty path. The test class points the
// temporary and cache directories at its own folder before the first export, and gives each test a
// new AppFixture, whose log some tests read.
DefinitionPtr form(const QString &title, FieldList fields = {}, FormOptions options = {},
                   std::function<QString(SubmissionPtr)> titleOf = nullptr)
{
    // An empty std::function throws when called, so callers that don't care about submission
    // titles get one that returns an empty string.
    if (!titleOf)
        titleOf = [](SubmissionPtr) { return QString(); };
    return std::make_shared<const FormDefinition>(
        title, QStringLiteral("TestForm"), fields, nullptr, [] { return SubmissionList(); }, titleOf, false, options);
}

SubmissionPtr submission(const ValueMap &data)
{
    // The type name matches the one form() gives its definition.
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("TestForm"));
    s->setData(data);
    return s;
}

// Makes a column that shows the field `k` unchanged. The name is captured by value because the
// function is called during the export, long after the argument has gone.
RegisterTablePDF::Column key(const QString &k)
{
    return [k](const ValueMap &data) { return data.value(k); };
}

// The way callers await an export: errors arrive as PdfError at the co_await.
QCoro::Task<QString> attempt(RegisterTablePDF &builder, SubmissionList submissions, DefinitionPtr definition,
                             QString *error)
{
    // The co_await has to stand inside this try. Returning the task itself would let the exception
    // surface in the caller, past the catch.
    try {
        co_return co_await builder.getPDF(submissions, definition);
    } catch (const PdfError &e) {
        *error = e.message();
        // An empty path is the sign of failure that callers test for; the reason travels in
        // `error`.
        co_return QString();
    }
}

// Runs the export synchronously. attempt() takes the builder by reference and `failure` by
// pointer, which holds because waitFor() doesn't return before the coroutine has finished.
QString build(RegisterTablePDF &builder, const SubmissionList &submissions, const DefinitionPtr &definition,
              QString *error = nullptr)
{
    QString failure;
    const QString path = QCoro::waitFor(attempt(builder, submissions, definition, &failure));
    // A caller that passes `error` expects the failure and checks it. For the others the message
    // goes to the test output, so that a later check on an empty path can be traced to its cause.
    if (error)
        *error = failure;
    else if (!failure.isEmpty())
        qWarning() << failure;
    return path;
}

// Compares channel by channel, with the tolerance included. The two row colours differ by 43, 43
// and 34, so the default of 3 absorbs rendering noise without mixing them up.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The row colours met going down the page at `x`, one entry per band.
QList<QColor> bandsAt(const QImage &page, int x)
{
    const QColor even(0xE7E8EC);
    const QColor odd(0xBCBDCA);
    QList<QColor> bands;
    for (int y = 0; y < page.height(); ++y) {
        const QColor c = page.pixelColor(x, y);
        // A pixel of neither colour, such as text or white paper, gives an invalid QColor and is
        // passed over. It doesn't end the band, so a row crossed by text still counts once. Two
        // neighbouring rows of the same colour would merge into one entry, which makes the count
        // fall short when the alternation breaks.
        const QColor band = near(c, even) ? even : near(c, odd) ? odd : QColor();
        if (band.isValid() && (bands.isEmpty() || bands.last() != band))
            bands << band;
    }
    return bands;
}


} // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase() once, then init()
// and cleanup() around each test and each data row. A slot ending in _data supplies the rows for
// the slot of the same name.
class RegisterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    std::unique_ptr<testsupport::AppFixture> app;

private slots:
    void initTestCase()
    {
        // Qt takes its temporary path from TMPDIR and, on Linux, its cache path from
        // XDG_CACHE_HOME. Both must be set before an export asks for them, or the files would land
        // outside `tmp` and the path checks would fail.
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", tmp.path().toLocal8Bit());
    }
    void init() { app = std::make_unique<testsupport::AppFixture>(); }
    // Assigning a new fixture in init() would construct it before the old one is destroyed.
    // Resetting here keeps two from being alive together.
    void cleanup() { app.reset(); }

    void landscapeRegisterFlowsWithTitleRowAndRowColours()
    {
        QStringList notes;
        for (int l = 1; l <= 8; ++l)
            notes << QStringLiteral("note line %1").arg(l);
        SubmissionList subs;
        // The number is padded to two digits so that a search for "Entry 03" can't also hit entry
        // 30, as "Entry 3" would.
        for (int i = 1; i <= 40; ++i)
            subs << submission({{"Name", QStringLiteral("Entry %1").arg(i, 2, 10, QLatin1Char('0'))},
                                {"Notes", i == 3 ? notes.join(u'\n') : QStringLiteral("ok")}});
        RegisterTablePDF builder(QStringLiteral("TEST REGISTER"), {{"Name", key("Name")}, {"Notes", key("Notes")}});
        const QString path = build(builder, subs, form(QStringLiteral("Test Register")));

        QVERIFY(path.startsWith(tmp.path() + QStringLiteral("/quillon/")));
        // With more than one submission the file name ends in the day of the export, and the space
        // in the title becomes an underscore.
        QVERIFY(path.endsWith(QStringLiteral("/Test_Register-") + DatePattern::format(DateTime::now(), "dd-MM-yyyy") + ".pdf"));
        QVERIFY(pdftools::check(path));
        // No options were passed, so this also fixes landscape A4 as the default.
        QCOMPARE(pdftools::info(path, QStringLiteral("Page size")), QStringLiteral("841.89 x 595.28 pts (A4)"));
        const int pages = pdftools::pages(path);
        QVERIFY(pages >= 2);
        // Each page has to repeat the heading and the title row, with the column title ahead of
        // the first entry, and end with its own page number.
        for (int page = 1; page <= pages; ++page) {
            const QString t = pdftools::text(path, page);
            QVERIFY(t.contains(QStringLiteral("TEST REGISTER")));
            QVERIFY(t.indexOf(QStringLiteral("Name")) < t.indexOf(QStringLiteral("Entry")));
            QVERIFY(t.trimmed().endsWith(QStringLiteral("Page %1").arg(page)));
        }
        const QString all = pdftools::text(path);
        QVERIFY(all.indexOf(QStringLiteral("note line 6")) < all.indexOf(QStringLiteral("note line 7")));
        QVERIFY(all.indexOf(QStringLiteral("Entry 03")) < all.indexOf(QStringLiteral("note line 7")));
        QVERIFY(all.indexOf(QStringLiteral("note line 8")) < all.indexOf(QStringLiteral("Entry 04")));

        QStringList faces;
        for (const QString &line : pdftools::fonts(path)) {
            QVERIFY(line.contains(QStringLiteral("TrueType")));
            QVERIFY(line.contains(QStringLiteral(" yes ")));
            // The first word of a line is the face name. The names are sorted before comparing, so
            // the order in which the file lists its fonts doesn't matter, while a third face or a
            // duplicate would fail.
            faces << line.section(u' ', 0, 0);
        }
        faces.sort();
        QCOMPARE(faces, (QStringList{"BebasNeueBold", "Roboto-Medium"}));

        // Title row, 40 entries and one continuation row, alternating from the title row.
        const QImage first = pdftools::render(path, 1);
        // Samples six pixels inside the right margin, where the short notes leave the row colour
        // bare. The margin in points serves directly as a pixel count, as this rendering uses one
        // pixel per point.
        const QList<QColor> bands = bandsAt(first, first.width() - int(2 * RegisterTablePDF::cm) - 6);
        const QString firstText = pdftools::text(path, 1);
        const int entriesOnFirst = int(firstText.count(QStringLiteral("Entry ")));
        // One band for the title row, one for each entry that starts on this page, and one more if
        // the continuation of entry 03 is here too. With 20 entries and that continuation it would
        // be 22.
        QCOMPARE(bands.size(), 1 + entriesOnFirst + (firstText.contains(QStringLiteral("note line 7")) ? 1 : 0));
        // Exact comparison works because bandsAt() returns the reference colours, not the pixels
        // it measured.
        for (int i = 0; i < bands.size(); ++i)
            QCOMPARE(bands[i], QColor(i % 2 == 0 ? 0xE7E8EC : 0xBCBDCA));
        const QImage second = pdftools::render(path, 2);
        // The second page starts again with the title row's colour, whatever colour the first page
        // ended on.
        QCOMPARE(bandsAt(second, second.width() - int(2 * RegisterTablePDF::cm) - 6).first(), QColor(0xE7E8EC));

        const QJsonArray outline = pdftools::outline(path);
        // The outline has one entry per page, and the column titles hang below it. Index 1 is the
        // second page, which shows that pages after the first get theirs as well.
        QCOMPARE(outline.size(), pages);
        QCOMPARE(outline[1][QStringLiteral("title")].toString(), QStringLiteral("TEST REGISTER"));
        QStringList kids;
        for (const QJsonValue &kid : outline[1][QStringLiteral("kids")].toArray())
            kids << kid[QStringLiteral("title")].toString();
        QCOMPARE(kids, (QStringList{"Name", "Notes"}));
    }

    void headerLogoAndGreyFooter()
    {
        RegisterTablePDF builder(QStringLiteral("LOGO"), {{"Name", key("Name")}});
        const QString path = build(builder, {submission({{"Name", "x"}})}, form(QStringLiteral("Logo")));
        // At 144 dots per inch a point is two pixels wide, hence `px` below.
        const QImage page = pdftools::render(path, 1, 144);
        const double px = 2.0; // pixels per point
        const double margin = 2 * RegisterTablePDF::cm;
        // The shield's dark blue at the left of the header, 1 cm below the margin.
        bool logo = false;
        // Searches a window 30 points wide and 40 high, which is 60 by 80 pixels. One matching
        // pixel is enough, so the test doesn't depend on the exact shape of the logo.
        for (int y = int((margin + RegisterTablePDF::cm) * px); y < int((margin + RegisterTablePDF::cm + 40) * px); ++y) {
            for (int x = int(margin * px); x < int((margin + 30) * px); ++x)
                logo = logo || near(page.pixelColor(x, y), QColor(0x1E3A5F), 8);
        }
        QVERIFY(logo);
        const pdftools::Word footer = pdftools::word(path, 1, QStringLiteral("Page"));
        // Word boxes are in points with y growing downwards. The footer must end no higher than 20
        // points above the bottom margin, and "Page" must end within 60 points of the right
        // margin, which leaves room for the number.
        QVERIFY(footer.box.bottom() > 595.28 - margin - 20);
        QVERIFY(footer.box.right() > 841.89 - margin - 60);
        // Smoothed glyph edges blend into the paper, so the darkest pixel comes closest to the
        // real text colour. 0x9E is 158, so values from 146 to 170 pass, while black text would
        // end up near 0.
        int darkest = 255;
        for (int y = int(footer.box.top() * px); y < int(footer.box.bottom() * px); ++y) {
            for (int x = int(footer.box.left() * px); x < int(footer.box.right() * px); ++x)
                darkest = std::min(darkest, qGray(page.pixel(x, y)));
        }
        QVERIFY2(std::abs(darkest - 0x9E) <= 12, qPrintable(QString::number(darkest)));
    }

    void verticalFormHasLeftAlignedTitlesDownTheFirstColumn()
    {
        RegisterTablePDF::Options options;
        options.landscape = false;
        options.verticalForm = true;
        // The second column is titled "LongerTitle" but reads field B: a title and the field
        // behind it are independent.
        RegisterTablePDF builder(QStringLiteral("ONE"),
                                 {{"A", key("A")}, {"LongerTitle", key("B")}, {"C", key("C")}}, options);
        const QString path = build(builder, {submission({{"A", "alpha"}, {"B", "beta"}, {"C", "gamma"}})},
                                   form(QStringLiteral("One")));
        QCOMPARE(pdftools::info(path, QStringLiteral("Page size")), QStringLiteral("595.28 x 841.89 pts (A4)"));
        const pdftools::Word a = pdftools::word(path, 1, QStringLiteral("A"));
        const pdftools::Word longer = pdftools::word(path, 1, QStringLiteral("LongerTitle"));
        const pdftools::Word c = pdftools::word(path, 1, QStringLiteral("C"));
        // Comes before the geometry, because the box of a word that wasn't found says nothing
        // about layout.
        QVERIFY(!a.text.isEmpty() && !longer.text.isEmpty() && !c.text.isEmpty());
        // The titles differ greatly in width, so centred ones would have left edges far more than
        // 1.5 points apart.
        QVERIFY(std::abs(a.box.left() - longer.box.left()) < 1.5);
        QVERIFY(std::abs(c.box.left() - longer.box.left()) < 1.5);
        QVERIFY(a.box.top() < longer.box.top() && longer.box.top() < c.box.top());
        for (const char *value : {"alpha", "beta", "gamma"}) {
            const pdftools::Word v = pdftools::word(path, 1, value);
            // Measured against the widest title, so the values are shown to have a column of their
            // own.
            QVERIFY(v.box.left() > longer.box.right());
        }
        // The value shares a row with its title; six points allow for differing glyph heights.
        QVERIFY(std::abs(pdftools::word(path, 1, "beta").box.center().y() - longer.box.center().y()) < 6);
    }

    void exclusionsRemoveWholeColumnsOrBlankCells()
    {
        FormOptions options;
        // "Secret" is excluded for both submissions, "Partial" just where Hide is set. The second
        // submission has no Hide, which reads as false.
        options.excludeField = [](const QString &field, const ValueMap &data) {
            return field == QLatin1String("Secret") || (field == QLatin1String("Partial") && data.value("Hide").toBool());
        };
        const DefinitionPtr definition = form(QStringLiteral("Excl"), {}, options);
        RegisterTablePDF::Options builderOptions;
        // The definition is given to the builder's options here and again to getPDF() through
        // build().
        builderOptions.definition = definition;
        RegisterTablePDF builder(QStringLiteral("EXCL"),
                                 {{"Name", key("Name")}, {"Secret", key("Secret")}, {"Partial", key("Partial")}},
                                 builderOptions);
        const QString path = build(builder,
                                   {submission({{"Name", "first"}, {"Secret", "s1"}, {"Partial", "hidden"}, {"Hide", true}}),
                                    submission({{"Name", "second"}, {"Secret", "s2"}, {"Partial", "shown"}})},
                                   definition);
        const QString t = pdftools::text(path);
        // A field excluded in every submission loses its title along with its values. "Partial" is
        // excluded in one of two, so its column stays and the first cell is blank.
        QVERIFY(!t.contains(QStringLiteral("Secret")) && !t.contains(QStringLiteral("s1")) && !t.contains(QStringLiteral("s2")));
        QVERIFY(t.contains(QStringLiteral("Partial")));
        QVERIFY(!t.contains(QStringLiteral("hidden")));
        QVERIFY(t.contains(QStringLiteral("shown")));
        // The logged titles are those left after exclusion, joined by commas.
        QVERIFY(app->logText().contains(QStringLiteral("{QVL}-Titles: Name,Partial-{LogManagerLevel.INFO}")));
    }

    void emptyExportKeepsItsColumns()
    {
        FormOptions options;
        // Excludes every field, yet with no submissions there is no data to exclude it for, so
        // both titles must survive.
        options.excludeField = [](const QString &, const ValueMap &) { return true; };
        const DefinitionPtr definition = form(QStringLiteral("Empty"), {}, options);
        RegisterTablePDF::Options builderOptions;
        builderOptions.definition = definition;
        RegisterTablePDF builder(QStringLiteral("EMPTY"), {{"Name", key("Name")}, {"Notes", key("Notes")}}, builderOptions);
        const QString path = build(builder, {}, definition);
        // Without submissions the name is the title alone, with neither a day nor a submission
        // title added.
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Empty.pdf"));
        QVERIFY(pdftools::drawn(path).contains(QStringLiteral("Name Notes")));
    }

    void titlesComeFromTheTitleMapAndPriorityOrderMovesWholeColumns()
    {
        RegisterTablePDF::Options options;
        // "Untitled" is missing from the map on purpose: its column stays, with an empty title.
        options.titleMap = QHash<QString, QString>{{"Date", "Date"}, {"EmployeeID", "Employee"}};
        options.textSizeMap = QHash<QString, double>{{"EmployeeID", 8}};
        RegisterTablePDF builder(QStringLiteral("PRIO"),
                                 {{"Date", key("Date")}, {"Untitled", key("U")}, {"EmployeeID", key("E")}}, options);
        // The order goes by the mapped title "Employee", not the column name "EmployeeID".
        // "Nowhere" matches no column and has no effect.
        builder.priorityOrder = {"Employee", "Nowhere"};
        const QString path = build(builder, {submission({{"Date", "today"}, {"U", "untitled"}, {"E", "bob"}})},
                                   form(QStringLiteral("Prio")));
        // The last comma is followed by the empty title of the unmapped column.
        QVERIFY(app->logText().contains(QStringLiteral("{QVL}-Titles: Employee,Date,-{LogManagerLevel.INFO}")));
        const pdftools::Word bob = pdftools::word(path, 1, QStringLiteral("bob"));
        const pdftools::Word today = pdftools::word(path, 1, QStringLiteral("today"));
        // The value moved to the front together with its title, and the other two columns kept
        // their order.
        QVERIFY(bob.box.left() < today.box.left());
        QVERIFY(today.box.left() < pdftools::word(path, 1, QStringLiteral("untitled")).box.left());
        // Text size is looked up by column name, so the 8 set for "EmployeeID" applies although
        // the title shown is "Employee".
        QVERIFY(bob.box.height() < today.box.height() * 0.8);
        QVERIFY(pdftools::word(path, 1, QStringLiteral("Employee")).box.left() < pdftools::word(path, 1, QStringLiteral("Date")).box.left());
    }

    void photosAreFetchedAndAFailureShowsTheUrl()
    {
        testsupport::ScriptedHttpServer server;
        // One picture and one 404, in the order of the submissions that use them.
        server.script({testsupport::ScriptedReply::answer(200, testsupport::pngOf(QColor(0x1565C0)), "image/png"),
                       testsupport::ScriptedReply::answer(404, "missing", "text/plain")});
        const QString good = server.baseUrl() + QStringLiteral("/p/1.png");
        const QString bad = server.baseUrl() + QStringLiteral("/p/2.png");
        const DefinitionPtr definition = form(
            QStringLiteral("Photos"), {std::make_shared<TextFieldDef>("Name", "Name"), std::make_shared<FileFieldDef>("Photo", "Photo"),
                                       std::make_shared<FileFieldDef>("Doc", "Doc", FileFieldDef::Settings{false, FileType::DOCUMENT})});
        RegisterTablePDF builder(QStringLiteral("PHOTOS"), {{"Name", key("Name")}, {"Photo", key("Photo")}});
        const QString path = build(builder,
                                   {submission({{"Name", "one"}, {"Photo", Value(ValueMap{{"ID", 1}, {"image_url", good}})}}),
                                    submission({{"Name", "two"}, {"Photo", Value(ValueMap{{"ID", 2}, {"image_url", bad}})}}),
                                    submission({{"Name", "three"}, {"Doc", Value(ValueMap{{"image_url", bad}})}})},
                                   definition);
        // The third submission has a document with a URL but no photo. Two requests show that the
        // document wasn't fetched.
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(pdftools::check(path));
        const QString t = pdftools::text(path);
        // The URL may be wrapped across lines in its cell, so finding its tail is enough.
        QVERIFY(t.contains(QStringLiteral("/p/2.png")) || t.contains(QStringLiteral("2.png")));
        QVERIFY(!t.contains(QStringLiteral("1.png")));
        QVERIFY(app->logText().contains(QStringLiteral("Unable to load image ") + bad));
        const QImage page = pdftools::render(path, 1);
        int blue = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x)
                blue += near(page.pixelColor(x, y), QColor(0x1565C0), 6) ? 1 : 0;
        }
        // The picture is one flat colour, so its matching pixels measure its drawn area. About
        // 7500 are expected and 5400 required, which leaves room for blended edges.
        QVERIFY2(blue > 90 * 60, qPrintable(QString::number(blue))); // about 100 x 75 points of photo
    }

    void filenames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("submissionTitle");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("name");
        // Several submissions add the day. The content keeps the slash, while the file name turns
        // it into a dash and spaces into underscores.
        QTest::newRow("list") << "Toolbox/Safety Meeting" << 2 << "" << "Toolbox/Safety Meeting-07-03-2024"
                              << "Toolbox-Safety_Meeting-07-03-2024";
        // A single submission adds its own title instead of the day. "A & B (first)" first loses
        // its spaces to give "A&B(first)"; the file name then spells out the ampersand and drops
        // the brackets.
        QTest::newRow("one") << "Hazard Register" << 1 << "A & B (first)" << "Hazard Register-A&B(first)"
                             << "Hazard_Register-AandBfirst";
        QTest::newRow("none") << QString::fromUtf8("Product\xC2\xAE List") << 0 << "" << QString::fromUtf8("Product\xC2\xAE List")
                              << "Product_List";
        // Slashes, colon, angle brackets, quote, bar and star become dashes, the space an
        // underscore and the ampersand "and"; the other signs vanish.
        QTest::newRow("every character") << "a!b?c(d)e~f#g$h%i^j/k\\l:m<n>o\"p|q*r s&t" << 0 << ""
                                         << "a!b?c(d)e~f#g$h%i^j/k\\l:m<n>o\"p|q*r s&t"
                                         << "abcdefghij-k-l-m-n-o-p-q-r_sandt";
    }
    void filenames()
    {
        QFETCH(QString, title);
        QFETCH(int, count);
        QFETCH(QString, submissionTitle);
        QFETCH(QString, content);
        QFETCH(QString, name);
        const DefinitionPtr definition = form(title, {}, {}, [submissionTitle](SubmissionPtr) { return submissionTitle; });
        SubmissionList subs;
        for (int i = 0; i < count; ++i)
            subs << submission({});
        // A fixed day keeps the expected names constant. 7 March comes out as 07-03, day first.
        const DateTime day = DateTime::local(2024, 3, 7, 15, 0);
        QCOMPARE(PdfSubmission::getFilenameContent(definition, subs, day), content);
        QCOMPARE(PdfSubmission::getFilename(definition, subs, day), name);
    }

    void missingFontEndsTheExport()
    {
        QTemporaryDir empty;
        // An empty directory as asset root makes the font lookup fail.
        pdf_assets::setRoot(empty.path());
        RegisterTablePDF builder(QStringLiteral("X"), {{"Name", key("Name")}});
        QString error;
        const QString path = build(builder, {submission({{"Name", "x"}})}, form(QStringLiteral("Missing")), &error);
        // The root is put back before the checks, because a failing QVERIFY leaves the function at
        // once and later exports would then find no fonts.
        pdf_assets::setRoot(QStringLiteral(":/"));
        QVERIFY(path.isEmpty());
        QVERIFY2(error.startsWith(QStringLiteral("Unable to load asset assets/fonts/")), qPrintable(error));
        // A failed export must not leave a file behind. The name ends in a dash because the single
        // submission has an empty title.
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("quillon/Missing-.pdf"))));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included below or the
// program won't link.
QTEST_MAIN(RegisterTest)
#include "tst_register.moc"
