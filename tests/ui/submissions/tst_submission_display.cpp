// uses-server
// One stored submission with its actions, driven as a user would against the
// reference server process: which actions show, editing on a scratch copy,
// duplicating, deleting, sharing by code, and PDFs from the screen.

#include "DataTestSupport.h"
#include "DialogHooks.h"
#include "EditForm.h"
#include "FormDisplay.h"
#include "FormFieldWidget.h"
#include "Navigator.h"
#include "PdfError.h"
#include "ServerProcess.h"
#include "ServerSignIn.h"
#include "SingleFormPage.h"
#include "Spinner.h"
#include "SqliteDatabase.h"
#include "SubmissionDisplay.h"
#include "ValuePrinting.h"
#include "all_forms.h"
#include "pdf_actions.h"
#include "WidgetTestSupport.h"

#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QStandardPaths>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

// The first account owns the submissions in these tests; the second is there to redeem a sharing
// code in shareCode.
const QString ana = QStringLiteral("ana@harbour.example");
const QString anaPw = QStringLiteral("tide-table-42");
const QString ben = QStringLiteral("ben@harbour.example");
const QString benPw = QStringLiteral("slip-way-77");

std::shared_ptr<const FormDefinition> form(const QString &formType)
{
    // Looks the form up among the application's real pages, so the tests depend on the fields and
    // options those forms define.
    return all_forms::definitionFor(all_forms::pages(), formType);
}

// A submission's stored row, read from the database file on a connection of its own.
struct Row
{
    // Stays false when storedRow finds nothing, which tells a missing row from a row with empty
    // data.
    bool found = false;
    QString state;
    QJsonObject data;
};

// Reads the table directly and not through data_manager, so a test sees what was really written
// and not what is held in memory. Text in the Data column that does not parse as a JSON object
// gives an empty object, with found still true.
Row storedRow(const QString &dbPath, const QString &id)
{
    SqliteDatabase db(dbPath);
    const SqlResult rows =
        db.select(QStringLiteral("SELECT \"State\", \"Data\" FROM \"QVLFormSubmission\" WHERE \"ID\" = ?"), {id});
    if (rows.rows.isEmpty())
        return {};
    return {true, rows.rows.first()[0].toString(),
            QJsonDocument::fromJson(rows.rows.first()[1].toString().toUtf8()).object()};
}

// IDs of the stored rows of a form whose Data holds `text`.
QStringList storedIdsWith(const QString &dbPath, const QString &formType, const QString &text)
{
    SqliteDatabase db(dbPath);
    const SqlResult rows = db.select(
        QStringLiteral("SELECT \"ID\", \"Data\" FROM \"QVLFormSubmission\" WHERE \"FormType\" = ?"), {formType});
    QStringList ids;
    // A plain substring search over the JSON text, so it matches in any field and within longer
    // values: "Slipway 2" would also find "Slipway 21". Callers pass text that is distinctive
    // enough for their form.
    for (const QList<QVariant> &row : rows.rows)
        if (row[1].toString().contains(text))
            ids << row[0].toString();
    return ids;
}

// The server's copy of a record of the account, or an empty object.
QJsonObject serverRecord(ServerProcess &server, const QString &email, const QString &id)
{
    // Exports the whole account on each call, so repeated calls under QTRY see the server's
    // current state. A deleted record is still found here, with its State changed.
    for (const QJsonValue &r : server.exportAccount(email).object()["records"].toArray())
        if (r["ID"].toString() == id)
            return r.toObject();
    return {};
}

// A window whose page stack holds a page with the display.
struct Screen
{
    // Owns the widgets below it through Qt's parent links; the other pointers in this struct are
    // only for looking things up.
    QWidget window;
    QStackedWidget *stack;
    Navigator *navigator;
    QWidget *home;
    SubmissionDisplay *display;
    // Counts how often the display called its refresh callback, which is how it tells the
    // surrounding page that the list may have changed.
    int refreshed = 0;

    // Builds the stack, its navigator and a home page with the display, so that actions which open
    // another page have somewhere to put it and a page to come back to.
    Screen(std::shared_ptr<const FormDefinition> definition, SubmissionPtr submission)
    {
        auto *layout = new QVBoxLayout(&window);
        stack = new QStackedWidget;
        layout->addWidget(stack);
        navigator = new Navigator(stack, &window);
        home = new QWidget;
        auto *column = new QVBoxLayout(home);
        // The callback captures this Screen by address, so a Screen must stay where it was created
        // and not be copied or moved.
        display = new SubmissionDisplay(std::move(definition), std::move(submission), [this] { ++refreshed; });
        column->addWidget(display);
        column->addStretch(1);
        navigator->show(home);
        window.resize(1024, 700);
        window.show();
        // Keyboard focus works only in the active window, and editThenLeave types into a focused
        // box.
        QApplication::setActiveWindow(&window);
    }

