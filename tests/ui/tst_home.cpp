// The home screen's main paths against a scripted loopback server that
// records every request: its own first update, the first-run introduction,
// the info page, and the menu commands that end in a refusal or a cancel;
// and a sign-in refused before any request.

#include "CatalogueHooks.h"
#include "DataTestSupport.h"
#include "DialogHooks.h"
#include "HomePage.h"
#include "InfoPage.h"
#include "IntroSlidesPage.h"
#include "LoginPage.h"
#include "MainWindow.h"
#include "Member.h"
#include "Navigator.h"
#include "ReminderSetup.h"
#include "ScriptedHttpServer.h"
#include "WidgetTestSupport.h"
#include "notification_manager.h"
#include "upload_retry.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

// A sync reply with no schemas and no objects that still carries a databaseVersion. An update can
// so be seen to have been applied without any record arriving: ownUpdateOnAnEmptyStore reads the
// string "5" back as the number 5.
const QByteArray emptyUpdate = "{\"metaData\":{\"updateTime\":\"Tue Mar 5 2024 02:30:00 PM\",\"databaseVersion\":\"5\"},"
                               "\"schemas\":[],\"objects\":[]}";

// Matches by prefix, so "/ombrel/sync/" also counts requests with more path or a query after it.
// The count covers everything the server has recorded so far, not just what came since the last
// call.
qsizetype requestsTo(const ScriptedHttpServer &server, const QByteArray &path)
{
    return std::count_if(server.requests().cbegin(), server.requests().cend(),
                         [&path](const RecordedRequest &r) { return r.path.startsWith(path); });
}

// Returns null when the page is still loading after 20 seconds. The QVERIFY macros return without
// a value and cannot be used in a function like this one, so each caller checks the pointer
// itself.
HomePage *openHome(MainWindow &window)
{
    auto *home = new HomePage;
    window.navigator()->show(home);
    if (!QTest::qWaitFor([home] { return !home->isLoading(); }, 20000))
        return nullptr;
    return home;
}

} // namespace

// Tests that show a window declare the server first, then the fixture, then the window. Locals are
// destroyed in reverse, so the window and its pages go while the server and the fixture still
// exist. Keep that order when adding a test.
class TestHome : public QObject
{
    Q_OBJECT

    // A fixture whose server is `server`; the introduction counts as seen.
    std::unique_ptr<AppFixture> app(const ScriptedHttpServer &server, bool introSeen = true)
    {
        auto fixture = std::make_unique<AppFixture>(server.baseUrl());
        // With introSeen false the key is not touched at all, which lets firstRunIntroduction tell
        // an absent flag from one stored as "false".
        if (introSeen)
            platform::PlatformServices::keyValueStore().setValue("QVL_SEEN_INTRO", "true");
        return fixture;
    }

private slots:
    // Qt Test runs this after each test function and each data row, failed ones included, so a
    // scripted dialog answer that was never used cannot reach the next test.
    void cleanup() { DialogHooks::clear(); }

    // With an empty store, only the progress and "Updating data..." show until
    // the server answers; then the tabs, none selected, and an empty page.
    void ownUpdateOnAnEmptyStore()
    {
        ScriptedHttpServer server;
        // The held reply freezes the page in its loading state until releaseHeld(), so the checks
        // in between do not race the answer.
        server.script({ScriptedReply::held(200, emptyUpdate)});
        auto fixture = app(server);
        MainWindow window;
        window.show();
        auto *home = new HomePage;
        window.navigator()->show(home);
        // Once the request has been recorded the update is known to be running, and the loading
        // state checked next belongs to it rather than to a page that has not started yet.
        QTRY_COMPARE(requestsTo(server, "/ombrel/sync/"), 1);
        QVERIFY(home->isInitialLoading());
        QVERIFY(home->findChild<QWidget *>("initialProgress")->isVisible());
        QCOMPARE(home->findChild<QLabel *>("loadingMessage")->text(), QStringLiteral("Updating data..."));
        QVERIFY(!home->findChild<QWidget *>("leftTabs")->isVisible());

        server.releaseHeld();
        QTRY_VERIFY(!home->isLoading());
        QVERIFY(!home->isInitialLoading());
        QVERIFY(home->findChild<QWidget *>("leftTabs")->isVisible());
        QVERIFY(!home->selectedTab());
        QVERIFY(home->findChildren<QPushButton *>(QRegularExpression("^formButton_")).isEmpty());
        QCOMPARE(Ombrel::getDataBaseVersion(), 5);
    }

