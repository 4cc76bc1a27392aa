// uses-server
// Catalogue forms filled in through their editors, as a user would, and
// submitted: what the local store holds afterwards, in its stored encodings,
// and what reaches the server.

#include "CatalogueHooks.h"
#include "DataTestSupport.h"
#include "DateField.h"
#include "DialogHooks.h"
#include "EditForm.h"
#include "FormDisplay.h"
#include "FormFieldWidget.h"
#include "ReminderSetup.h"
#include "ServerProcess.h"
#include "ServerSignIn.h"
#include "SqliteDatabase.h"
#include "all_forms.h"
#include "hazard_forms.h"
#include "notification_manager.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

// The account seeded once in initTestCase() and signed in to before each test, so both places must
// use the same pair.
const QString ana = QStringLiteral("ana@harbour.example");
const QString anaPw = QStringLiteral("tide-table-42");

// The stored Data of every submission of a form, read from the database file
// on a connection of its own.
QList<QJsonObject> storedData(const QString &dbPath, const QString &formType, const QString &id = QString())
{
    // A separate connection sees what the app has committed to the file, not what it merely holds
    // in memory.
    SqliteDatabase db(dbPath);
    const SqlResult rows =
        id.isEmpty() ? db.select(QStringLiteral("SELECT \"Data\" FROM \"QVLFormSubmission\" WHERE \"FormType\" = ?"),
                                 {formType})
                     : db.select(QStringLiteral("SELECT \"Data\" FROM \"QVLFormSubmission\" WHERE \"FormType\" = ? AND "
                                                "\"ID\" = ?"),
                                 {formType, id});
    QList<QJsonObject> all;
    // Text that does not parse becomes an empty object, so the size of the result is still the
    // number of rows found.
    for (const QList<QVariant> &row : rows.rows)
        all << QJsonDocument::fromJson(row.first().toString().toUtf8()).object();
    return all;
}

// A form in its editor, in a window of the size the editor must work at.
struct Editing
{
    // Parent and owner of the editor, which is destroyed along with it.
    QWidget window;
    std::shared_ptr<FormEditingController> controller;
    EditForm *editor;
    // Raised by the controller's callback, so it tells a finished submission from a mere page
    // change.
    int submitted = 0;

    explicit Editing(const QString &formType)
    {
        const auto definition = all_forms::definitionFor(all_forms::pages(), formType);
        // The callback captures this, so the struct must stay where it was built. The controller
        // is shared with the editor, which lets a test read the submission's id afterwards.
        controller = std::make_shared<FormEditingController>(FormEditingController{
            std::make_shared<QVLFormSubmission>(formType), definition, [this] { ++submitted; }});
        window.resize(1024, 700);
        editor = new EditForm(controller, &window);
        editor->resize(window.size());
        window.show();
        QApplication::setActiveWindow(&window);
    }

    FormFieldWidget *field(const QString &id) const
    {
        FormFieldWidget *f = editor->display()->editorFor(id);
        if (!f)
            qWarning("no editor for %s", qPrintable(id));
        return f;
    }
    // Looks for a single-line "textBox", then a multi-line one, and last takes the first line edit
    // under any name. The named searches must come first, because the last would accept any line
    // edit in the field.
    void type(const QString &id, const QString &text)
    {
        QWidget *box = field(id)->findChild<QLineEdit *>("textBox");
        if (!box)
            box = field(id)->findChild<QPlainTextEdit *>("textBox");
        if (!box)
            box = field(id)->findChild<QLineEdit *>();
        box->setFocus();
        // Line breaks are typed as Return: "Ana\nBen" becomes the keys for Ana, one Return, then
        // the keys for Ben. Empty parts are kept, so two breaks in a row give two Returns.
        const QStringList lines = text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClicks(box, lines[i]);
        }
    }
    // The date to type and the button to press are lined up before pick() starts the picker.
    // pick() is a coroutine, so its end is noted in a flag that the wait below polls while events
    // run.
    void pickDate(const QString &id, const QString &typed)
    {
        DialogHooks::typeNext(typed);
        DialogHooks::answerNext("OK");
        bool done = false;
        QCoro::connect(qobject_cast<DateField *>(field(id))->pick(), &window, [&] { done = true; });
        QTRY_VERIFY(done);
        // Offscreen, nothing hands the activation back once the picker closes.
        QApplication::setActiveWindow(&window);
    }
    void choose(const QString &id, const QString &option)
    {
        auto *combo = field(id)->findChild<QComboBox *>("dropdown");
        const int index = combo->findText(option);
        // A failed check returns from this helper alone; the calling test is marked as failed but
        // carries on.
        QVERIFY2(index >= 0, qPrintable(option));
        combo->setCurrentIndex(index);
        // Qt sends activated() when a user picks an entry, not for setCurrentIndex(), so it is
        // emitted by hand for code that listens to it.
        emit combo->activated(index);
    }
    void tick(const QString &id)
    {
        QTest::mouseClick(field(id)->findChild<QAbstractButton *>("checkbox"), Qt::LeftButton);
    }
    // A button with the right label that is hidden is passed over. Returns null if none is
    // visible.
    QPushButton *button(const QString &label) const
    {
        for (auto *b : editor->findChildren<QPushButton *>("roundedButton_" + label))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    // True means that a page was shown or a submit ended, not that the submit succeeded, so tests
    // also check the page index or the submitted count. A page change counts if it has happened by
    // the time click() returns; otherwise up to five seconds are spent waiting for submitFinished.
    bool press(const QString &label)
    {
        QPushButton *b = button(label);
        if (!b) {
            QStringList shown;
            for (auto *other : editor->findChildren<QPushButton *>())
                if (other->isVisible())
                    shown << other->text();
            qWarning() << "no button" << label << "among" << shown;
            return false;
        }
        // Both spies must exist before the click, or a signal sent during click() would be missed.
        QSignalSpy finished(editor, &EditForm::submitFinished);
        QSignalSpy moved(editor, &EditForm::pageShown);
        b->click();
        return finished.count() || moved.count() || finished.wait(5000);
    }
};

} // namespace