    // Action widgets are named by their label, spaces included, as in "action_Share Duplicate".
    // The result is null if the display has no such action.
    QWidget *action(const QString &label) const { return display->findChild<QWidget *>("action_" + label); }

    // The labels of the shown actions, left to right.
    QStringList shownActions() const
    {
        // Keeps only visible widgets, because an action can exist and be hidden, as the share
        // action is while its spinner runs.
        QList<QWidget *> shown;
        for (QWidget *w : display->findChildren<QWidget *>(QRegularExpression("^action_")))
            if (w->isVisible())
                shown << w;
        // Child order need not match what is on screen, so the actions are sorted by x. Positions
        // are relative to the parent, which works because the actions share one row.
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        QStringList labels;
        // Cuts off the seven characters of the prefix: "action_Edit" becomes "Edit".
        for (QWidget *w : shown)
            labels << w->objectName().mid(int(qstrlen("action_")));
        return labels;
    }

    // Looks for a visible dialog, since one that was closed may live on for a while as a child of
    // the window.
    QDialog *shownDialog(const QString &name) const
    {
        for (QDialog *d : window.findChildren<QDialog *>(name))
            if (d->isVisible())
                return d;
        return nullptr;
    }

    // The full qualification is needed because this method hides the helper of the same name.
    QString snackText() const { return testsupport::snackText(&window); }
};

// Starts an action; the flag turns true when it has completed.
std::shared_ptr<bool> start(QCoro::Task<void> task, QObject *context)
{
    // The flag is shared between the caller and the completion callback, so it stays valid
    // whichever of them goes first. The callback is tied to the context object and is not called
    // once that is destroyed.
    auto done = std::make_shared<bool>(false);
    QCoro::connect(std::move(task), context, [done] { *done = true; });
    return done;
}

// Counts how often a widget is shown.
class ShowCounter : public QObject
{
public:
    int shows = 0;
    // Returns false so that the watched widget still receives each event; the filter only counts.
    // It catches a widget that appears and vanishes between two polls.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

// A form whose PDF cannot be made.
class FailingPdf : public PdfSubmission
{
public:
    // The co_return is never reached, but it makes this function a coroutine. Without it the
    // exception would be thrown straight at the caller; with it the task holds the exception until
    // it is awaited, as with a real PDF that fails halfway.
    QCoro::Task<QString> getPDF(SubmissionList, DefinitionPtr) override
    {
        throw PdfError(QStringLiteral("the logo is missing"));
        co_return QString();
    }
};

// Copies the drill form's title, id, fields and functions, so drill submissions display as usual,
// and replaces just the PDF maker. The options are new ones, so the drill form's other options are
// not carried over.
std::shared_ptr<const FormDefinition> unprintableForm()
{
    const auto drill = form("EmergencyDrill");
    FormOptions options;
    options.getPDF = [] { return std::make_shared<FailingPdf>(); };
    return std::make_shared<FormDefinition>(drill->title, drill->id, drill->fields, drill->submit,
                                            drill->getSubmissions, drill->getSubmissionTitle, false, options);
}

// A drill with type, date, time and site filled in. Callers vary the site to tell their record
// from others; the type "Fire" is looked for in the PDF text.
ValueMap drillData(const QString &site)
{
    return {{"Type", Value("Fire")},
            {"Date", Value("2024-03-05T00:00:00.000")},
            {"Time", Value("0000-01-01T10:15:00.000")},
            {"Site", Value(site)}};
}

// Blocks until the tool ends or a minute has passed. The exit code goes to the caller's int, which
// must not be null; a crash is reported as -1 so that it cannot pass for success.
QString runTool(const QString &program, const QStringList &args, int *exitCode)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Joins error output to standard output, so that a failed check can print the tool's complaint
    // as its message.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

// The server lives for the whole class, while each test and data row signs in with a fixture of
// its own. Tests put a submission in a Screen and then act in one of two ways: they start the
// display's task and wait for its flag, or click the action and wait for actionFinished. Results
// are checked in several places: the screen, the database file and the server's export. Data tags
// go into many of the values so that records left on the server by an earlier row are not mistaken
// for the current ones.
class TestSubmissionDisplay : public QObject
{
    Q_OBJECT

    ServerProcess server;
    // Set by signIn and released in cleanup; db() and the log checks need it to be filled.
    std::unique_ptr<AppFixture> app;
    // Lasts for the whole class and not for one test, so PDF tests make subfolders in it before
    // they count files.
    QTemporaryDir saved;

    // Works the path out on each call, because the fixture, and with it the folder, changes from
    // test to test.
    QString db() const { return app->dir.filePath("qvl_data.db"); }

    // A failed check returns from this helper alone, not from the test that called it. The
    // namespace is spelled out because this method hides the function of the same name.
    void signIn(const QString &email, const QString &password)
    {
        const LoginResult login = testsupport::signIn(app, server, email, password);
        QVERIFY2(login.success, qPrintable(login.message));
    }