    // The home screen says how many submissions wait to be uploaded, and the
    // count goes once they are, with nobody pressing anything.
    void waitingUploadsAreCountedAndGoByThemselves()
    {
        ScriptedHttpServer server;
        server.script({ScriptedReply::answer(200, "{\"status\":\"ok\"}")});
        auto fixture = app(server);
        // Set before the record is stored and the page opens, so nothing can be uploaded while the
        // label is being checked; the zero count of update requests below confirms it.
        fixture->connectivity->isOnline = false;
        // Pauses of 50 and 200 milliseconds keep a retry well inside the five seconds that
        // QTRY_VERIFY waits by default.
        UploadRetry::instance().setPauses(std::chrono::milliseconds(50), std::chrono::milliseconds(200));
        // This record is in the store before the page exists, so it tests the count read on
        // opening. The second one is submitted while the page is showing and tests the live count,
        // along with the change from singular to plural.
        AppFixture::stored("HealthAndSafetyMeetingRecord", {{"Topic", "ladders"}});
        MainWindow window;
        window.show();
        HomePage *home = openHome(window);
        QVERIFY(home);
        auto *waiting = home->findChild<QLabel *>("waitingUploads");
        QVERIFY(waiting->isVisible());
        QCOMPARE(waiting->text(), QStringLiteral("1 submission waiting to upload"));
        auto second = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
        second->setData({{"Topic", "scaffold"}});
        QCOMPARE(QCoro::waitFor(data_manager::submitToSever(second)), AddSubmissionResult::offline);
        // Compared without waiting: the label has to be up to date by the time the submission's
        // coroutine finishes.
        QCOMPARE(waiting->text(), QStringLiteral("2 submissions waiting to upload"));
        QCOMPARE(waiting->accessibleName(), waiting->text());
        QCOMPARE(requestsTo(server, "/ombrel/update"), 0);

        fixture->connectivity->report(true);
        QTRY_VERIFY(!waiting->isVisible());
        // A lower bound, because the two records may travel in one request or in several.
        QVERIFY(requestsTo(server, "/ombrel/update") >= 1);
        // A hidden label alone could be a display matter; this checks that the store has no
        // records left to send.
        QVERIFY(Ombrel::getUpdated().objects.isEmpty());
    }

    // Without the flag (or with it false) the flag is set and the
    // introduction opens over the home screen.
    void firstRunIntroduction_data()
    {
        QTest::addColumn<QString>("flag"); // null: absent
        QTest::newRow("absent") << QString();
        QTest::newRow("false") << "false";
    }
    void firstRunIntroduction()
    {
        QFETCH(QString, flag);
        ScriptedHttpServer server;
        server.script({ScriptedReply::answer(200, emptyUpdate)});
        auto fixture = app(server, false);
        // Tests for null rather than empty, since a default QString is null and "false" is not.
        if (!flag.isNull())
            platform::PlatformServices::keyValueStore().setValue("QVL_SEEN_INTRO", flag);
        MainWindow window;
        window.show();
        // openHome() is not used here, because the test waits for the page that ends up on top and
        // not for the home screen to finish loading.
        window.navigator()->show(new HomePage);
        QTRY_VERIFY(qobject_cast<IntroSlidesPage *>(window.navigator()->top()));
        QCOMPARE(platform::PlatformServices::keyValueStore().value("QVL_SEEN_INTRO"), QStringLiteral("true"));
    }

    // A dot moves to its slide; "Skip" on any slide returns to the home screen.
    void introDotsAndSkip()
    {
        ScriptedHttpServer server;
        server.script({ScriptedReply::answer(200, emptyUpdate)});
        auto fixture = app(server);
        MainWindow window;
        window.show();
        HomePage *home = openHome(window);
        QVERIFY(home);
        home->showIntroPage();
        auto *intro = qobject_cast<IntroSlidesPage *>(window.navigator()->top());
        QVERIFY(intro);
        QCOMPARE(intro->current(), 0);
        // Dots are numbered from 0 like the slides, so the five run from introDot_0 to introDot_4
        // and introDot_3 leads to current() == 3. Going on to introDot_1 shows that a dot can also
        // lead backwards.
        QCOMPARE(intro->findChildren<QToolButton *>(QRegularExpression("^introDot_")).size(), 5);
        QTest::mouseClick(intro->findChild<QToolButton *>("introDot_3"), Qt::LeftButton);
        QCOMPARE(intro->current(), 3);
        QTest::mouseClick(intro->findChild<QToolButton *>("introDot_1"), Qt::LeftButton);
        QCOMPARE(intro->current(), 1);
        QTest::mouseClick(intro->findChild<QWidget *>("introSkip"), Qt::LeftButton);
        QTRY_COMPARE(window.navigator()->top(), static_cast<QWidget *>(home));
    }

