// uses-server
// The training records of one employee as the catalogue shows them: the
// table, the certificate link, Edit and Delete against a real store, the
// group's PDF e-mailed and previewed, and xdg-email run as a real process.

#include "CatalogueHooks.h"
#include "DataTestSupport.h"
#include "DialogHooks.h"
#include "EditForm.h"
#include "EmployeeTrainingRecordsDisplay.h"
#include "FormDisplay.h"
#include "FormFieldWidget.h"
#include "Navigator.h"
#include "QVLHTMLDisplay.h"
#include "ServerProcess.h"
#include "WidgetTestSupport.h"
#include "SingleFormPage.h"
#include "SqliteDatabase.h"
#include "DesktopHandOver.h"
#include "XdgEmailShareService.h"
#include "all_forms.h"
#include "pdf_actions.h"
#include "startup.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

// Used both to store the records and to look up the form definition, so the display under test and
// its data are of the same form.
const QString formType = QStringLiteral("EmployeeTrainingRecord");

// Takes every file it is given and remembers where it was.
class RecordingShare : public platform::ShareService
{
public:
    // Stays empty as long as no file has been handed over, so tests also read it to prove that
    // nothing was shared.
    QStringList paths;
    QCoro::Task<Result> shareFile(QString path) override
    {
        paths << path;
        // Reports a share that worked, with no problem text, so the caller takes its success path
        // without any mail program being started.
        co_return Result{true, QString()};
    }
};

// What each cell of a table row shows: a label's text, an action's name, or
// "" for an empty cell.
QStringList cellsOf(QWidget *row)
{
    QStringList cells;
    QLayout *line = row->layout();
    // Each item of the row's layout has to be a widget: a spacer or a nested layout would give a
    // null cell, and the name test below would dereference it.
    for (int i = 0; i < line->count(); ++i) {
        QWidget *cell = line->itemAt(i)->widget();
        // The label test comes first, so a label counts by its text whatever its object name is.
        // An empty label and a plain filler widget both end up as "".
        if (auto *label = qobject_cast<QLabel *>(cell))
            cells << label->text();
        else if (cell->objectName().startsWith(QLatin1String("action_")))
            cells << cell->objectName();
        else
            cells << QString();
    }
    return cells;
}

// Names come in layout order, so comparing the list checks the sequence of the rows as well as
// their presence.
QStringList rowNames(QWidget *display)
{
    auto *table = display->findChild<QWidget *>(QStringLiteral("trainingTable"));
    QStringList names;
    for (int i = 0; i < table->layout()->count(); ++i)
        names << table->layout()->itemAt(i)->widget()->objectName();
    return names;
}

// Searches inside the table alone. The table must exist, and the result is null when no row has
// that name, which cellsOf() does not accept.
QWidget *row(QWidget *display, const QString &name)
{
    return display->findChild<QWidget *>(QStringLiteral("trainingTable"))->findChild<QWidget *>(name);
}

// The caller narrows the search with inside: every record has its own Edit and Delete under the
// same object names, so a search from the whole display could reach the wrong record. A failed
// check here leaves this helper but not the test that called it.
void clickAction(QWidget *inside, const QString &label)
{
    auto *action = inside->findChild<QAbstractButton *>(QStringLiteral("action_") + label);
    QVERIFY2(action, qPrintable(label));
    action->click();
}

// Exit code and output of a program run to its end.
QPair<int, QString> run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    // False both when the program could not be started and when it is still running after 30
    // seconds. The -1 is distinct from the 0 of success, so checkedPdfText() treats either case as
    // a failed check.
    if (!p.waitForFinished(30000))
        return {-1, QString()};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// A PDF that qpdf finds sound, and the text it shows.
QString checkedPdfText(const QString &path)
{
    const auto check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    // Any exit code but 0 counts as unsound. The empty text returned then makes the caller's
    // search for a competency fail, while the reason goes to the test log.
    if (check.first != 0) {
        qWarning() << "qpdf --check" << path << check.second;
        return QString();
    }
    // The last "-" makes pdftotext write to standard output, which is where run() collects the
    // text. Like qpdf it is found through PATH, so PATH has to be the real one when this is
    // called.
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).second;
}