    // A stored submission that the server has too.
    SubmissionPtr uploaded(const QString &formType, const ValueMap &data)
    {
        // Stores the record, lets any upload already under way finish, and then runs an update to
        // the server and waits for it. Tests on deleting and sharing need this, because they look
        // for the record on the server straight afterwards.
        SubmissionPtr s = AppFixture::stored(formType, data);
        // The QVERIFY macros return without a value, which does not compile in a function that
        // returns one, so a timeout is reported as a warning here.
        if (!QTest::qWaitFor([] { return !data_manager::posting(); }, 20000))
            qWarning("an earlier upload did not finish");
        QCoro::waitFor(data_manager::updateServer());
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(!server.seedDemo(ana, anaPw).isEmpty());
        QVERIFY(!server.addAccount(ben, benPw).isEmpty());
    }
    void init() { signIn(ana, anaPw); }
    // Undoes the test hooks first, because several of them refer to local variables of the test
    // that has just ended, and an unused dialog answer would otherwise be taken by the next test.
    void cleanup()
    {
        DialogHooks::clear();
        pdf_actions::setFileOpenerForTesting({});
        pdf_actions::setSavePathAskerForTesting({});
        // An upload still running would outlive its store.
        QTRY_VERIFY_WITH_TIMEOUT(!data_manager::posting(), 20000);
        app.reset();
    }

    // Each row gives the exact actions from left to right. Three things decide them: whether the
    // submission is the user's own, whether the form allows duplicates, and whether the form has
    // an edit form for server defaults. Download and Preview are in each row, at the end.
    void actionsShown_data()
    {
        QTest::addColumn<QString>("formType");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("actions");
        const QStringList pdf{"Download", "Preview"};
        QTest::newRow("own") << "EmergencyDrill" << false << "Site"
                             << QStringList{"Edit", "Delete", "Share Duplicate"} + pdf;
        QTest::newRow("own, form allows duplicates")
            << "SafeWorkProcess" << false << "Job" << QStringList{"Edit", "Delete", "Share Duplicate", "Duplicate"} + pdf;
        QTest::newRow("server default") << "EmergencyDrill" << true << "Site" << pdf;
        QTest::newRow("server default, form allows duplicates")
            << "SafeWorkProcess" << true << "Job" << QStringList{"Duplicate"} + pdf;
        QTest::newRow("server default, form with an edit form")
            << "Hazard" << true << "Hazard" << QStringList{"Edit"} + pdf;
    }
    void actionsShown()
    {
        QFETCH(QString, formType);
        QFETCH(bool, readOnly);
        QFETCH(QString, key);
        QFETCH(QStringList, actions);
        // The submission is not stored; the display needs only the object. The second argument
        // marks it read-only, as a default supplied by the server is.
        auto submission = std::make_shared<QVLFormSubmission>(formType, readOnly);
        submission->setData({{key, Value("Slippery ramp at berth 4")}});
        Screen screen(form(formType), submission);
        QCOMPARE(screen.shownActions(), actions);

        // The submission itself, read-only, under the actions.
        auto *fields = screen.display->findChild<FormDisplay *>();
        QVERIFY(fields && fields->isVisible());
        // Compares the fields' top with the bottom edge of the action row. Both positions must be
        // relative to the same parent for this to mean anything.
        QVERIFY(fields->y() >= screen.display->findChild<QWidget *>("actionRow")->geometry().bottom());
        bool valueShown = false;
        for (QLabel *label : fields->findChildren<QLabel *>())
            valueShown = valueShown || (label->isVisible() && label->text() == "Slippery ramp at berth 4");
        QVERIFY(valueShown);
        // A box passes if it is hidden, read-only or disabled; a single one of these is enough to
        // keep the user from typing in it.
        for (QLineEdit *box : fields->findChildren<QLineEdit *>())
            QVERIFY(!box->isVisible() || box->isReadOnly() || !box->isEnabled());
    }

