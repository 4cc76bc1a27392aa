// The five named registers, each from a small hand-written set of
// submissions, read back with the PDF tools.

#include "DataTestSupport.h"
#include "PdfTools.h"
#include "hazard_register.h"
#include "hazardous_substances_register.h"
#include "induction_training_register.h"
#include "injury_and_incident.h"
#include "toolbox.h"

#include <QtTest>

using namespace ombrel;

namespace {

// Builds five ready-made registers from small sets of submissions and checks what ends up on the
// page. Each test gets its builder from the register's own factory function, passes it through
// build() with a plain definition, and reads the file back as lines of text and as word boxes.
// Lines settle content and order; boxes settle columns, alignment and text size. The temporary and
// cache directories are redirected once before the tests, and a new AppFixture surrounds each one.
SubmissionPtr submission(const ValueMap &data)
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Fixture"));
    s->setData(data);
    return s;
}

// The title given here goes into the definition, not the page heading: the tests expect each
// register to draw its own. The field list is empty, so the registers have to work from the
// submitted values.
DefinitionPtr form(const QString &title)
{
    return std::make_shared<const FormDefinition>(title, QStringLiteral("Fixture"), FieldList{}, nullptr,
                                                  [] { return SubmissionList(); },
                                                  [](SubmissionPtr) { return QString(); }, false);
}

QString build(const std::shared_ptr<RegisterTablePDF> &builder, const SubmissionList &submissions)
{
    // Blocks until the export has finished, so the temporary pointer that callers pass in lives
    // long enough. There is no catch here: a PdfError isn't turned into a message.
    return QCoro::waitFor(builder->getPDF(submissions, form(QStringLiteral("Fixture Register"))));
}

Value strings(const QStringList &list)
{
    return Value::fromStringList(list);
}

// The lines between `from` and the next line equal to `to`.
QStringList between(const QStringList &lines, const QString &from, const QString &to)
{
    const qsizetype start = lines.indexOf(from);
    const qsizetype end = lines.indexOf(to, start + 1);
    return start < 0 || end < 0 ? QStringList() : lines.mid(start + 1, end - start - 1);
}

} // namespace

class RegistersTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    std::unique_ptr<testsupport::AppFixture> app;

