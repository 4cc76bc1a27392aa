// The export entry point and the generic layout, on the catalogue's forms
// and on stored submissions.

#include "CheckboxFieldDef.h"
#include "DataTestSupport.h"
#include "DateFieldDef.h"
#include "PdfTools.h"
#include "ScriptedHttpServer.h"
#include "TestImages.h"
#include "TextFieldDef.h"
#include "TitleFieldDef.h"
#include "all_forms.h"
#include "generic_form.h"
#include "pdf_export.h"

#include <QtTest>

using namespace ombrel;
using testsupport::AppFixture;

namespace {

// Exports submissions to PDF files and reads the files back with command-line tools, so most
// checks look at what is really drawn: text lines, page size, fonts and pixels. A test stores its
// submissions through AppFixture, takes a definition from the catalogue or from handMade(), and
// gets the path of the written file from exportOf(). Two tests also look at the columns of the
// generic form builder and find the column titles in the application's log. The fixture and the
// catalogue are made anew for each test.
QString exportOf(const SubmissionList &submissions, const DefinitionPtr &definition)
{
    // Runs an event loop until the coroutine has finished, so a test can use the path as if from a
    // plain call.
    return QCoro::waitFor(pdf_export::getPdfFile(submissions, definition));
}

// Makes a definition that is not in the catalogue. Its title is fixed, while the type must match
// the one the submissions are stored under. Title and identifier both end up in the file name:
// "Hand Made" and "first one" give Hand_Made-firstone.pdf.
DefinitionPtr handMade(const QString &type, FieldList fields)
{
    // The first function supplies no submissions; the tests pass theirs to exportOf() themselves.
    return std::make_shared<const FormDefinition>(QStringLiteral("Hand Made"), type, fields, nullptr,
                                                  [] { return SubmissionList(); },
                                                  [](SubmissionPtr) { return QStringLiteral("first one"); }, false);
}


// The stored data as text, so that a comparison before and after an export also notices a change
// in how a value is written, such as a date in another format.
QString storedData(const SubmissionPtr &s)
{
    return s->getValue(QStringLiteral("Data")).toText();
}

} // namespace

// Keeps one temporary directory for the whole run. As it is declared first, it is destroyed last,
// after the fixture that may have files in it.
class ExportTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // Set only between init() and cleanup(); tests read the application's log through it.
    std::unique_ptr<AppFixture> app;
    QList<all_forms::Page> pages;

    // Searches the pages loaded by init(), so it is of use only while a test is running.
    DefinitionPtr catalogue(const QString &type) { return all_forms::definitionFor(pages, type); }