    void editDefault_data()
    {
        QTest::addColumn<bool>("ownAddition");
        QTest::newRow("the user's own addition opens") << true;
        QTest::newRow("a new addition with the hazard's name") << false;
    }
    // Editing a server default does not change the default. The display opens the user's addition
    // with the same hazard name, or begins a new one if there is none.
    void editDefault()
    {
        QFETCH(bool, ownAddition);
        // The tag makes the name differ between rows, so the addition stored by the first row
        // cannot be found by the second.
        const QString hazard = QStringLiteral("Forklift traffic ") + QTest::currentDataTag();
        // A decoy with another name: a lookup that took any addition instead of matching the
        // hazard would open this one.
        AppFixture::stored("DefaultHazardAdditions", {{"Hazard", Value("Another hazard")}, {"Controls", Value("Other")}});
        SubmissionPtr addition;
        if (ownAddition)
            addition = AppFixture::stored("DefaultHazardAdditions",
                                          {{"Hazard", Value(hazard)}, {"Controls", Value("Spotter on duty")}});
        auto fallback = std::make_shared<QVLFormSubmission>(QStringLiteral("Hazard"), true);
        fallback->setData({{"Hazard", Value(hazard)}, {"Controls", Value("High-visibility vests")}});
        Screen screen(form("Hazard"), fallback);

        // The task ends only when the edit page is left, so it is started without waiting, the
        // page is inspected, and the flag is checked after going back.
        auto done = start(screen.display->edit(), &screen.window);
        auto *page = qobject_cast<SingleFormPage *>(screen.navigator->top());
        QVERIFY(page);
        const auto &controller = page->editor()->controller();
        QCOMPARE(controller->definition->id, QString("DefaultHazardAdditions"));
        if (ownAddition) {
            QCOMPARE(controller->submission->id(), addition->id());
            QCOMPARE(controller->submission->data().value("Controls").toText(), QString("Spotter on duty"));
        } else {
            QCOMPARE(controller->submission->formType(), QString("DefaultHazardAdditions"));
            // Only the hazard name is carried over. The default's "Controls" text must not appear
            // as if the user had written it.
            QCOMPARE(controller->submission->data(), (ValueMap{{"Hazard", Value(hazard)}}));
        }
        QVERIFY(!controller->submission->readOnly);
        // Nothing was changed on the page, so no answer to a question is lined up before leaving.
        // The display still refreshes once.
        screen.navigator->back();
        QTRY_VERIFY(*done);
        QCOMPARE(screen.refreshed, 1);
    }

    void editThenLeave_data()
    {
        QTest::addColumn<bool>("submit");
        QTest::newRow("closed without submitting") << false;
        QTest::newRow("submitted") << true;
    }
    void editThenLeave()
    {
        QFETCH(bool, submit);
        const QString site = QStringLiteral("Dry dock ") + QTest::currentDataTag();
        SubmissionPtr submission = AppFixture::stored("EmergencyDrill", drillData(site));
        // Taken before the edit page opens, so that the row can later be compared with exactly
        // what was stored.
        const Row before = storedRow(db(), submission->id());
        QVERIFY(before.found);
        Screen screen(form("EmergencyDrill"), submission);
        QSignalSpy finished(screen.display, &SubmissionDisplay::actionFinished);

        QTest::mouseClick(screen.action("Edit"), Qt::LeftButton);
        auto *page = qobject_cast<SingleFormPage *>(screen.navigator->top());
        QVERIFY(page);
        // The editor works on a copy that keeps the ID, which is what lets a submit replace the
        // stored row instead of adding one.
        QCOMPARE(page->editor()->controller()->submission->id(), submission->id());
        auto *box = page->editor()->display()->editorFor("Site")->findChild<QLineEdit *>("textBox");
        QVERIFY(box);
        QCOMPARE(box->text(), site);
        box->setFocus();
        // Selecting everything makes the typed text replace the old site; otherwise it would be
        // added to it.
        box->selectAll();
        QTest::keyClicks(box, "Slipway 2");
        if (submit) {
            // A page can hold more than one button of this name, so the test clicks a visible one,
            // as a user would.
            QPushButton *button = nullptr;
            for (auto *b : page->findChildren<QPushButton *>("roundedButton_Submit"))
                if (b->isVisible())
                    button = b;
            QVERIFY(button);
            button->click();
        } else {
            // The answer is queued before going back, because leaving with unsaved changes asks a
            // question and the hook must already be in place.
            DialogHooks::answerNext("yes");
            screen.navigator->back();
        }
        // The action may be over before this line, in which case waiting for another signal would
        // time out.
        QVERIFY(finished.count() || finished.wait(20000));
        QCOMPARE(screen.navigator->top(), screen.home);
        QCOMPARE(screen.refreshed, 1);

        const Row after = storedRow(db(), submission->id());
        QVERIFY(after.found);
        if (submit) {
            QCOMPARE(after.data["Site"].toString(), QString("Slipway 2"));
            QCOMPARE(after.data["Type"], before.data["Type"]);
            // Exactly one row, with the original ID, proves that the submit updated the record and
            // did not store a second one.
            QCOMPARE(storedIdsWith(db(), "EmergencyDrill", "Slipway 2"), QStringList{submission->id()});
        } else {
            QCOMPARE(after.data, before.data);
            QCOMPARE(after.state, before.state);
            // The shown submission was never touched either.
            QCOMPARE(screen.display->submission()->data().value("Site").toText(), site);
        }
    }

