// uses-server
// The form page: its list of submissions (grouped, titled, loaded lazily, refreshed
// from the server) and its new form, against the reference server process.

#include "DataTestSupport.h"
#include "EditForm.h"
#include "ExpandableTile.h"
#include "FormDisplay.h"
#include "FormPage.h"
#include "PageStackWindow.h"
#include "QVLHTMLDisplay.h"
#include "ServerProcess.h"
#include "ServerSignIn.h"
#include "SubmissionDisplay.h"
#include "SubmissionPage.h"
#include "TextFieldDef.h"
#include "all_forms.h"
#include "pdf_actions.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

// This pair both seeds the account in initTestCase and signs in to it in init, so the two steps
// have to share it.
const QString ana = QStringLiteral("ana@harbour.example");
const QString anaPw = QStringLiteral("tide-table-42");

// A small form whose list groups by the "Group" value, or titles each by it.
std::shared_ptr<FormDefinition> groupedForm(bool grouped, const QString &formType = QStringLiteral("Checks"))
{
    // "Group" comes first on purpose: newFormTakesTheKeyboard expects the first box of the form to
    // fill this field.
    const FieldList fields = {std::make_shared<TextFieldDef>("Group", "Group"),
                              std::make_shared<TextFieldDef>("Note", "Note")};
    // The form type serves as both title and id, so whatever a test stores under that type is what
    // getAllSubmissions hands to the page.
    return std::make_shared<FormDefinition>(
        formType, formType, fields,
        [](SubmissionPtr s) { return data_manager::addSubmission(std::move(s)); },
        [formType] { return data_manager::getAllSubmissions(formType); },
        [](SubmissionPtr s) {
            // A submission without a "Group" value gets an empty title, which is where the "" in
            // the expected title lists comes from.
            const Value v = s->data().value("Group");
            return v.isNull() ? QString() : v.toText();
        },
        false, FormOptions{.groupSubmissions = grouped});
}