private slots:
    // Runs once, before init() makes the first fixture. On Linux Qt takes its temporary and cache
    // paths from these two variables, and the tools started by the tests inherit them, so such
    // files go into a directory that is removed at the end.
    void initTestCase()
    {
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", tmp.path().toLocal8Bit());
    }
    void init()
    {
        app = std::make_unique<AppFixture>();
        pages = all_forms::pages();
    }
    void cleanup()
    {
        // The reverse of init(): the catalogue is dropped before the fixture it was loaded under.
        pages.clear();
        app.reset();
    }

    // With a single submission each title stands beside its value on an upright page. The values
    // are printed decoded, the date as 05/03/24 and the tick as YES, while the stored submission
    // must keep its raw texts.
    void oneSubmissionIsLaidOutSidewaysFromDecodedCopies()
    {
        const DefinitionPtr definition =
            handMade(QStringLiteral("HandMade"), {std::make_shared<TextFieldDef>("Full name", "Name"),
                                                  std::make_shared<DateFieldDef>("Date of event", "When"),
                                                  std::make_shared<CheckboxFieldDef>("Reported", "Reported")});
        const SubmissionPtr stored = AppFixture::stored(
            QStringLiteral("HandMade"), {{"Name", "Ann Lee"}, {"When", "2024-03-05"}, {"Reported", "yes"}});
        // Taken before the export, as the checks at the end need the untouched text to compare
        // with.
        const QString before = storedData(stored);

        const QString path = exportOf({stored}, definition);
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Hand_Made-firstone.pdf"));
        QCOMPARE(pdftools::info(path, QStringLiteral("Page size")), QStringLiteral("595.28 x 841.89 pts (A4)"));
        // drawn() reduces runs of spaces to one, so a title and its value on the same line read as
        // "Full name Ann Lee" whatever the gap between the columns.
        const QStringList lines = pdftools::drawn(path);
        QVERIFY2(lines.contains(QStringLiteral("Full name Ann Lee")), qPrintable(lines.join(u'|')));
        QVERIFY(lines.contains(QStringLiteral("Date of event 05/03/24")));
        QVERIFY(lines.contains(QStringLiteral("Reported YES")));

        QCOMPARE(storedData(stored), before);
        QCOMPARE(stored->rawData().value("When"), Value("2024-03-05"));
        // Reads the store afresh: one result shows that the decoded copy was not saved as a second
        // submission, and the text shows that it did not replace the first.
        const SubmissionList again = data_manager::getAllSubmissions(QStringLiteral("HandMade"));
        QCOMPARE(again.size(), 1);
        QCOMPARE(storedData(again.first()), before);
    }

    void injuryReportIsTidiedShowsItsPhotoAndEndsWithTheNote()
    {
        testsupport::ScriptedHttpServer server;
        // The photo is a plain colour, so it can be found again among the pixels of the rendered
        // pages. The script holds one reply, and the test later insists on exactly one request.
        server.script({testsupport::ScriptedReply::answer(200, testsupport::pngOf(QColor(0x2E7D32)), "image/png")});
        const QString photo = server.baseUrl() + QStringLiteral("/assets/Uploads/incident-photo-0001.png");
        const SubmissionPtr report = AppFixture::stored(
            "InjuryIncidentModel", {{"BusinessName", "Acme"}, {"TypeOfEvent", "Minor"}, {"Weather", "None"},
                                    {"Lighting", "Dim"}, {"Treatment", "First aid"},
                                    {"IncidentPhoto1", Value(ValueMap{{"ID", 41}, {"image_url", photo}})}});
        const QString path = exportOf({report}, catalogue(QStringLiteral("InjuryIncidentModel")));
        QVERIFY(pdftools::check(path));
        QCOMPARE(server.requests().size(), 1);
        const QStringList lines = pdftools::drawn(path);
        QVERIFY2(lines.contains(QStringLiteral("Type of Event Minor (non-notifable)")), qPrintable(lines.join(u'|')));
        // The stored "None" is left out, so the line consists of the title alone. "Dim" in the
        // next check is a real answer and stays.
        QVERIFY(lines.contains(QStringLiteral("Weather (if event happened outside)")));
        QVERIFY(lines.contains(QStringLiteral("Lighting (either natural or artificial) Dim")));
        const QString all = lines.join(u' ');
        QVERIFY(!all.contains(QStringLiteral("None")));
        QVERIFY(!all.contains(QStringLiteral("incident-photo")));
        // The lines were joined with spaces, so the note is recognised even if it was wrapped over
        // several lines.
        QVERIFY(all.endsWith(QStringLiteral("Note ") + generic_form::retentionNote));

        int green = 0;
        // Goes through every page, as the test does not depend on where the photo lands.
        for (int page = 1; page <= pdftools::pages(path); ++page) {
            const QImage image = pdftools::render(path, page);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Each channel may be off by up to 5, which leaves room for small colour
                    // changes on the way. The comparison counts as 1 or 0 in the sum.
                    green += std::abs(c.red() - 0x2E) < 6 && std::abs(c.green() - 0x7D) < 6 && std::abs(c.blue() - 0x32) < 6;
                }
            }
        }
        // Rendering at 72 dpi makes one pixel per point, so this asks for more than 5850 pixels,
        // the area of a picture of 90 by 65 points.
        QVERIFY2(green > 90 * 65, qPrintable(QString::number(green)));
    }

    // Names as people write them: every letter the PDF's fonts can draw comes
    // back out of the file; only what no font of the PDF can draw is left out.
    void lettersBeyondAsciiArePrintedAsWritten()
    {
        const DefinitionPtr definition = handMade(
            QStringLiteral("Names"),
            {std::make_shared<TextFieldDef>("Surname", "Surname"), std::make_shared<TextFieldDef>("Iwi", "Iwi"),
             std::make_shared<TextFieldDef>("Greek", "Greek"), std::make_shared<TextFieldDef>("Russian", "Russian"),
             std::make_shared<TextFieldDef>("Mixed", "Mixed")});
        // Spelling out the UTF-8 bytes keeps these texts independent of the encoding the compiler
        // assumes for the source.
        const QString muller = QString::fromUtf8("M\xC3\xBCller");
        const QString maori = QString::fromUtf8("M\xC4\x81ori: T\xC5\xABhoe, Ng\xC4\x81ti");
        const QString greek = QString::fromUtf8("\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1");
        const QString russian = QString::fromUtf8("\xD0\x94\xD0\xBE\xD0\xB1\xD1\x80\xD1\x8B\xD0\xB9 "
                                                  "\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x8C");
        // Curly quotes and a bullet as before; a CJK letter and an emoji that no font of the PDF has.
        const QString mixed = QString::fromUtf8("\xE2\x80\x9CKia ora\xE2\x80\x9D \xE2\x80\xA2 \xE7\x8E\x8B\xF0\x9F\x91\x8D "
                                                "\xC5\x8Ctautahi");
        const SubmissionPtr stored = AppFixture::stored(
            QStringLiteral("Names"),
            {{"Surname", muller}, {"Iwi", maori}, {"Greek", greek}, {"Russian", russian}, {"Mixed", mixed}});

        const QString path = exportOf({stored}, definition);
        QVERIFY(pdftools::check(path));
        const QStringList lines = pdftools::drawn(path);
        const QString all = lines.join(u'|');
        QVERIFY2(lines.contains(QStringLiteral("Surname ") + muller), qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("Iwi ") + maori), qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("Greek ") + greek), qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("Russian ") + russian), qPrintable(all));
        // Curly double quotes come out as straight single ones and the bullet as a hyphen. The CJK
        // letter and the emoji vanish, and a double space left in their place would be reduced to
        // one by drawn().
        QVERIFY2(lines.contains(QStringLiteral("Mixed 'Kia ora' - ") + QString::fromUtf8("\xC5\x8Ctautahi")), qPrintable(all));
        // Every letter is drawn with the PDF's own fonts, none with a font of this machine.
        for (const QString &font : pdftools::fonts(path))
            QVERIFY2(font.contains(QStringLiteral("Roboto")) || font.contains(QStringLiteral("Bebas")), qPrintable(font));
    }

    void statementShowsHazardsWithRegisterControlsInGroupsOfEight()
    {
        QStringList controls;
        // The number is padded to two digits: "control 01" to "control 10". Ten controls make one
        // full group of eight and a rest of two.
        for (int i = 1; i <= 10; ++i)
            controls << QStringLiteral("control %1").arg(i, 2, 10, QLatin1Char('0'));
        // The register separates the controls with \r\n and the statement below with \n, so both
        // line endings have to be split properly.
        AppFixture::stored(QStringLiteral("Hazard"), {{"Hazard", "Working at height"}, {"Controls", controls.join("\r\n")}});
        const SubmissionPtr statement = AppFixture::stored(
            QStringLiteral("SafeWorkProcess"),
            {{"YourName", "Sam"}, {"HazardText", "Working at height"}, {"Controls", controls.join("\n")}});
        const QString path = exportOf({statement}, catalogue(QStringLiteral("SafeWorkProcess")));
        const QStringList lines = pdftools::drawn(path);
        const qsizetype eighth = lines.indexOf(QStringLiteral("control 08"));
        const qsizetype cont = lines.indexOf(QStringLiteral("Working at height cont."));
        // The hazard is repeated with "cont." straight after the eighth control. indexOf gives -1
        // for a missing line, and -1 + 1 would match a heading at index 0, hence the check that
        // eighth is above 0.
        QVERIFY2(eighth > 0 && cont == eighth + 1, qPrintable(lines.join(u'|')));
        QCOMPARE(lines.mid(cont + 1, 2), (QStringList{"control 09", "control 10"}));
        // The register and the statement both hold the controls, yet each must be printed once,
        // with no separate "Controls" field.
        QCOMPARE(lines.count(QStringLiteral("control 01")), 1);
        QVERIFY(!lines.join(u' ').contains(QStringLiteral("Controls")));
    }

    void titleFieldsShareOneColumnUnderTheLastTitle()
    {
        const DefinitionPtr definition = handMade(
            QStringLiteral("Titled"), {std::make_shared<TextFieldDef>("A title", "A"), std::make_shared<TitleFieldDef>("First heading"),
                                       std::make_shared<TextFieldDef>("B title", "B"), std::make_shared<TitleFieldDef>("Second heading")});
        const auto builder = generic_form::getGenericForm(definition, false);
        // Title fields have no key of their own, so both fall under the empty key. The column
        // keeps the place of the first one, between A and B, and takes the title of the last, as
        // the log line below shows.
        QCOMPARE(builder->columns.keys(), (QStringList{"A", "", "B"}));
        QVERIFY(!builder->landscape);
        exportOf({AppFixture::stored("Titled", {{"A", "a1"}, {"B", "b1"}}), AppFixture::stored("Titled", {{"A", "a2"}})},
                 definition);
        QVERIFY(app->logText().contains(QStringLiteral("{QVL}-Titles: A title,Second heading,B title-{LogManagerLevel.INFO}")));
    }

    void trainingRecordEndsWithAnUntitledEmployeeColumn()
    {
        // The training records hold just the ID "e1"; the name can be printed only if this
        // employee is in the store.
        AppFixture::stored(QStringLiteral("Employee"), {{"ID", "e1"}, {"Name", "Ann Lee"}});
        const SubmissionList records{AppFixture::stored("EmployeeTrainingRecord", {{"EmployeeID", "e1"}, {"Competency", "Forklift"}}),
                                     AppFixture::stored("EmployeeTrainingRecord", {{"EmployeeID", "e1"}, {"Competency", "First aid"}})};
        const QString path = exportOf(records, catalogue(QStringLiteral("EmployeeTrainingRecord")));
        const QString log = app->logText();
        // Takes the newest titles line, in case there are earlier ones, and cuts it off before the
        // log level.
        const qsizetype from = log.lastIndexOf(QStringLiteral("{QVL}-Titles: "));
        const QString titles = log.mid(from, log.indexOf(QStringLiteral("{LogManagerLevel"), from) - from);
        // The comma at the end is followed by an empty title, that of the added column. The hyphen
        // belongs to the log line, which puts one before the level.
        QCOMPARE(titles, QStringLiteral("{QVL}-Titles: Employee,Trained in...,Verified By,Trainer,Training Date,-"));
        QVERIFY(pdftools::drawn(path).contains(QStringLiteral("Ann Lee Forklift")));
        // The column reads the stored employee link; the decoded copy holds the name instead.
        const auto builder = generic_form::getGenericForm(catalogue(QStringLiteral("EmployeeTrainingRecord")), false);
        QCOMPARE(builder->columns.keys().last(), QStringLiteral("Employee"));
        // Calls the column's function directly with a map that holds nothing but the link, so the
        // name must come from the stored employee.
        QCOMPARE((*builder->columns.find(QStringLiteral("Employee")))({{"EmployeeID", "e1"}}), Value("Ann Lee"));
    }

    // Hazards do not go through the generic layout: the page lies on its side, 841.89 points wide,
    // and starts with the register's own heading and column titles.
    void formsWithTheirOwnLayoutUseIt()
    {
        const SubmissionList hazards{AppFixture::stored("Hazard", {{"Hazard", "Noise"}, {"Controls", "Ear muffs"}}),
                                     AppFixture::stored("Hazard", {{"Hazard", "Dust"}, {"Controls", "Masks"}})};
        const QString path = exportOf(hazards, catalogue(QStringLiteral("Hazard")));
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("Hazard_Register-")));
        QCOMPARE(pdftools::info(path, QStringLiteral("Page size")), QStringLiteral("841.89 x 595.28 pts (A4)"));
        const QStringList lines = pdftools::drawn(path);
        QCOMPARE(lines.first(), QStringLiteral("HAZARD REGISTER"));
        QVERIFY(lines.contains(QStringLiteral("HAZARD HARM CONTROLS ASSESS ANNUAL REVIEW")));
    }
};

// Creates a GUI application when Qt Gui is linked, so a machine without a display needs a platform
// plugin such as offscreen.
QTEST_MAIN(ExportTest)
#include "tst_export.moc"