    void duplicate_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("own") << false;
        QTest::newRow("server default") << true;
    }
    void duplicate()
    {
        QFETCH(bool, readOnly);
        const QString job = QStringLiteral("Paint the boat shed, ") + QTest::currentDataTag();
        SubmissionPtr source;
        // A server default is not in the local table, so after duplicating there is one matching
        // row, the copy. The user's own record is stored first, which makes two.
        if (readOnly) {
            source = std::make_shared<QVLFormSubmission>(QStringLiteral("SafeWorkProcess"), true);
            source->setData({{"Job", Value(job)}});
        } else {
            source = AppFixture::stored("SafeWorkProcess", {{"Job", Value(job)}});
        }
        Screen screen(form("SafeWorkProcess"), source);
        auto done = start(screen.display->duplicate(), &screen.window);
        QTRY_VERIFY_WITH_TIMEOUT(*done, 20000);
        QCOMPARE(screen.refreshed, 1);
        // The busy spinner must be gone once the task has completed, or the screen would look as
        // if it were still working.
        QVERIFY(!screen.display->findChild<Spinner *>("busySpinner")->isVisible());

        const QStringList ids = storedIdsWith(db(), "SafeWorkProcess", job);
        QCOMPARE(ids.size(), readOnly ? 1 : 2);
        if (!readOnly)
            QVERIFY(ids.contains(source->id()));
        QString copyId;
        // The copy is the row whose ID differs from the source's; the check after the loop fails
        // if the copy took over the source's ID.
        for (const QString &id : ids)
            if (id != source->id())
                copyId = id;
        QVERIFY(!copyId.isEmpty());
        QCOMPARE(storedRow(db(), copyId).data["Job"].toString(), job);
        // The copy goes to the server as a record of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!serverRecord(server, ana, copyId).isEmpty(), 20000);
    }