// Searches at any depth below the dialog. Button captions are not included, since a push button is
// not a QLabel.
QStringList texts(QWidget *dialog)
{
    QStringList all;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        all << label->text();
    return all;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so every row starts with a new store, a
// new configuration and empty records of what was opened. The tests build their records with
// record(), put them on screen with show(), act through the buttons and then compare the screen,
// the database file and the hooks' lists.
class TestTraining : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> app;
    // Kept as a member because show() passes it to customDisplay by reference. It stays until the
    // next init() replaces it, by which time cleanup() has destroyed the window built from it.
    std::shared_ptr<const FormDefinition> definition;
    // The display on a page of a window that has a navigator, as in the application.
    std::unique_ptr<QWidget> window;
    // Owned by window through Qt's parent link, so it is valid from show() until the window is
    // replaced or reset.
    Navigator *navigator = nullptr;
    // Filled by the URL launcher that init() installs, in the order of the calls.
    QStringList openedUrls;
    QStringList openedFiles;
    // Read once, when the test object is constructed and before any test has changed PATH. Tests
    // that narrow PATH put this value back, and cleanup() does so again in case one stopped early.
    QByteArray path = qgetenv("PATH");
    // The PDFs are written here and go with the test.
    std::unique_ptr<QTemporaryDir> temp;

    // Puts the display on screen the way the tests need it: the page goes through the navigator so
    // that Edit has something to open its form on and return to, and the window is really shown so
    // that visibility can be asked. The result is null if the definition's custom display is of
    // another type.
    EmployeeTrainingRecordsDisplay *show(const SubmissionList &group)
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        auto *stack = new QStackedWidget(window.get());
        (new QVBoxLayout(window.get()))->addWidget(stack);
        navigator = new Navigator(stack, window.get());
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        QWidget *display = definition->customDisplay(*definition, group);
        column->addWidget(display);
        navigator->show(page);
        window->show();
        return qobject_cast<EmployeeTrainingRecordsDisplay *>(display);
    }

    // Stores a record for employee e1, whom init() has put in the store, so several calls give a
    // group belonging to one person. It needs the fixture to exist already.
    static SubmissionPtr record(const ValueMap &data)
    {
        ValueMap all{{"EmployeeID", Value("e1")}};
        for (const auto &[key, value] : data)
            all.insert(key, value);
        return AppFixture::stored(formType, all);
    }

    // Gives an empty list both when the table does not exist and when it has no such row, so
    // isEmpty() answers "is it gone" in either case.
    QList<QVariant> storedRow(const QString &table, const QString &id) const
    {
        // Opens the database file anew, so the answer is what has been written to the store and
        // not what the objects in memory hold.
        SqliteDatabase db(app->dir.filePath("qvl_data.db"));
        // The tombstone table appears with the first deletion.
        if (db.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"), {table}).rows.isEmpty())
            return {};
        // A table name cannot be bound as a parameter, so it is quoted into the statement; the ID
        // is bound as usual.
        const SqlResult rows = db.select(
            QStringLiteral("SELECT * FROM %1 WHERE \"ID\" = ?").arg(SqliteDatabase::quoteIdentifier(table)), {id});
        return rows.rows.isEmpty() ? QList<QVariant>() : rows.rows.first();
    }

    // The stored text as it stands, not parsed, so two calls can be compared character by
    // character to show that nothing was rewritten.
    QString storedData(const QString &id) const
    {
        SqliteDatabase db(app->dir.filePath("qvl_data.db"));
        const SqlResult rows =
            db.select(QStringLiteral("SELECT \"Data\" FROM \"QVLFormSubmission\" WHERE \"ID\" = ?"), {id});
        return rows.rows.isEmpty() ? QString() : rows.rows.first().first().toString();
    }

private slots:
    void init()
    {
        // QTemporaryDir picks its place from TMPDIR. Clearing it first keeps the new folder out of
        // whatever folder the variable named before.
        qunsetenv("TMPDIR");
        temp = std::make_unique<QTemporaryDir>();
        qputenv("TMPDIR", QFile::encodeName(temp->path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(temp->path()));
        // Made after the environment is set, so anything the fixture starts already sees the
        // temporary folders.
        app = std::make_unique<AppFixture>();
        // The files/base_url entry is what the certificateLink rows rely on: a bare file name is
        // expected to be appended to it after a slash.
        ombrel::Config::setGlobal(ombrel::Config::fromValues({{"sync/base_url", "http://127.0.0.1:9"},
                                                              {"sync/app_key", "0123456789abcdef012345"},
                                                              {"sync/hmac_key", "0123456789abcdef0123456789abcdef0123456789ab"},
                                                              {"ids/id_salt", "salt-of-21-characters"},
                                                              {"ids/device_salt", "device-salt-20-chars"},
                                                              {"files/base_url", "https://files.example/uploads"}}));
        // Nothing leaves the machine: deletions and edits stay pending.
        app->connectivity->isOnline = false;
        AppFixture::stored(QStringLiteral("Employee"), {{"ID", Value("e1")}, {"Name", Value("Ann Lee")}});
        startup::installCatalogueHooks();
        definition = all_forms::definitionFor(all_forms::pages(), formType);
        // show() calls customDisplay without testing it. A failure here makes Qt Test skip the
        // test function, so a missing display is reported and not called.
        QVERIFY(definition && definition->customDisplay);
        openedUrls.clear();
        openedFiles.clear();
        // Returning true tells the caller that a program took the link, so no notice about a
        // missing viewer is due. certificateWithoutAViewer() replaces this with one that returns
        // false.
        QVLHTMLDisplay::setUrlLauncherForTesting([this](const QUrl &url) {
            openedUrls << url.toString();
            return true;
        });
        // Stands in for the desktop's PDF viewer in the same way: the path is noted and the
        // opening counts as a success.
        pdf_actions::setFileOpenerForTesting([this](const QString &file) {
            openedFiles << file;
            return true;
        });
    }

    // Runs after a failed test as well, so it undoes changes a test may not have reached the end
    // of, such as a narrowed PATH or a queued dialog answer.
    void cleanup()
    {
        DialogHooks::clear();
        qputenv("PATH", path);
        qunsetenv("TMPDIR");
        qunsetenv("XDG_CACHE_HOME");
        QVLHTMLDisplay::setUrlLauncherForTesting({});
        pdf_actions::setFileOpenerForTesting({});
        // The asker set in certificateWithoutAViewer() refers to local variables of that function,
        // so it must not stay installed once the test has returned.
        pdf_actions::setSavePathAskerForTesting({});
        // The order matters from here: the widgets go first while the store they show still
        // exists, then any posting is waited for, and after that the fixture and the temporary
        // folder are removed.
        window.reset();
        CatalogueHooks::reset();
        // Posting runs in the background, so the fixture may not be destroyed until it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!data_manager::posting(), 20000);
        app.reset();
        temp.reset();
    }

    void twoRecordsMakeAHeadingAndTwoPairsOfRows()
    {
        EmployeeTrainingRecordsDisplay *display =
            show({record({{"Competency", Value("Forklift")}}), record({{"Competency", Value("First aid")}})});
        QVERIFY(display);
        // One heading and two rows per record: 1 + 2 * 2 = 5 names, with each action row directly
        // below its record.
        QCOMPARE(rowNames(display), (QStringList{"headingRow", "recordRow_0", "actionRow_0", "recordRow_1",
                                                 "actionRow_1"}));
        QCOMPARE(cellsOf(row(display, "headingRow")),
                 (QStringList{"Safety & competency training", "Verified by", "Certificate", "trainer", "Date"}));
        QCOMPARE(cellsOf(row(display, "recordRow_1")).first(), QStringLiteral("First aid"));
        // The action row has as many cells as the heading, five, with fillers at both ends so that
        // the buttons sit under the middle columns.
        QCOMPARE(cellsOf(row(display, "actionRow_0")), (QStringList{"", "", "action_Edit", "action_Delete", ""}));
        auto *exports = display->findChild<QWidget *>(QStringLiteral("exportActions"));
        QCOMPARE(cellsOf(exports), (QStringList{"EXPORT:", "action_Email", "action_Preview"}));
    }

    // The expected cells follow the heading's order: competency, verified by, certificate,
    // trainer, date. A certificate shows as the View action and not as text.
    void recordCells_data()
    {
        QTest::addColumn<ValueMap>("data");
        QTest::addColumn<QStringList>("cells");
        const Value certificate(ValueMap{{"file_url", Value("https://files.example/c.pdf")}});
        // A list of verifications is joined by a comma without a space, and the date is shown day
        // first, so 2024-03-05 becomes 05/03/2024.
        QTest::newRow("all filled, verified by a list")
            << ValueMap{{"Competency", Value("Forklift")},
                        {"VerifiedBy", Value(ValueList{Value("Certificate on file"), Value("Training")})},
                        {"Certificate", certificate},
                        {"Trainer", Value("Ben Ng")},
                        {"TrainingDate", Value("2024-03-05T00:00:00.000")}}
            << QStringList{"Forklift", "Certificate on file,Training", "action_View", "Ben Ng", "05/03/2024"};
        // The same date without a time part has to give the same cell, and a single text for
        // VerifiedBy is shown as it is.
        QTest::newRow("date only, verified by a text")
            << ValueMap{{"Competency", Value("Ladders")},
                        {"VerifiedBy", Value("Training")},
                        {"TrainingDate", Value("2024-03-05")}}
            << QStringList{"Ladders", "Training", "", "", "05/03/2024"};
        // Missing values leave their cells empty but in place, so the row still has five cells and
        // the columns stay aligned.
        QTest::newRow("no trainer, no date, no certificate")
            << ValueMap{{"Competency", Value("Scaffold")}} << QStringList{"Scaffold", "", "", "", ""};
        // The value is a number and not a text, yet the cell has to show its digits.
        QTest::newRow("a number as a competency")
            << ValueMap{{"Competency", Value(qint64(42))}} << QStringList{"42", "", "", "", ""};
    }

    void recordCells()
    {
        QFETCH(ValueMap, data);
        QFETCH(QStringList, cells);
        EmployeeTrainingRecordsDisplay *display = show({record(data)});
        QCOMPARE(cellsOf(row(display, "recordRow_0")), cells);
    }

    void certificateLink_data()
    {
        QTest::addColumn<ValueMap>("reference");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("only file_url") << ValueMap{{"file_url", Value("https://files.example/direct/c.pdf")}}
                                       << QStringList{"https://files.example/direct/c.pdf"};
        // The configured base, a slash and the name make the address, as files/base_url plus
        // cert-7.pdf does here.
        QTest::newRow("only Filename") << ValueMap{{"Filename", Value("cert-7.pdf")}}
                                       << QStringList{"https://files.example/uploads/cert-7.pdf"};
        // Both addresses are opened, the one built from Filename first. The lists are compared in
        // order, so swapping them would fail.
        QTest::newRow("both") << ValueMap{{"Filename", Value("cert-7.pdf")}, {"file_url", Value("https://b.example/c")}}
                              << QStringList{"https://files.example/uploads/cert-7.pdf", "https://b.example/c"};
        // The address comes from stored data: only web links reach the system.
        QTest::newRow("not a web link") << ValueMap{{"file_url", Value("file:///etc/passwd")}} << QStringList{};
    }

    void certificateLink()
    {
        QFETCH(ValueMap, reference);
        QFETCH(QStringList, opened);
        EmployeeTrainingRecordsDisplay *display =
            show({record({{"Competency", Value("Forklift")}, {"Certificate", Value(reference)}})});
        clickAction(row(display, "recordRow_0"), "View");
        QTRY_COMPARE(openedUrls, opened);
    }

    // A certificate no program here can show is offered for saving, fetched
    // from the file server.
    void certificateWithoutAViewer_data()
    {
        // The answer is the button's caption and also the tail of its object name, dialogButton_
        // plus the caption, which is how the test finds it.
        QTest::addColumn<QString>("answer");
        QTest::newRow("saved") << "Save as…";
        QTest::newRow("closed") << "Close";
    }
    void certificateWithoutAViewer()
    {
        QFETCH(QString, answer);
        ServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        const QByteArray pdf = "%PDF-1.4\n% certificate of Ann Lee\n";
        QVERIFY(QDir().mkpath(server.filesDir()));
        // Named as the server names uploads.
        const QString name = QStringLiteral("5f0c7a1e9b2d4c6e8a0b1c2d3e4f5a6b.pdf");
        QFile served(QDir(server.filesDir()).filePath(name));
        QVERIFY(served.open(QIODevice::WriteOnly) && served.write(pdf) == pdf.size());
        // Closing flushes the buffered bytes to disk, so the server has the whole file to serve.
        served.close();
        // False means that no program took the link, and that is what brings up the notice.
        QVLHTMLDisplay::setUrlLauncherForTesting([](const QUrl &) { return false; });
        QStringList asked;
        // Takes the place of a file dialog: it notes the suggested name and chooses a path in the
        // temporary folder, which cleanup() removes.
        pdf_actions::setSavePathAskerForTesting([&](const QString &name) -> std::optional<QString> {
            asked << name;
            return temp->filePath(name);
        });
        const ValueMap reference{{"file_url", Value(server.baseUrl() + "/files/" + name)}};
        EmployeeTrainingRecordsDisplay *display =
            show({record({{"Competency", Value("Forklift")}, {"Certificate", Value(reference)}})});
        clickAction(row(display, "recordRow_0"), "View");
        QDialog *notice = nullptr;
        // The notice comes up some time after the click, so it is polled for, and by name so that
        // no other dialog is taken for it.
        QTRY_VERIFY_WITH_TIMEOUT((notice = window->findChild<QDialog *>("questionDialog")), 20000);
        QVERIFY2(texts(notice).contains("No program on this computer could open the certificate. You can save it and "
                                        "open it later."),
                 qPrintable(texts(notice).join('|')));
        QTest::mouseClick(notice->findChild<QPushButton *>("dialogButton_" + answer), Qt::LeftButton);
        if (answer == "Close") {
            // There is no event to wait for when nothing should happen. The event loop gets 200 ms
            // in which a mistaken request for a path would show up.
            QTest::qWait(200);
            QVERIFY(asked.isEmpty());
            return;
        }
        // Asked exactly once, and with the name the file has on the server.
        QTRY_COMPARE_WITH_TIMEOUT(asked, QStringList{name}, 20000);
        QFile saved(temp->filePath(name));
        QTRY_VERIFY(saved.exists());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Byte for byte what the server holds, so an error page saved under the right name would
        // not pass.
        QCOMPARE(saved.readAll(), pdf);
        QTRY_VERIFY(testsupport::snackText(window.get()).contains("Certificate saved to"));
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("no") << "no" << false;
        QTest::newRow("dismissed") << "dismiss" << false;
        QTest::newRow("yes") << "yes" << true;
    }

    void deleteAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        // Three records, with the middle one to be deleted, so that a neighbour on each side shows
        // whether the right record went and the rest stayed in order.
        const SubmissionList group{record({{"Competency", Value("Forklift")}}),
                                   record({{"Competency", Value("First aid")}}),
                                   record({{"Competency", Value("Ladders")}})};
        EmployeeTrainingRecordsDisplay *display = show(group);
        // Queued before the click, because it applies to the next dialog. The question must still
        // be open when click() returns, since its texts are read straight afterwards.
        DialogHooks::answerNext(answer);
        clickAction(row(display, "actionRow_1"), "Delete");
        QDialog *question = window->findChild<QDialog *>();
        QVERIFY(question);
        QVERIFY(texts(question).contains("Confirm delete"));
        QVERIFY(texts(question).contains("Are you sure you want to delete this form?"));
        // Gone once the deletion has run past the answer.
        QTRY_VERIFY(!window->findChild<QDialog *>());

        const QStringList kept = deleted ? QStringList{"Forklift", "Ladders"}
                                         : QStringList{"Forklift", "First aid", "Ladders"};
        QStringList shown;
        // Rows are expected to be numbered from 0 without gaps. After "yes", Ladders moves from
        // recordRow_2 to recordRow_1.
        for (int i = 0; i < display->submissions().size(); ++i)
            shown << cellsOf(row(display, QStringLiteral("recordRow_%1").arg(i))).first();
        QCOMPARE(shown, kept);
        // With "yes" two records are left, 1 + 2 * 2 = 5 rows; otherwise three, 1 + 2 * 3 = 7.
        QCOMPARE(rowNames(display).size(), 1 + 2 * kept.size());
        for (const SubmissionPtr &s : group) {
            // Compares pointers, so it picks out the middle record of the group itself and not one
            // with equal values.
            const bool gone = deleted && s == group[1];
            QCOMPARE(storedRow("QVLFormSubmission", s->id()).isEmpty(), gone);
            // A tombstone waits to tell the server.
            QCOMPARE(storedRow("Deleted", s->id()).isEmpty(), !gone);
        }
    }

    void editOnACopy_data()
    {
        QTest::addColumn<bool>("submit");
        QTest::newRow("submitted") << true;
        QTest::newRow("closed without submitting") << false;
    }

    void editOnACopy()
    {
        QFETCH(bool, submit);
        const SubmissionPtr stored = record({{"Competency", Value("Forklift")},
                                             {"VerifiedBy", Value("Training")},
                                             {"TrainingDate", Value("2024-03-05T00:00:00.000")}});
        // Taken before the form opens, so that closing without submitting can be shown to leave
        // the stored text identical.
        const QString before = storedData(stored->id());
        EmployeeTrainingRecordsDisplay *display = show({stored});
        QWidget *home = navigator->top();
        clickAction(row(display, "actionRow_0"), "Edit");
        auto *page = qobject_cast<SingleFormPage *>(navigator->top());
        QVERIFY(page);
        // The form must work on another object than the one in the table. Otherwise typing would
        // change the shown record before anything was submitted.
        QVERIFY(page->editor()->controller()->submission != stored);

        auto *box = page->editor()->display()->editorFor("Competency")->findChild<QLineEdit *>();
        QVERIFY(box);
        box->setFocus();
        // With the old text selected, typing replaces it; without this the new words would be
        // added to "Forklift".
        box->selectAll();
        QTest::keyClicks(box, "Reach truck");
        if (submit) {
            // More than one button can carry this object name, so the visible one is picked.
            QPushButton *press = nullptr;
            for (auto *b : page->editor()->findChildren<QPushButton *>("roundedButton_Submit"))
                if (b->isVisible())
                    press = b;
            QVERIFY(press);
            press->click();
        } else {
            // Leaving a changed form asks for confirmation, so the answer has to be queued before
            // back() is called.
            DialogHooks::answerNext("yes");
            navigator->back();
        }
        QTRY_COMPARE(navigator->top(), home);
        const QString competency = submit ? "Reach truck" : "Forklift";
        QTRY_COMPARE(cellsOf(row(display, "recordRow_0")).first(), competency);
        // Checks the original object: a submitted edit has to come back into the record the
        // display was given, not just into the database.
        QCOMPARE(stored->data().value("Competency"), Value(competency));
        const QString after = storedData(stored->id());
        if (submit)
            QVERIFY(after.contains("Reach truck"));
        else
            QCOMPARE(after, before);
    }

    void pdfActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Email hands the PDF to the share service") << "Email";
        QTest::newRow("Preview opens the PDF") << "Preview";
    }

    void pdfActions()
    {
        QFETCH(QString, action);
        auto share = std::make_shared<RecordingShare>();
        // cleanup() does not put the share service back, so the tests that press Email or Preview
        // install the one they need.
        platform::PlatformServices::setShare(share);
        EmployeeTrainingRecordsDisplay *display =
            show({record({{"Competency", Value("Forklift")}}), record({{"Competency", Value("Welding")}})});
        clickAction(display, action);
        // Both branches are lists of the same type, so this refers to the live list and not to a
        // copy. The wait on the next line depends on that, as the path is added later.
        const QStringList &handed = action == "Email" ? share->paths : openedFiles;
        QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 1, 20000);
        // The other channel has to stay unused: Preview must not share and Email must not open a
        // viewer.
        QCOMPARE((action == "Email" ? openedFiles : share->paths), QStringList());
        const QString text = checkedPdfText(handed.first());
        // Both records have to be in the one file, which shows that the whole group is printed.
        QVERIFY2(text.contains("Forklift") && text.contains("Welding"), qPrintable(text));
        QCOMPARE(app->logText().contains("Email form"), action == "Email");
    }

    void emailWithoutAMailProgram()
    {
        QTemporaryDir empty;
        // With an empty folder as the whole PATH, xdg-email cannot be found even on a machine that
        // has it.
        qputenv("PATH", QFile::encodeName(empty.path()));
        platform::PlatformServices::setShare(std::make_shared<platform::XdgEmailShareService>());
        EmployeeTrainingRecordsDisplay *display = show({record({{"Competency", Value("Forklift")}})});
        clickAction(display, "Email");
        QDialog *notice = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((notice = window->findChild<QDialog *>()), 20000);
        QVERIFY2(texts(notice).contains("No e-mail program could be started to send the PDF. You can open the PDF "
                                        "and send it yourself."),
                 qPrintable(texts(notice).join('|')));
        // The PDF may not be opened until the user has chosen to, so this is checked before the
        // notice is answered.
        QVERIFY(openedFiles.isEmpty());
        DialogHooks::answerNext("Open PDF");
        // The notice is already open when the answer is queued, so it is made to respond
        // explicitly.
        DialogHooks::respond(notice);
        QTRY_COMPARE(openedFiles.size(), 1);
        // Put back here and not left to cleanup(), because checkedPdfText() needs PATH to find
        // qpdf and pdftotext.
        qputenv("PATH", path);
        QVERIFY(checkedPdfText(openedFiles.first()).contains("Forklift"));
        QVERIFY(app->logText().contains("xdg-email was not found"));
    }

    void pdfErrorIsShown_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Email") << "Email";
        QTest::newRow("Preview") << "Preview";
    }

    void pdfErrorIsShown()
    {
        QFETCH(QString, action);
        auto share = std::make_shared<RecordingShare>();
        platform::PlatformServices::setShare(share);
        // The cache "folder" is a file: nothing can be written under it,
        // not even by root.
        QTemporaryFile notAFolder;
        // Opening creates the file and gives it its final name, which the cache setting below and
        // the expected log line both need.
        QVERIFY(notAFolder.open());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(notAFolder.fileName()));
        EmployeeTrainingRecordsDisplay *display = show({record({{"Competency", Value("Forklift")}})});
        clickAction(display, action);
        QDialog *notice = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((notice = window->findChild<QDialog *>()), 20000);
        QVERIFY(texts(notice).contains("There was an error generating the PDF"));
        // After a failed write no path may be passed on, neither to the share service nor to the
        // viewer.
        QVERIFY(share->paths.isEmpty() && openedFiles.isEmpty());
        QVERIFY(app->logText().contains("Unable to write the PDF: " + notAFolder.fileName() + "/quillon is not used"));
    }

    // The desktop's xdg helpers, for mail and for opening a file.
    void xdgHelpers_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("taken");
        // Two helpers with three outcomes each give six rows. In the "not installed" rows the exit
        // code has no effect, as no script is written.
        for (const QString helper : {"xdg-email", "xdg-open"}) {
            const QByteArray h = helper.toUtf8();
            QTest::newRow(h + ": a program took the file") << helper << true << 0 << true;
            QTest::newRow(h + ": no program for it") << helper << true << 3 << false;
            QTest::newRow(h + ": not installed") << helper << false << 0 << false;
        }
    }

    void xdgHelpers()
    {
        QFETCH(QString, helper);
        QFETCH(bool, present);
        QFETCH(int, exitCode);
        QFETCH(bool, taken);
        QTemporaryDir bin;
        // The fake helper creates this file when it runs, so its existence tells whether the
        // helper was started and its content what it was given.
        const QString argsFile = bin.filePath("args");
        if (present) {
            QFile script(bin.filePath(helper));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Writes each argument on a line of its own and ends with the wanted exit code. The
            // script uses the shell's own commands and an absolute path to the shell, so it works
            // with the narrowed PATH below.
            script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\nexit %2\n")
                             .arg(argsFile)
                             .arg(exitCode)
                             .toUtf8());
            script.close();
            // Without the execute permission the script could not be started and would look like a
            // helper that is not installed. It is closed first, since Linux refuses to run a file
            // that is still open for writing.
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        }
        // Only the folder: an installed helper must not answer instead.
        qputenv("PATH", QFile::encodeName(bin.path()));
        // A name a shell would split and act on: it arrives whole.
        const QString file = bin.filePath("Training record; $(id) 'a' \"b\".pdf");
        bool handed = false;
        QString problem;
        if (helper == "xdg-email") {
            platform::XdgEmailShareService service;
            // Runs the event loop until the coroutine has finished, so the result is complete
            // before PATH is put back.
            const platform::ShareService::Result result = QCoro::waitFor(service.shareFile(file));
            handed = result.shared;
            problem = result.problem;
        } else {
            const platform::HandOver result = QCoro::waitFor(platform::openWithDesktop(file));
            handed = result.taken;
            problem = result.problem;
        }
        qputenv("PATH", path);
        QCOMPARE(handed, taken);
        // A problem text is given exactly when the file was not taken, so callers can count on
        // having a reason to log or show.
        QCOMPARE(problem.isEmpty(), taken);
        QFile args(argsFile);
        QCOMPARE(args.open(QIODevice::ReadOnly), present);
        // The whole argument list is compared. For xdg-email it is two lines, --attach and the
        // path; for xdg-open just the path. A name split at its spaces would add lines and fail.
        if (present)
            QCOMPARE(QString::fromUtf8(args.readAll()),
                     (helper == "xdg-email" ? QStringLiteral("--attach\n") : QString()) + file + u'\n');
    }
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestTraining)
#include "tst_training.moc"