    void infoPage_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::newRow("every detail") << true;
        QTest::newRow("no address, no date") << false;
    }
    void infoPage()
    {
        QFETCH(bool, complete);
        ScriptedHttpServer server;
        auto fixture = app(server);
        ValueMap fields{{"BusinessName", Value("Harbour Joinery")},
                        {"FirstName", Value("Ana")},
                        {"Surname", Value("Lee")},
                        {"MobileNumber", Value("021 555 0101")}};
        // In the second row these keys are absent from the record, not stored as empty strings, so
        // the page has to cope with missing fields.
        if (complete) {
            fields.insert("AddressLine1", Value("1 Quay St"));
            fields.insert("AddressLine2", Value("Unit 4"));
            fields.insert("City", Value("Nelson"));
            fields.insert("RegistrationDate", Value(DateTime::local(2024, 3, 5)));
        }
        storeSignedInMember(fields);
        InfoPage info;
        // A label that does not exist gives "<missing>" instead of an empty string. Otherwise the
        // second row, which expects empty labels, could not tell an empty one from one that was
        // never made.
        const auto text = [&info](const char *name) {
            auto *l = info.findChild<QLabel *>(name);
            return l ? l->text() : QStringLiteral("<missing>");
        };
        QCOMPARE(text("infoHeading"), QStringLiteral("This Work Kit is the property of"));
        QCOMPARE(text("infoBusiness"), QStringLiteral("Harbour Joinery"));
        QCOMPARE(text("infoAddress1"), complete ? QStringLiteral("1 Quay St") : QString());
        QCOMPARE(text("infoAddress2"), complete ? QStringLiteral("Unit 4") : QString());
        QCOMPARE(text("infoCity"), complete ? QStringLiteral("Nelson") : QString());
        QCOMPARE(text("infoValue_H&S Manager"), QStringLiteral("Ana Lee"));
        QCOMPARE(text("infoValue_Telephone"), QStringLiteral("021 555 0101"));
        QCOMPARE(text("infoValue_Issue Date"), complete ? QStringLiteral("Tuesday, March 5, 2024") : QString());
    }

    // The local reminder calendar's file is named where the user can find it,
    // with a way to open it once a reminder made it.
    void infoPageNamesTheReminderCalendar()
    {
        ScriptedHttpServer server;
        auto fixture = app(server);
        storeSignedInMember({{"BusinessName", Value("Harbour Joinery")}});
        reminder_setup::install(fixture->dir.path());
        // The label shows the path in the platform's own form, with backslashes on Windows, so the
        // expected text is converted the same way.
        const QString file = QDir::toNativeSeparators(fixture->dir.filePath("Quillon reminders.ics"));
        {
            // This page is gone before the file is made, and a new one is built afterwards. The
            // test therefore covers the button's state as a page is built, not whether an open
            // page notices the file.
            InfoPage info;
            QCOMPARE(info.findChild<QLabel *>("reminderCalendarPath")->text(), file);
            QVERIFY(!info.findChild<QPushButton *>("openReminderCalendar")->isEnabled());
        }
        QFile made(file);
        // Opening for writing creates an empty file, and its existence is enough to enable the
        // button.
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        InfoPage info;
        auto *open = info.findChild<QPushButton *>("openReminderCalendar");
        QCOMPARE(open->text(), QStringLiteral("Open in calendar"));
        QVERIFY(open->isEnabled());
        // Reminder state is reached through static and free functions rather than through the
        // fixture, so the test puts it back itself before the next one runs.
        CatalogueHooks::setMeetingReminders({});
        notification_manager::reset();
    }

    // "Report issue" that ends in a refusal tells the user so: the server's
    // error answer, or an archive that cannot be built (then nothing is sent).
    void reportIssueRefused_data()
    {
        QTest::addColumn<bool>("archiveBuilds");
        QTest::newRow("server answers error") << true;
        QTest::newRow("archive cannot be built") << false;
    }
    void reportIssueRefused()
    {
        QFETCH(bool, archiveBuilds);
        ScriptedHttpServer server;
        // Replies are used in order: the first answers the home screen's own update, the second
        // the log upload. The refusal is in the body, as the HTTP status is 200 in both. When the
        // archive cannot be built, the second stays unused.
        server.script({ScriptedReply::answer(200, emptyUpdate), ScriptedReply::answer(200, "{\"status\":\"error\"}")});
        auto fixture = app(server);
        if (!archiveBuilds) {
            // The folder must exist first, because QFile does not create missing parents. With a
            // plain file named "output" in place, a folder of that name cannot be created.
            QDir().mkpath(fixture->dir.filePath("tmp"));
            QFile blocker(fixture->dir.filePath("tmp/output")); // a file where the archive's folder goes
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        MainWindow window;
        window.show();
        HomePage *home = openHome(window);
        QVERIFY(home);
        // The answer is queued beforehand because waitFor() does not return until reportIssue()
        // has finished, which leaves no later moment to press the button.
        DialogHooks::answerNext("Report");
        QCoro::waitFor(home->reportIssue());
        QTRY_COMPARE(snackText(&window), QStringLiteral("Logs failed to submit"));
        // Both rows show the same message, so the upload count and the log text tell them apart.
        // Uploads are recognised by their body, since the page's own update is among the recorded
        // requests too.
        const qsizetype uploads = std::count_if(server.requests().cbegin(), server.requests().cend(),
                                                [](const RecordedRequest &r) { return r.body.contains("upload_log_file"); });
        QCOMPARE(uploads, archiveBuilds ? 1 : 0);
        if (!archiveBuilds)
            QVERIFY(fixture->logText().contains("cannot write the log archive"));
    }

    // Cancelling the code dialog sends nothing and leaves no indicator.
    void sharedCodeCancelled()
    {
        ScriptedHttpServer server;
        server.script({ScriptedReply::answer(200, emptyUpdate)});
        auto fixture = app(server);
        MainWindow window;
        window.show();
        HomePage *home = openHome(window);
        QVERIFY(home);
        // Taken after openHome(), so the page's own update is already included and a difference
        // later can come only from the cancelled import.
        const qsizetype before = server.requests().size();
        const qint64 records = Ombrel::count(Query());
        bool asked = false;
        // Proves that the dialog really appeared. If importSharedCode() returned at once, the
        // remaining checks would pass without testing a cancel.
        DialogHooks::beforeNextAnswer([&asked](QDialog *) { asked = true; });
        DialogHooks::answerNext("Cancel");
        QCoro::waitFor(home->importSharedCode());
        QVERIFY(asked);
        QCOMPARE(server.requests().size(), before);
        QCOMPARE(Ombrel::count(Query()), records);
        QVERIFY(!home->findChild<QWidget *>("homeProgress")->isVisible());
        QVERIFY(snackText(&window).isEmpty());
    }

    // An empty password is refused on the form: no sign-in starts. The same
    // form with a password does start one, and the server sees it.
    void emptyPasswordSendsNothing()
    {
        ScriptedHttpServer server;
        server.script({ScriptedReply::answer(401, "{}")});
        auto fixture = app(server);
        MainWindow window;
        window.show();
        auto *page = qobject_cast<LoginPage *>(window.navigator()->top());
        QVERIFY(page);
        QTRY_VERIFY(!page->loading());
        auto *form = page->findChild<QWidget *>("loginForm");
        // mouseClick aims at the middle of the button, so the form has to reach its full height
        // before the click.
        QTRY_VERIFY(form->isVisible() && form->height() >= form->sizeHint().height()); // opened
        page->findChild<QLineEdit *>("emailInput")->setText("ana@harbour.example");
        auto *button = page->findChild<QPushButton *>("loginButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(page->findChild<QLabel *>("passwordError")->text(), QStringLiteral("A password is required"));
        // A request that had just been started might not have reached the server yet, so the
        // page's loading state is checked as well as the empty request list.
        QVERIFY(!page->loading());
        QVERIFY(server.requests().isEmpty());

        // Nothing but the password changes between the two clicks, so its absence is what stopped
        // the first. The single login request at the end also shows that the first click sent none
        // late.
        page->findChild<QLineEdit *>("passwordInput")->setText("pw");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(page->loading());
        QTRY_COMPARE(requestsTo(server, "/ombrel/login/"), 1);
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestHome)
#include "tst_home.moc"