    void deleteAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("no") << "no" << false;
        QTest::newRow("dismissed") << "dismiss" << false;
        QTest::newRow("yes") << "yes" << true;
    }
    void deleteAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        // The record must be on the server first, otherwise a deletion could not be told there
        // from a record that never arrived.
        SubmissionPtr submission = uploaded("EmergencyDrill", drillData("Fuel jetty"));
        const QJsonObject before = serverRecord(server, ana, submission->id());
        QVERIFY(!before.isEmpty());
        QVERIFY(before["State"].toString() != "DELETED");
        Screen screen(form("EmergencyDrill"), submission);

        // "dismiss" closes the question without choosing a button, and must count as a no.
        DialogHooks::answerNext(answer);
        auto done = start(screen.display->deleteSubmission(), &screen.window);
        QTRY_VERIFY_WITH_TIMEOUT(*done, 20000);
        // Declining leaves the list as it was, so the refresh callback must not run then.
        QCOMPARE(screen.refreshed, deleted ? 1 : 0);

        bool listed = false;
        for (const SubmissionPtr &s : data_manager::getAllSubmissions("EmergencyDrill"))
            listed = listed || s->id() == submission->id();
        QCOMPARE(listed, !deleted);
        // The server keeps a deleted record and marks its State. The change arrives after the
        // local deletion, so it is polled for, while the other case is checked once.
        if (deleted)
            QTRY_COMPARE_WITH_TIMEOUT(serverRecord(server, ana, submission->id())["State"].toString(),
                                      QString("DELETED"), 20000);
        else
            QVERIFY(serverRecord(server, ana, submission->id())["State"].toString() != "DELETED");
    }

    void shareCode()
    {
        const QString site = QStringLiteral("Container yard 7");
        SubmissionPtr submission = uploaded("EmergencyDrill", drillData(site));
        QVERIFY(!serverRecord(server, ana, submission->id()).isEmpty());
        Screen screen(form("EmergencyDrill"), submission);
        auto *spinner = screen.display->findChild<Spinner *>("sharingSpinner");
        ShowCounter spinnerShown;
        // Installed before the click, because the spinner could come and go between two polls of
        // the wait for the dialog.
        spinner->installEventFilter(&spinnerShown);
        QSignalSpy finished(screen.display, &SubmissionDisplay::actionFinished);

        DialogHooks::answerNext("yes");
        QTest::mouseClick(screen.action("Share Duplicate"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(screen.shownDialog("sharingDialog"), 20000);
        QDialog *dialog = screen.shownDialog("sharingDialog");
        // The spinner stood in for the action while the server worked, and the others stayed usable.
        QVERIFY(spinnerShown.shows >= 1);
        QVERIFY(!spinner->isVisible());
        QVERIFY(screen.action("Share Duplicate")->isVisible());
        QVERIFY(screen.action("Edit")->isEnabled() && screen.action("Preview")->isEnabled());

        QCOMPARE(dialog->findChild<QLabel *>("sharingHeading")->text(), QString("Share Submission"));
        QCOMPARE(dialog->findChild<QLabel *>("sharingTitle")->text(), form("EmergencyDrill")->title);
        auto *codeLabel = dialog->findChild<QLabel *>("sharingCode");
        const QString code = codeLabel->text();
        QVERIFY(!code.isEmpty());
        QVERIFY(codeLabel->font().bold());
        QCOMPARE(codeLabel->font().pixelSize(), 22);
        // Emptied first, so that text left from an earlier copy cannot make the next comparison
        // pass.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(dialog->findChild<QWidget *>("copyCode"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), code);
        // Sharing counts as finished only when the user closes the dialog, so the wait for
        // actionFinished comes after this click.
        QTest::mouseClick(dialog->findChild<QPushButton *>("dialogButton_Done"), Qt::LeftButton);
        QVERIFY(finished.count() || finished.wait(5000));
        QVERIFY(!screen.shownDialog("sharingDialog"));

        // Another account redeems the code and receives its own copy.
        signIn(ben, benPw);
        QVERIFY(QCoro::waitFor(data_manager::redeemSharingCode(code)));
        // Redeeming gives the account a copy on the server; this fetches it into the local store,
        // where getAllSubmissions can find it.
        QCoro::waitFor(data_manager::updateFromServer());
        QStringList ids;
        // The copy has an ID of its own that is not known beforehand, so it is found by its site
        // name.
        for (const SubmissionPtr &s : data_manager::getAllSubmissions("EmergencyDrill"))
            if (s->data().value("Site").toText() == site)
                ids << s->id();
        QCOMPARE(ids.size(), 1);
        QVERIFY(ids.first() != submission->id());
        // A code is good once.
        QVERIFY(!QCoro::waitFor(data_manager::redeemSharingCode(code)));
    }

    void shareRefusedOrFailed_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        // Saying no is the user's choice and not an error, so no message is expected and the snack
        // text stays empty.
        QTest::newRow("refused") << "no" << QString();
        QTest::newRow("not on the server") << "yes" << "code generation failed!\nTry again later";
    }
    void shareRefusedOrFailed()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        // Never stored, so the server has no such submission.
        auto submission = std::make_shared<QVLFormSubmission>(QStringLiteral("EmergencyDrill"));
        submission->setData(drillData("Nowhere"));
        Screen screen(form("EmergencyDrill"), submission);
        DialogHooks::answerNext(answer);
        auto done = start(screen.display->shareDuplicate(), &screen.window);
        QTRY_VERIFY_WITH_TIMEOUT(*done, 20000);
        QCOMPARE(screen.snackText(), message);
        QVERIFY(!screen.shownDialog("sharingDialog"));
        // The action has to come back after a refusal or a failure, otherwise the user could not
        // try again.
        QVERIFY(screen.action("Share Duplicate")->isVisible());
    }

    void pdf_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("preview") << "Preview" << false;
        QTest::newRow("download") << "Download" << false;
        QTest::newRow("download cancelled") << "Download" << true;
    }
    // Preview opens the PDF without asking for a place; Download asks exactly once, saves there
    // and opens the saved file; a cancelled download writes and opens nothing.
    void pdf()
    {
        QFETCH(QString, action);
        QFETCH(bool, cancel);
        const QString site = QStringLiteral("Quay Street Marina");
        SubmissionPtr submission = AppFixture::stored("EmergencyDrill", drillData(site));
        QStringList opened;
        QStringList asked;
        // A folder for each row, so that the check for an empty folder after cancelling is not
        // upset by another row's file.
        const QString folder = saved.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        pdf_actions::setFileOpenerForTesting([&](const QString &path) {
            opened << path;
            return true;
        });
        // Takes the place of the save dialog. An empty optional means the user cancelled;
        // otherwise the suggested name is used inside this row's folder.
        pdf_actions::setSavePathAskerForTesting([&](const QString &name) -> std::optional<QString> {
            asked << name;
            if (cancel)
                return std::nullopt;
            return folder + '/' + name;
        });
        Screen screen(form("EmergencyDrill"), submission);
        QSignalSpy finished(screen.display, &SubmissionDisplay::actionFinished);
        QTest::mouseClick(screen.action(action), Qt::LeftButton);
        QVERIFY(finished.count() || finished.wait(60000));
        // This dialog is where errors and a missing viewer are reported, so it must not appear
        // here, not even after a cancel.
        QVERIFY(!screen.shownDialog("questionDialog"));

        const bool download = action == "Download";
        QCOMPARE(asked.size(), download ? 1 : 0);
        if (download)
            QVERIFY2(asked.first().endsWith(".pdf") && !asked.first().contains('/'), qPrintable(asked.first()));
        if (cancel) {
            QVERIFY(opened.isEmpty());
            QVERIFY(QDir(folder).isEmpty());
            return;
        }
        QCOMPARE(opened.size(), 1);
        if (download)
            QCOMPARE(opened.first(), folder + '/' + asked.first());
        int code = 0;
        const QString check = runTool("qpdf", {"--check", opened.first()}, &code);
        QVERIFY2(code == 0, qPrintable(check));
        const QString text = runTool("pdftotext", {opened.first(), "-"}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(text.contains(site) && text.contains("Fire"), qPrintable(text));
    }

    void saveDialog()
    {
        SubmissionPtr submission = AppFixture::stored("EmergencyDrill", drillData("Ferry terminal"));
        QStringList opened;
        pdf_actions::setFileOpenerForTesting([&](const QString &path) {
            opened << path;
            return true;
        });
        Screen screen(form("EmergencyDrill"), submission);
        QSignalSpy finished(screen.display, &SubmissionDisplay::actionFinished);
        QTest::mouseClick(screen.action("Download"), Qt::LeftButton);

        // The platform's own save dialog opens without blocking, prefilled with the file's name.
        QTRY_VERIFY_WITH_TIMEOUT(screen.window.findChild<QFileDialog *>("savePdfDialog"), 60000);
        auto *dialog = screen.window.findChild<QFileDialog *>("savePdfDialog");
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->defaultSuffix(), QString("pdf"));
        // value(0) gives an empty string when nothing is selected, so the check below fails
        // cleanly where indexing an empty list would not.
        const QString chosen = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        // ".pdf" alone is four characters, so more than four means there is a name in front of the
        // extension.
        QVERIFY2(chosen.endsWith(".pdf") && chosen.size() > 4, qPrintable(chosen));
        dialog->reject();
        QVERIFY(finished.count() || finished.wait(5000));
        QVERIFY(opened.isEmpty());
        QVERIFY(!screen.shownDialog("questionDialog"));
    }

    // Save dialogs start in Documents, then wherever the user last saved.
    void saveDialogStartsWhereTheUserWas()
    {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The documents folder may not exist on a test machine, and a file dialog cannot start in
        // a folder that is missing.
        QVERIFY(QDir().mkpath(documents));
        SubmissionPtr submission = AppFixture::stored("EmergencyDrill", drillData("Ferry terminal"));
        pdf_actions::setFileOpenerForTesting([](const QString &) { return true; });
        Screen screen(form("EmergencyDrill"), submission);
        QSignalSpy finished(screen.display, &SubmissionDisplay::actionFinished);
        // Clicks Download, waits for the dialog and returns it with the folder it opened in. The
        // dialog is left open, so the caller must accept or reject it.
        const auto dialogFolder = [&] {
            QTest::mouseClick(screen.action("Download"), Qt::LeftButton);
            QFileDialog *dialog = nullptr;
            // The macro returns without a value on a timeout, so it sits in an inner lambda that
            // returns nothing. The dialog is then still null, and the callers check for that.
            [&] { QTRY_VERIFY_WITH_TIMEOUT((dialog = screen.window.findChild<QFileDialog *>("savePdfDialog")), 60000); }();
            const QString folder = dialog ? dialog->directory().absolutePath() : QString();
            return std::make_pair(dialog, folder);
        };

        auto [first, folder] = dialogFolder();
        QVERIFY(first);
        QCOMPARE(folder, QDir(documents).absolutePath());
        const QString elsewhere = saved.filePath("site-records");
        QVERIFY(QDir().mkpath(elsewhere));
        first->selectFile(elsewhere + "/drill.pdf");
        // accept is protected in QFileDialog but public in QDialog, so it is called through the
        // base class; being virtual, it still runs the file dialog's version.
        static_cast<QDialog *>(first)->accept();
        QVERIFY(finished.count() || finished.wait(30000));
        QTRY_VERIFY(QFile::exists(elsewhere + "/drill.pdf"));
        // The first dialog must be gone before the second is opened, because dialogFolder searches
        // by name and could return the old one.
        QTRY_VERIFY(!screen.window.findChild<QFileDialog *>("savePdfDialog"));

        // Forgets the first download's signal, which would otherwise satisfy the last wait at
        // once.
        finished.clear();
        auto [second, again] = dialogFolder();
        QVERIFY(second);
        QCOMPARE(again, QDir(elsewhere).absolutePath());
        second->reject();
        QVERIFY(finished.count() || finished.wait(5000));
    }

    // With no program to show a PDF, the user is told so and can save it.
    void noPdfViewer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer");
        QTest::newRow("preview, saved") << "Preview" << "Save as…";
        QTest::newRow("preview, closed") << "Preview" << "Close";
        QTest::newRow("download") << "Download" << "OK";
    }
    void noPdfViewer()
    {
        QFETCH(QString, action);
        QFETCH(QString, answer);
        SubmissionPtr submission = AppFixture::stored("EmergencyDrill", drillData("Wharf shed"));
        int tries = 0;
        // Returning false reports that no program could open the file; the count shows how often
        // it was tried.
        pdf_actions::setFileOpenerForTesting([&](const QString &) {
            ++tries;
            return false;
        });
        const QString folder = saved.filePath(QStringLiteral("no-viewer-") + QString::number(qHash(QTest::currentDataTag())));
        QVERIFY(QDir().mkpath(folder));
        pdf_actions::setSavePathAskerForTesting(
            [&](const QString &name) -> std::optional<QString> { return folder + '/' + name; });
        Screen screen(form("EmergencyDrill"), submission);
        QSignalSpy finished(screen.display, &SubmissionDisplay::actionFinished);
        QTest::mouseClick(screen.action(action), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(screen.shownDialog("questionDialog"), 60000);
        QDialog *dialog = screen.shownDialog("questionDialog");
        QCOMPARE(dialog->findChild<QLabel *>("dialogTitle")->text(), QString("No PDF viewer"));
        const QString message = dialog->findChild<QLabel *>("dialogMessage")->text();
        // Listed while the dialog is still open: a download has already been saved by now, while a
        // preview has put nothing in the folder.
        const QStringList files = QDir(folder).entryList(QDir::Files);
        if (action == "Download") {
            QCOMPARE(files.size(), 1);
            QCOMPARE(message, "The PDF was saved to " + QDir::toNativeSeparators(folder + '/' + files.first())
                                  + ", but no program on this computer could open it.");
        } else {
            QCOMPARE(message, QString("No program on this computer could open the PDF. You can save it and open it later."));
            QVERIFY(files.isEmpty());
            // Close is the default button, so pressing Enter does not save a file the user did not
            // ask for.
            QVERIFY(dialog->findChild<QPushButton *>("dialogButton_Close")->isDefault());
        }
        QTest::mouseClick(dialog->findChild<QPushButton *>("dialogButton_" + answer), Qt::LeftButton);
        QVERIFY(finished.count() || finished.wait(10000));
        // "Save as…" only saves; it must not try again to open a file that no program could show.
        QCOMPARE(tries, 1);
        // A missing viewer is not a failure to make the PDF, so it must not be logged as one.
        QVERIFY(!app->logText().contains("Error generating PDF"));
        const QStringList after = QDir(folder).entryList(QDir::Files);
        // Closing the preview leaves no file. The other two answers end with one: the download's
        // was there before OK was pressed, and "Save as…" writes its own now.
        QCOMPARE(after.size(), answer == "Close" ? 0 : 1);
        if (answer == "Save as…") {
            QVERIFY2(screen.snackText().contains("PDF saved to " + QDir::toNativeSeparators(folder + '/' + after.first())),
                     qPrintable(screen.snackText()));
            int code = 0;
            const QString check = runTool("qpdf", {"--check", folder + '/' + after.first()}, &code);
            QVERIFY2(code == 0, qPrintable(check));
        }
    }

    void pdfError_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("failure");
        QTest::newRow("the PDF cannot be built") << "Preview" << "build";
        QTest::newRow("the chosen folder is missing") << "Download" << "save";
    }
    // Two different failures, one while building the PDF and one while writing it, must lead to
    // the same message and leave the actions usable again.
    void pdfError()
    {
        QFETCH(QString, action);
        QFETCH(QString, failure);
        SubmissionPtr submission = AppFixture::stored("EmergencyDrill", drillData("Boat ramp"));
        pdf_actions::setFileOpenerForTesting([&](const QString &) { return true; });
        pdf_actions::setSavePathAskerForTesting([&](const QString &name) -> std::optional<QString> {
            // Points into a folder that is not created, so writing the file has to fail.
            return saved.filePath("no-such-folder/") + name;
        });
        Screen screen(failure == "build" ? unprintableForm() : form("EmergencyDrill"), submission);
        QSignalSpy finished(screen.display, &SubmissionDisplay::actionFinished);
        QTest::mouseClick(screen.action(action), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(screen.shownDialog("questionDialog"), 60000);
        QDialog *dialog = screen.shownDialog("questionDialog");
        QCOMPARE(dialog->findChild<QLabel *>("dialogMessage")->text(), QString("There was an error generating the PDF"));
        // The actions stay disabled while the message is open, which prevents a second run before
        // the first has ended; they are checked again after OK.
        QVERIFY(!screen.action("Download")->isEnabled());
        QTest::mouseClick(dialog->findChild<QPushButton *>("dialogButton_OK"), Qt::LeftButton);
        QVERIFY(finished.count() || finished.wait(5000));
        QVERIFY(screen.action("Download")->isEnabled() && screen.action("Preview")->isEnabled());
        const QString log = app->logText();
        // On failure only the last 2000 characters of the log are printed, where the newest
        // entries are.
        QVERIFY2(log.contains("Error generating PDF: "), qPrintable(log.right(2000)));
        if (failure == "build")
            QVERIFY(log.contains("the logo is missing"));
        // The save must fail without creating the missing folder along the way.
        QVERIFY(!QFile::exists(saved.filePath("no-such-folder")));
    }
};

// Supplies main with an application object, which widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSubmissionDisplay)
#include "tst_submission_display.moc"