private slots:
    void initTestCase()
    {
        // Set before the first fixture and export, so that temporary and cached files go into
        // `tmp`, which removes itself at the end.
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", tmp.path().toLocal8Bit());
    }
    void init() { app = std::make_unique<testsupport::AppFixture>(); }
    // Destroys the fixture before init() makes the next one, so two don't overlap.
    void cleanup() { app.reset(); }

    void toolboxMeetingsStandSideBySide()
    {
        // The first meeting fills several rows; the second has just a client and a date, so its
        // cells further down are blank.
        const SubmissionList meetings{
            submission({{"ClientName", "Acme Ltd"}, {"MeetingDate", "2024-03-05T09:00:00.000"},
                        {"Site", strings({"Wharf"})}, {"Attendees", strings({"Ann", "Bob"})},
                        {"Issues", strings({"Ladders"})}, {"HazardReminderWho", "Cat"}}),
            submission({{"ClientName", "Beta Co"}, {"MeetingDate", "2024-04-02T00:00:00.000"}}),
        };
        const QString path = build(toolbox::getToolboxPDF(), meetings);
        QVERIFY(pdftools::check(path));
        QCOMPARE(pdftools::info(path, QStringLiteral("Page size")), QStringLiteral("595.28 x 841.89 pts (A4)"));
        QCOMPARE(pdftools::pages(path), 1);
        const QStringList lines = pdftools::drawn(path);
        QCOMPARE(lines.first(), QStringLiteral("TOOLBOX/SAFETY MEETING"));
        // Each title is followed by one value per meeting, which shows that meetings are columns
        // here and fields are rows.
        QVERIFY(lines.contains(QStringLiteral("COMPANY Acme Ltd Beta Co")));
        // The time is shown for 09:00 but left out for midnight, which stands for a date without a
        // time.
        QVERIFY(lines.contains(QStringLiteral("DATE 05/03/24 9:00AM 02/04/24")));
        // List items are drawn one to a line, so the two names stand below their title. The end
        // marker is just part of the next title, because that title wraps.
        QCOMPARE(between(lines, QStringLiteral("SITE Wharf"), QStringLiteral("ISSUES RAISED / SUBJECTS")),
                 (QStringList{"ATTENDEES", "Ann", "Bob"}));
        // Joining the lines with spaces lets wrapped titles be found as one string.
        const QString all = lines.join(u' ');
        qsizetype at = 0;
        for (const char *title : {"COMPANY", "DATE", "SITE", "ATTENDEES", "ISSUES RAISED / SUBJECTS DISCUSSED",
                                  "EQUIPMENT TEST & TAGGING ASSIGNED TO", "EQUIPMENT TEST & TAGGING DUE",
                                  "EQUIPMENT TEST & TAGGING COMPLETED", "HEALTH MONITORING TYPE",
                                  "HEALTH MONITORING ASSIGNED TO", "HEALTH MONITORING DUE",
                                  "HEALTH MONITORING COMPLETED", "EMERGENCY DRILL TYPE", "EMERGENCY DRILL ASSIGNED TO",
                                  "EMERGENCY DRILL DUE", "EMERGENCY DRILL COMPLETED",
                                  "CHECK HAZARD REGISTER ASSIGNED TO Cat", "CHECK HAZARD REGISTER DUE",
                                  "CHECK HAZARD REGISTER COMPLETED"}) {
            // Each search starts just past the start of the previous hit, so the titles must
            // appear in this order. A missing title gives -1, which is less than `at` and fails.
            const qsizetype next = all.indexOf(QLatin1String(title), at);
            QVERIFY2(next >= at, title);
            at = next + 1;
        }
        const auto x = [&](const char *word) { return pdftools::word(path, 1, word).box.left(); };
        // The titles come first, then the meetings from left to right in the order they were
        // passed.
        QVERIFY(x("COMPANY") < x("Acme") && x("Acme") < x("Beta"));
        // A list item starts at the same left edge as a plain value of the same meeting, give or
        // take 3 points.
        QVERIFY(std::abs(x("Ann") - x("Acme")) < 3);
    }

    void hazardRegister()
    {
        // The two hazards store the same facts differently. Harm comes from HarmText in one and
        // Harm in the other, and the assessment from Assess or AssessText, so both forms are
        // covered.
        const SubmissionList hazards{
            submission({{"Hazard", "Ladder work"},
                        {"HarmText", Value(ValueList{"Falls", Value(ValueMap{{"Other", "Bruising"}, {"Hazards", "Ladder work"}})})},
                        {"Controls", "Keep three points of contact"},
                        {"Assess", "Daily,Weekly"},
                        {"AnnualReviewText", Value(ValueList{Value(ValueMap{{"date", "2024-03-05T00:00:00.000"}})})}}),
            submission({{"Hazard", "Forklifts"},
                        {"Harm", "Crushing"},
                        {"Controls", "Marked walkways\r\n\r\nSpotter when reversing near the loading bay doors, always, every single shift"},
                        {"AssessText", strings({"Constant"})}}),
        };
        const QString path = build(hazard_register::getHazardRegisterPDF(), hazards);
        QVERIFY(pdftools::check(path));
        QCOMPARE(pdftools::info(path, QStringLiteral("Page size")), QStringLiteral("841.89 x 595.28 pts (A4)"));
        const QStringList lines = pdftools::drawn(path);
        QCOMPARE(lines.first(), QStringLiteral("HAZARD REGISTER"));
        // Nested values are flattened to lines. The map inside HarmText gives its key "Other" and
        // then "Bruising", while its "Hazards" entry isn't drawn. "Daily,Weekly" is split at the
        // comma, and the review shows its key and a formatted date.
        QCOMPARE(between(lines, QStringLiteral("HAZARD HARM CONTROLS ASSESS ANNUAL REVIEW"), QStringLiteral("Forklifts Crushing")),
                 (QStringList{"Ladder work", "Falls", "Other", "Bruising", "Keep three points of contact", "Daily", "Weekly",
                              "date", "05/03/24"}));
        // Takes everything from the second hazard to the end. Joining undoes the line wraps, and
        // the exact comparison also shows that the blank line in the controls is dropped.
        const QString second = lines.mid(lines.indexOf(QStringLiteral("Forklifts Crushing"))).join(u' ');
        QCOMPARE(second, QStringLiteral("Forklifts Crushing Marked walkways Spotter when reversing near the loading bay "
                                        "doors, always, every single shift Constant"));
        const pdftools::Word keep = pdftools::word(path, 1, QStringLiteral("Keep"));
        const pdftools::Word ladder = pdftools::word(path, 1, QStringLiteral("Ladder"));
        // The controls column uses smaller text: its words must be less than 80% as high as those
        // of the hazard column.
        QVERIFY(keep.box.height() < ladder.box.height() * 0.8);
        // Confirms by position that the split parts are stacked, not set side by side.
        QVERIFY(pdftools::word(path, 1, QStringLiteral("Daily")).box.top() < pdftools::word(path, 1, QStringLiteral("Weekly")).box.top());
    }

    void hazardousSubstancesInventory()
    {
        // SDSDocument holds a bare number and has no column of its own. It is there to show that
        // it stays out of the output.
        const QString path = build(hazardous_substances_register::getHazardousSubstancesRegisterPDF(),
                                   {submission({{"Product", "Bleach"}, {"SafetySheets", true},
                                                {"SheetExpiresOn", "2025-01-31T00:00:00.000"}, {"UNNumber", "1791"},
                                                {"Maximum", "20 L"}, {"Location", "Store room"},
                                                {"StorageRequirements", "Cool and dry"}, {"SDSDocument", 48213}})});
        QCOMPARE(pdftools::info(path, QStringLiteral("Page size")), QStringLiteral("841.89 x 595.28 pts (A4)"));
        const QStringList lines = pdftools::drawn(path);
        QCOMPARE(lines.first(), QStringLiteral("HAZARDOUS SUBSTANCES INVENTORY"));
        // One submission gives one line in column order, with true shown as YES and the expiry
        // date without a time.
        QVERIFY(lines.contains(QStringLiteral("Bleach YES 31/01/25 1791 20 L Store room Cool and dry")));
        const auto x = [&](const char *word) { return pdftools::word(path, 1, word).box.left(); };
        // Each title is located by its first word, so the order can be checked even where a title
        // wraps.
        QVERIFY(x("Product") < x("Data") && x("Data") < x("SDS") && x("SDS") < x("UN") && x("UN") < x("Maximum")
                && x("Maximum") < x("Location") && x("Location") < x("Storage"));
        QVERIFY(!lines.join(u' ').contains(QStringLiteral("48213")));
    }

    void inductionRegister_data()
    {
        QTest::addColumn<QStringList>("resources");
        QTest::addColumn<QStringList>("shown");
        // With no recorded resources the register falls back on four names of its own.
        QTest::newRow("built-in resources") << QStringList{}
                                            << QStringList{"Induction/ Training Info NO", "Hazard Register NO",
                                                           "Hazards Notice NO", "Care Card YES"};
        // Recorded resources replace the built-in ones, and "Site Map", stored twice, must be
        // listed once.
        QTest::newRow("recorded resources") << QStringList{"Site Map", "Care Card", "Site Map"}
                                            << QStringList{"Site Map NO", "Care Card YES"};
    }
    void inductionRegister()
    {
        QFETCH(QStringList, resources);
        QFETCH(QStringList, shown);
        // The records must be stored before the build, or the register would show the built-in
        // names.
        for (const QString &name : resources)
            testsupport::AppFixture::stored(QStringLiteral("InductionResource"), {{"Name", name}});
        // One induction type and one resource are chosen, so exactly those should read YES and the
        // rest NO.
        const QString path = build(induction_training_register::getInductionTrainingRegisterPDF(),
                                   {submission({{"InductionDate", "2024-03-05T00:00:00.000"}, {"People", "Ann Lee"},
                                                {"Type", strings({"Client Induction"})},
                                                {"InductionResourcesText", strings({"Care Card"})}})});
        const QStringList lines = pdftools::drawn(path);
        QCOMPARE(lines.first(), QStringLiteral("INDUCTION REGISTER"));
        const QString all = lines.join(u' ');
        // The four types are the same for both data rows; the trailing space joins them to the
        // resources that follow.
        const QString types = QStringLiteral("05/03/24 Ann Lee New Worker Induction NO New Site Induction NO "
                                             "Client Induction YES Regular Training NO ");
        QVERIFY2(all.contains(types + shown.join(u' ')), qPrintable(all));
    }

    void incidentAndInjuryRegister()
    {
        // The flags arrive as booleans, numbers and strings, and some are absent, so the test
        // covers how each form is read. Time holds a full timestamp, of which just the clock part
        // should be shown.
        const SubmissionList incidents{
            submission({{"Date", "2024-03-05T00:00:00.000"}, {"Time", "1970-01-01T14:30:00.000"}, {"Details", "alpha"},
                        {"ActionFirstAid", true}, {"ActionCorrective", false}, {"ActionHazardReview", "1"},
                        {"WorksafeNotification", "1"}, {"CompanyInvestigation", true}, {"ToolboxDiscussion", 0}}),
            submission({{"Date", "2024-03-06T00:00:00.000"}, {"Details", "bravo"}, {"WorksafeNotification", "0"}}),
            submission({{"Details", "charlie"}}),
        };
        const QString path = build(injury_and_incident::getIandIRegisterPDF(), incidents);
        const QStringList lines = pdftools::drawn(path);
        QCOMPARE(lines.first(), QStringLiteral("INCIDENT AND INJURY REGISTER"));
        const QString all = lines.join(u' ');
        // True and "1" bring in an action's label, while the false ActionCorrective leaves no
        // trace. The closing YES YES NO are the notification "1", the investigation true and the
        // discussion 0.
        QVERIFY2(all.contains(QStringLiteral("Tuesday, March 5, 2024 2:30PM alpha First Aid Hazard Register Review YES YES NO")),
                 qPrintable(all));
        // Without a Time the date stands alone. The string "0" reads as NO, not as a set flag.
        QVERIFY2(all.contains(QStringLiteral("Wednesday, March 6, 2024 bravo NO")), qPrintable(all));
        // Nothing follows "charlie", so flags that were not submitted stay blank and don't turn
        // into NO.
        QVERIFY2(all.trimmed().endsWith(QStringLiteral("charlie")), qPrintable(all));
        // The date column is set smaller, at less than 90% of the height of the details.
        QVERIFY(pdftools::word(path, 1, QStringLiteral("Tuesday,")).box.height()
                < pdftools::word(path, 1, QStringLiteral("alpha")).box.height() * 0.9);
        // bravo's NO sits under the Worksafe title.
        const pdftools::Word title = pdftools::word(path, 1, QStringLiteral("Worksafe"));
        const pdftools::Word bravo = pdftools::word(path, 1, QStringLiteral("bravo"));
        const pdftools::Word company = pdftools::word(path, 1, QStringLiteral("Company"));
        const pdftools::Word immediate = pdftools::word(path, 1, QStringLiteral("Immediate"));
        // Compares horizontal centres, because an answer and its title differ in width.
        const auto apart = [](const pdftools::Word &a, const pdftools::Word &b) {
            return std::abs(a.box.center().x() - b.box.center().x());
        };
        int found = 0;
        for (const pdftools::Word &w : pdftools::words(path, 1)) {
            // Picks the answers on bravo's row, within 6 points of its centre, so those of the
            // other incidents don't count.
            if ((w.text == QLatin1String("NO") || w.text == QLatin1String("YES"))
                && std::abs(w.box.center().y() - bravo.box.center().y()) < 6) {
                // The answer must be nearer to the Worksafe title than to either of the other two,
                // so a blank neighbour hasn't shifted it into the wrong column.
                QVERIFY(apart(w, title) < apart(w, company) && apart(w, title) < apart(w, immediate));
                ++found;
            }
        }
        // Without this count the loop would pass if it met no answer at all. Exactly one also
        // shows that the blank flags drew nothing.
        QCOMPARE(found, 1);
    }
};

// Provides main() with an application object; the moc include below supplies the meta-object code
// for the class defined in this .cpp file.
QTEST_MAIN(RegistersTest)
#include "tst_registers.moc"