// Takes only direct children, so a tile nested inside another tile's contents would not be
// counted. It looks the tiles up afresh on each call, which matters because the page can rebuild
// its list; the tests read the result in display order, newest first.
QList<ExpandableTile *> tilesOf(SubmissionPage *page)
{
    return page->findChild<QWidget *>("listContent")->findChildren<ExpandableTile *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

// One server process serves the whole class, while init and cleanup give each test, and each data
// row, its own signed-in AppFixture. Records that reach the server therefore outlive the test that
// made them, so tests either use a form type of their own or compare against a count taken
// beforehand. Most list tests follow one path: store records, build the page, wait for its loaded
// signal, then inspect the tiles.
class TestFormPage : public QObject
{
    Q_OBJECT

    ServerProcess server;
    // Filled by signIn before each test and reset in cleanup, so it is valid only between the two.
    std::unique_ptr<AppFixture> app;

private slots:
    // Runs once, before the first init. Without a running server and a seeded account no later
    // sign-in could succeed.
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(!server.seedDemo(ana, anaPw).isEmpty());
    }
    // QtTest calls this before each test function and again for each data row, so rows do not
    // share a local store.
    void init()
    {
        const LoginResult login = signIn(app, server, ana, anaPw);
        QVERIFY2(login.success, qPrintable(login.message));
    }
    // Waits for a running upload before dropping the fixture, because the upload still works with
    // the store that the fixture holds. QtTest runs this after failed tests too.
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!data_manager::posting(), 20000);
        app.reset();
    }

    void groupsAndTitles_data()
    {
        // A group stands where its newest record would. With records of 1 March (A), 2 March (B),
        // 3 March (A) and 4 March (none), the order is "", then A for 3 March, then B for 2 March.
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QStringList>("titles");
        // Newest first: C (no group), then A, B, A.
        QTest::newRow("grouped") << true << QStringList{"", "A", "B"};
        // Without grouping, A shows up twice, once on each side of B, because each record keeps
        // its own tile.
        QTest::newRow("one tile each") << false << QStringList{"", "A", "B", "A"};
    }
    void groupsAndTitles()
    {
        QFETCH(bool, grouped);
        QFETCH(QStringList, titles);
        // The records are stored oldest first, the reverse of the expected order, so a list that
        // merely kept the storing order would fail.
        AppFixture::stored("Checks", {{"Group", "A"}, {"Note", "oldest"}}, DateTime::local(2024, 3, 1, 9, 0));
        AppFixture::stored("Checks", {{"Group", "B"}}, DateTime::local(2024, 3, 2, 9, 0));
        AppFixture::stored("Checks", {{"Group", "A"}, {"Note", "newer"}}, DateTime::local(2024, 3, 3, 9, 0));
        AppFixture::stored("Checks", {{"Note", "untitled"}}, DateTime::local(2024, 3, 4, 9, 0));
        SubmissionPage page(groupedForm(grouped), groupedForm(grouped)->getSubmissionTitle);
        // The spy is attached before the event loop runs, so the signal cannot slip by before the
        // wait starts.
        QSignalSpy loaded(&page, &SubmissionPage::loaded);
        QVERIFY(!page.isLoaded()); // the first frame comes before the list
        QVERIFY(loaded.wait(5000));
        QCOMPARE(page.tileTitles(), titles);
        // Only the refresh button stands above the tiles of a plain form.
        QVERIFY(page.findChild<QToolButton *>("refreshList"));
        QVERIFY(!page.findChild<QWidget *>("formIntroduction"));
        const QList<ExpandableTile *> tiles = tilesOf(&page);
        // Contents are built when a tile first opens.
        QVERIFY(!tiles[1]->content());
        tiles[1]->setExpanded(true);
        QVERIFY(tiles[1]->content());
        QWidget *content = tiles[1]->content();
        // findChildren leaves out the widget it is called on, so one is added when the content is
        // itself a SubmissionDisplay. tiles[1] is the A tile in both rows: grouped it holds the
        // records of 1 and 3 March, otherwise only the one of 3 March.
        QCOMPARE(content->findChildren<SubmissionDisplay *>().size() + (qobject_cast<SubmissionDisplay *>(content) ? 1 : 0),
                 grouped ? 2 : 1);
    }

    // A tile says when its record (or one in its group) is not on the server
    // yet, to the eye and to a screen reader; the mark goes with the upload.
    void tilesMarkWhatIsNotUploaded_data()
    {
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QList<bool>>("marks");
        // Newest first: A (waiting), B, A (uploaded).
        QTest::newRow("grouped") << true << QList<bool>{true, false};
        // Grouped, the one waiting record marks the whole A tile although its other record is
        // uploaded: {true, false}. Ungrouped, only the newest A is marked.
        QTest::newRow("one tile each") << false << QList<bool>{true, false, false};
    }
    void tilesMarkWhatIsNotUploaded()
    {
        QFETCH(bool, grouped);
        QFETCH(QList<bool>, marks);
        // A form type of its own: what this test uploads comes back with later sign-ins.
        const QString type = QStringLiteral("UploadChecks") + QTest::currentDataTag();
        AppFixture::stored(type, {{"Group", "A"}}, DateTime::local(2024, 3, 1, 9, 0));
        AppFixture::stored(type, {{"Group", "B"}}, DateTime::local(2024, 3, 2, 9, 0));
        // The order matters here: the first two records are sent before the third is stored, which
        // leaves the third as the only one waiting.
        QCoro::waitFor(data_manager::checkLocalUpdates());
        AppFixture::stored(type, {{"Group", "A"}, {"Note", "later"}}, DateTime::local(2024, 3, 3, 9, 0));
        const auto form = groupedForm(grouped, type);
        SubmissionPage page(form, form->getSubmissionTitle);
        QSignalSpy loaded(&page, &SubmissionPage::loaded);
        QVERIFY(loaded.wait(5000));
        // Asks for the tiles again on each call, so the retries further down read the current list
        // and not tiles from before the upload.
        const auto shownMarks = [&page] {
            QList<bool> shown;
            for (ExpandableTile *tile : tilesOf(&page))
                shown << tile->isNotUploaded();
            return shown;
        };
        QCOMPARE(shownMarks(), marks);
        const QList<ExpandableTile *> tiles = tilesOf(&page);
        QCOMPARE(tiles[0]->header()->accessibleName(), QStringLiteral("A, not uploaded"));
        QCOMPARE(tiles[1]->header()->accessibleName(), QStringLiteral("B"));
        QCOMPARE(tiles[0]->findChild<QLabel *>("notUploaded")->text(), QStringLiteral("not uploaded"));

        QCoro::waitFor(data_manager::checkLocalUpdates());
        // The marks may go a little after the upload's task returns, hence the retry. The expected
        // list is as long as marks, so the number of tiles must stay the same too.
        QTRY_COMPARE(shownMarks(), QList<bool>(marks.size(), false));
        QCOMPARE(tilesOf(&page)[0]->header()->accessibleName(), QStringLiteral("A"));
    }

    // Checks growth in three stages: a screenful at once, a first batch of 100, then the remaining
    // 150 as the bar reaches the bottom.
    void longListsGrowAsTheyScroll()
    {
        DataObjectList many;
        for (int i = 0; i < 250; ++i) {
            auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Checks"));
            s->setData(ValueMap{{"Group", QStringLiteral("G%1").arg(i)}});
            s->setCreated(DateTime::local(2024, 1, 1));
            s->prepareWrite();
            many << s;
        }
        // Writes all 250 in one call; data and creation time are set on each submission before
        // prepareWrite.
        Ombrel::writeAll(many);
        QWidget window;
        // The size is fixed because the number of tiles built at once depends on how much the
        // window shows.
        window.resize(1024, 700);
        auto *page = new SubmissionPage(groupedForm(false), groupedForm(false)->getSubmissionTitle, &window);
        page->resize(window.size());
        window.show();
        QSignalSpy loaded(page, &SubmissionPage::loaded);
        QVERIFY(loaded.wait(5000));
        // What the window shows at once, then the rest of a first batch.
        QVERIFY(tilesOf(page).size() >= 14);
        QTRY_COMPARE(tilesOf(page).size(), 100);
        QScrollBar *bar = page->findChild<QScrollArea *>("submissionList")->verticalScrollBar();
        // Events are processed first so that the layout takes in the new tiles and the maximum
        // moves down; setting a scroll bar to the value it already has emits no change. The limit
        // of ten rounds ends the loop if the list stops growing.
        for (int i = 0; i < 10 && tilesOf(page).size() < 250; ++i) {
            QApplication::processEvents();
            bar->setValue(bar->maximum());
        }
        QCOMPARE(tilesOf(page).size(), 250);
        // Built again (the store changed), the list stays where it was scrolled.
        QApplication::processEvents();
        const int scrolledTo = bar->value();
        // At position 0 the comparison after the reload would pass even if the position had been
        // lost.
        QVERIFY(scrolledTo > 0);
        // Nothing waits after this call, so load must rebuild all 250 tiles before it returns, not
        // just a first batch of 100.
        page->load();
        QCOMPARE(tilesOf(page).size(), 250);
        QCOMPARE(bar->value(), scrolledTo);
    }

    void refreshDisablesItsButton()
    {
        SubmissionPage page(groupedForm(false), groupedForm(false)->getSubmissionTitle);
        QSignalSpy loaded(&page, &SubmissionPage::loaded);
        QVERIFY(loaded.wait(5000));
        bool done = false;
        // A QCoro task starts running as soon as it is called, so the refreshing state can be
        // checked right away, before the event loop has a chance to finish it.
        QCoro::connect(page.refresh(), &page, [&] { done = true; });
        QVERIFY(page.isRefreshing());
        QVERIFY(!page.findChild<QToolButton *>("refreshList")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVERIFY(!page.isRefreshing());
        QVERIFY(page.findChild<QToolButton *>("refreshList")->isEnabled());
    }

    // A long record title never widens the list past its window: the title is
    // elided (whole for the tooltip and screen readers) and the export row fits.
    void longTitlesFitTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1024 wide") << 1024;
        QTest::newRow("640 wide") << 640;
    }
    void longTitlesFitTheWindow()
    {
        QFETCH(int, width);
        QString details = QStringLiteral("Slipped on the wet ramp while carrying timber to the truck.\nWitnesses: ");
        // Grows the text to at least 600 characters. It also holds a line break and ampersands,
        // which button text treats specially, so the tooltip and accessible name must carry them
        // unaltered.
        while (details.size() < 600)
            details += QStringLiteral("Tama Wiremu, Ana Smith & the delivery driver; ");
        AppFixture::stored("IncidentAndInjuryRecord", {{"Details", details}});
        const auto registerForm = all_forms::definitionFor(all_forms::pages(), "IncidentAndInjuryRecord");
        PageStackWindow shell({width, 700});
        QPointer<SubmissionPage> page = shell.open(new SubmissionPage(registerForm, registerForm->getSubmissionTitle));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!tilesOf(page).isEmpty(), 5000);
        // Lets pending layout and resize events run before any edge is measured.
        QCoreApplication::processEvents();

        // Maps a widget's right edge into window coordinates: a widget 300 wide that starts at x
        // 700 ends at 1000, which fits a width of 1024.
        const auto rightEdge = [&shell](QWidget *w) { return w->mapTo(&shell.window, QPoint(w->width(), 0)).x(); };
        for (const char *name : {"exportRow", "action_Download", "action_Preview"}) {
            QWidget *w = page->findChild<QWidget *>(name);
            QVERIFY2(w && w->isVisible(), name);
            QVERIFY2(rightEdge(w) <= width, qPrintable(QStringLiteral("%1 ends at %2").arg(name).arg(rightEdge(w))));
        }
        const QList<ExpandableTile *> tiles = tilesOf(page);
        QVERIFY(!tiles.isEmpty());
        QToolButton *header = tiles.first()->header();
        QVERIFY(rightEdge(header) <= width);
        QVERIFY2(header->toolTip().contains(details), qPrintable(header->toolTip()));
        QVERIFY(header->accessibleName().contains(details));
        QVERIFY(page->tileTitles().first().contains(details));
        QVERIFY(!header->text().contains('\n'));
        // U+2026 is the ellipsis character that ends an elided text.
        QVERIFY2(header->text().endsWith(QChar(0x2026)), qPrintable(header->text()));
        QVERIFY(header->fontMetrics().horizontalAdvance(header->text()) < header->width());
    }

    // The introduction above a register is the business's own: no raw placeholder.
    void introductionIsPersonalised()
    {
        const auto drills = all_forms::definitionFor(all_forms::pages(), "EmergencyDrill");
        SubmissionPage page(drills, drills->getSubmissionTitle);
        QSignalSpy loaded(&page, &SubmissionPage::loaded);
        QVERIFY(loaded.wait(5000));
        auto *intro = page.findChild<QVLHTMLDisplay *>("formIntroduction");
        QVERIFY(intro);
        // Reads the rendered text, so markup and escaped characters in the HTML do not affect the
        // comparison.
        const QString text = intro->browser()->toPlainText();
        QVERIFY2(text.contains("Office of Pennington Joinery & Fitout: 555 0100"), qPrintable(text));
        QVERIFY2(!text.contains('['), qPrintable(text));
    }

    void registerExportsTheWholeList()
    {
        const auto hazards = all_forms::definitionFor(all_forms::pages(), "Hazard");
        AppFixture::stored("Hazard", {{"Hazard", "Slippery wharf edge"}});
        QString opened;
        // Stands in for the PDF viewer: it notes the path and reports success, so no program is
        // launched.
        pdf_actions::setFileOpenerForTesting([&](const QString &path) {
            opened = path;
            return true;
        });
        SubmissionPage page(hazards, hazards->getSubmissionTitle);
        QSignalSpy loaded(&page, &SubmissionPage::loaded);
        QVERIFY(loaded.wait(5000));
        // The register's introduction from the server, then the export row.
        QVERIFY(page.findChild<QWidget *>("formIntroduction"));
        QWidget *row = page.findChild<QWidget *>("exportRow");
        QVERIFY(row);
        QVERIFY(row->findChild<QWidget *>("action_Download"));
        qobject_cast<QAbstractButton *>(row->findChild<QWidget *>("action_Preview"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), 30000);
        // The opener refers to a local variable of this test, so it is removed once the path has
        // arrived.
        pdf_actions::setFileOpenerForTesting({});
        QProcess check;
        // The qpdf and pdftotext programs must be installed; the first checks the file's
        // structure, the second its text.
        check.start("qpdf", {"--check", opened});
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(check.exitCode(), 0);
        QProcess text;
        text.start("pdftotext", {opened, "-"});
        QVERIFY(text.waitForFinished(30000));
        QVERIFY(text.readAllStandardOutput().contains("Slippery wharf edge"));
    }

    // The new form opens with the keyboard in its first box, so a name typed
    // straight away (with its space) goes into the form, not to the back arrow.
    void newFormTakesTheKeyboard_data()
    {
        QTest::addColumn<bool>("pencil");
        QTest::newRow("Ctrl+2") << false;
        QTest::newRow("pencil") << true;
    }
    void newFormTakesTheKeyboard()
    {
        QFETCH(bool, pencil);
        PageStackWindow shell;
        QPointer<FormPage> page = shell.open(new FormPage(groupedForm(false)));
        QVERIFY(page);
        if (pencil) {
            auto *tabs = page->findChild<QTabBar *>("formTabs");
            // FormPage::formTab doubles as the index in the tab bar, so the click lands in the
            // middle of that tab.
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(FormPage::formTab).center());
        } else {
            QTest::keyClick(&shell.window, Qt::Key_2, Qt::ControlModifier);
        }
        QCOMPARE(page->currentTab(), int(FormPage::formTab));
        // The keys go to whatever holds the focus, not to a box looked up by name, since the focus
        // is what is being tested. The space matters: it would press a focused button.
        QTest::keyClicks(QApplication::focusWidget(), "Tama Wiremu");
        QCOMPARE(shell.navigator->top(), static_cast<QWidget *>(page.data()));
        QCOMPARE(page->editor()->controller()->submission->data().value("Group"), Value("Tama Wiremu"));
    }

    void submitShowsTheListAndAFreshForm()
    {
        const auto definition = all_forms::definitionFor(all_forms::pages(), "EmergencyDrill");
        QWidget window;
        window.resize(1024, 700);
        auto *column = new QVBoxLayout(&window);
        auto *page = new FormPage(definition, &window);
        column->addWidget(page);
        window.show();
        QCOMPARE(page->currentTab(), int(FormPage::listTab));
        QSignalSpy loaded(page->list(), &SubmissionPage::loaded);
        QVERIFY(loaded.wait(5000));
        // The account may already have drills on the server, so the test counts one more than
        // before and not a fixed number.
        const qsizetype before = page->list()->submissions().size();

        page->setCurrentTab(FormPage::formTab);
        EditForm *editor = page->editor();
        QLineEdit *box = nullptr;
        // Picks the first field that has a text box; fields with other kinds of editor yield null
        // and are passed over.
        for (FormFieldWidget *f : editor->display()->editors())
            if ((box = f->findChild<QLineEdit *>("textBox")))
                break;
        QVERIFY(box);
        QTest::keyClicks(box, "Evacuation drill, east wharf");
        // The required date, time and site, as the pickers would leave them.
        const SubmissionPtr filling = editor->controller()->submission;
        // The date and the time are each a full date-time string: the date sits at midnight and
        // the time on the placeholder day 0000-01-01.
        filling->data().insert("Date", "2024-03-05T00:00:00.000");
        filling->data().insert("Time", "0000-01-01T10:30:00.000");
        filling->data().insert("Site", "East wharf");
        editor->update(filling);
        QSignalSpy finished(editor, &EditForm::submitFinished);
        for (auto *b : editor->findChildren<QPushButton *>("roundedButton_Submit"))
            b->click();
        // The submit may have finished inside the click. Waiting then would time out, so the count
        // is checked first.
        QVERIFY(finished.count() || finished.wait(5000));
        // The list comes back with the new tile; the other tab holds a new, empty form.
        QTRY_COMPARE(page->currentTab(), int(FormPage::listTab));
        QTRY_COMPARE(page->list()->submissions().size(), before + 1);
        // The old editor may be gone by now, so its pointer is only compared, never followed.
        QVERIFY(page->editor() != editor);
        QVERIFY(page->editor()->controller()->submission->data().isEmpty());
        // The search is case-sensitive, so it matches the typed "Evacuation drill, east wharf" and
        // not the site "East wharf".
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(server.exportAccount(ana).toJson()).contains("east wharf"), 20000);
    }
};

QTEST_MAIN(TestFormPage)
#include "tst_formpage.moc"