class TestCatalogueForms : public QObject
{
    Q_OBJECT

    ServerProcess server;
    std::unique_ptr<AppFixture> app;

private slots:
    // One server and one account serve the whole run, so records uploaded by one test are still
    // there for the next.
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(!server.seedDemo(ana, anaPw).isEmpty());
    }
    // Runs before each data row as well as each test function, so each starts from a fresh
    // sign-in.
    void init()
    {
        const LoginResult login = signIn(app, server, ana, anaPw);
        QVERIFY2(login.success, qPrintable(login.message));
    }
    // Runs after a failed test too, so dialog answers that were lined up but not used do not reach
    // the next one. The store is dropped last, once posting has stopped.
    void cleanup()
    {
        DialogHooks::clear();
        CatalogueHooks::setMeetingReminders({});
        notification_manager::reset();
        // An upload still running would outlive its store.
        QTRY_VERIFY_WITH_TIMEOUT(!data_manager::posting(), 20000);
        app.reset();
    }

    void toolboxMeeting()
    {
        // Points the reminders at the fixture's own folder, where the calendar file is read back
        // further down.
        reminder_setup::install(app->dir.path());
        Editing form("HealthAndSafetyMeetingRecord");
        // The business name is worked out from the member the server sent.
        QVERIFY(!form.field("ClientName")->findChild<QLabel *>("value")->text().isEmpty());
        form.pickDate("MeetingDate", "2024-03-05");
        form.type("Site", "Harbour wharf");
        form.type("Attendees", "Ana\nBen");
        form.type("Issues", "Ladder footing");
        // The first row brought a blank one for the next.
        QLineEdit *next = form.field("Issues")->findChild<QWidget *>("row_1")->findChild<QLineEdit *>();
        next->setFocus();
        QTest::keyClicks(next, "Guard rails");
        // This reminder gets a type but no due date, while the equipment one gets a due date. A
        // single calendar event is expected from the two.
        form.type("HealthReminderType", "Hearing test");
        form.pickDate("EquipmentReminderDue", "2024-04-01");
        QVERIFY(form.press("Submit"));
        QCOMPARE(form.submitted, 1);

        const QList<QJsonObject> stored = storedData(app->dir.filePath("qvl_data.db"), "HealthAndSafetyMeetingRecord",
                                                     form.controller->submission->id());
        QCOMPARE(stored.size(), 1);
        const QJsonObject data = stored.first();
        // A picked day is stored as its midnight, with milliseconds and no time zone: 2024-03-05
        // becomes 2024-03-05T00:00:00.000.
        QCOMPARE(data["MeetingDate"].toString(), QString("2024-03-05T00:00:00.000"));
        QCOMPARE(data["EquipmentReminderDue"].toString(), QString("2024-04-01T00:00:00.000"));
        QCOMPARE(data["Site"].toString(), QString("Harbour wharf"));
        QCOMPARE(data["Attendees"].toString(), QString("Ana\nBen"));
        // The rows are joined with "|" into one string. It must end after the last filled row, so
        // a blank row at the end may not add a separator.
        QCOMPARE(data["Issues"].toString(), QString("Ladder footing|Guard rails"));
        QCOMPARE(data["HealthReminderType"].toString(), QString("Hearing test"));
        QVERIFY(!data["ClientName"].toString().isEmpty());
        // A box left unticked may be absent from the data or stored as false.
        QVERIFY(!data.contains("NA") || data["NA"].toBool() == false);

        // The open task's reminder went to the local calendar file.
        QFile calendar(app->dir.filePath("Quillon reminders.ics"));
        QVERIFY(calendar.open(QIODevice::ReadOnly));
        const QByteArray ics = calendar.readAll();
        QCOMPARE(ics.count("BEGIN:VEVENT"), 1);
        QVERIFY(ics.contains("SUMMARY:QVL reminder"));
        // The due day 2024-04-01 at 08:00, in the calendar format's compact form.
        QVERIFY(ics.contains("20240401T080000"));
        QVERIFY(ics.contains("Equipment Test & Tagging"));

        // The upload follows by itself.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(QJsonDocument(server.exportAccount(ana)).toJson())
                                     .contains("Ladder footing|Guard rails"),
                                 20000);
    }

    void jobSafetyAnalysis_data()
    {
        QTest::addColumn<QString>("harm");
        QTest::addColumn<QString>("chance");
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("registered");
        // Both rows use the same harm and differ in the chance, first entry against fourth, which
        // moves the level from High to Low. Taking the texts from the form's own lists keeps them
        // equal to the entries in the dropdowns.
        QTest::newRow("high: through the controls into the register")
            << hazard_forms::harmOptions()[0] << hazard_forms::chanceOptions()[0] << "High" << true;
        QTest::newRow("low: ends on the rating page")
            << hazard_forms::harmOptions()[0] << hazard_forms::chanceOptions()[3] << "Low" << false;
    }
    // Page indexes count from zero. Both cases go from the details to the rating page at index 1;
    // the low one submits there, the high one goes on to the controls at 2 and the register page
    // at 3.
    void jobSafetyAnalysis()
    {
        QFETCH(QString, harm);
        QFETCH(QString, chance);
        QFETCH(QString, level);
        QFETCH(bool, registered);
        Editing form("JobSafetyAnalysis");
        form.type("Name", "Ana");
        form.pickDate("AssessmentDate", "2024-03-05");
        form.type("Location", "12 Quay Street, Wellington");
        // The sign-in brings earlier tests' records from the server; this one is told apart by its text.
        const QString description = QStringLiteral("Loose decking, ") + QTest::currentDataTag();
        form.type("Description", description);
        QVERIFY(form.press("Next"));
        QCOMPARE(form.editor->pageIndex(), 1);

        form.choose("HowMuchHarm", harm);
        form.choose("WhatChanceAccident", chance);
        // Read straight after the second choice without waiting, so the level has to be worked out
        // as the dropdowns change.
        QCOMPARE(form.field("HazardAssessment")->findChild<QLabel *>("level")->text(), level);
        if (!registered) {
            // A low rating saves the analysis straight from this page.
            QVERIFY(form.press("Submit"));
            QCOMPARE(form.submitted, 1);
        } else {
            QVERIFY(form.press("Next"));
            QCOMPARE(form.editor->pageIndex(), 2);
            form.tick("CanRemove");
            form.type("Control1", "Fix the boards");
            QVERIFY(form.press("Submit"));
            QCOMPARE(form.editor->pageIndex(), 3);
            // Submit on the controls page just leads to the register page. The submitted callback
            // must not have run until the hazard is added.
            QCOMPARE(form.submitted, 0);
            // Lined up before the press, as the dialog it answers comes up while that press is
            // being handled.
            DialogHooks::answerNext("DONE");
            QVERIFY(form.press("Add to Hazard Register"));
            QCOMPARE(form.submitted, 1);
        }

        const QList<QJsonObject> analyses =
            storedData(app->dir.filePath("qvl_data.db"), "JobSafetyAnalysis", form.controller->submission->id());
        QCOMPARE(analyses.size(), 1);
        const QJsonObject data = analyses.first();
        QCOMPARE(data["Name"].toString(), QString("Ana"));
        QCOMPARE(data["Location"].toString(), QString("12 Quay Street, Wellington"));
        QCOMPARE(data["AssessmentDate"].toString(), QString("2024-03-05T00:00:00.000"));
        // Single choices are stored as their text; the level as worked out.
        QCOMPARE(data["HowMuchHarm"].toString(), harm);
        QCOMPARE(data["WhatChanceAccident"].toString(), chance);
        QCOMPARE(data["HazardAssessment"].toString(), level);
        if (registered) {
            QCOMPARE(data["CanRemove"].toBool(), true);
            QCOMPARE(data["Control1"].toString(), QString("Fix the boards"));
        }
        // Hazards are separate submissions with ids this test does not know, so they are found by
        // the description, which includes the data row's name. The high case must leave exactly
        // one and the low case none.
        QList<QJsonObject> hazards;
        for (const QJsonObject &h : storedData(app->dir.filePath("qvl_data.db"), "Hazard"))
            if (QJsonDocument(h).toJson().contains(description.toUtf8()))
                hazards << h;
        QCOMPARE(hazards.size(), registered ? 1 : 0);
        // The control entered on the analysis has to be carried over into the hazard record.
        if (registered)
            QVERIFY(QJsonDocument(hazards.first()).toJson().contains("Fix the boards"));
    }
};

QTEST_MAIN(TestCatalogueForms)
#include "tst_catalogue_forms.moc"
