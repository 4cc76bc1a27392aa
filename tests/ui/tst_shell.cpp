// uses-server
// The application shell driven like a user would, against the reference
// server process: signing in, the home screen and its menu.

#include "DataTestSupport.h"
#include "DialogHooks.h"
#include "Member.h"
#include "ContentPage.h"
#include "InfoPage.h"
#include "HomePage.h"
#include "LoginPage.h"
#include "MainWindow.h"
#include "Navigator.h"
#include "ServerProcess.h"
#include "EditForm.h"
#include "FormPage.h"
#include "WidgetTestSupport.h"

#include <QDialog>
#include <QDir>
#include <QJsonObject>
#include <QJsonArray>
#include <QDirIterator>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

using namespace ombrel;
using namespace testsupport;

namespace {

// Both accounts are created once in initTestCase and live on one server for the whole run, so what
// a test uploads is still there for the tests after it. The owner account comes with the demo data
// that seedDemo puts in, while the other account is merely added.
const QString owner = QStringLiteral("owner@harbour.example");
const QString ownerPw = QStringLiteral("north-jetty-9");
const QString other = QStringLiteral("crew@harbour.example");
const QString otherPw = QStringLiteral("south-jetty-4");

// Looks the page up afresh on each call. Signing in and out changes the top page, so callers cast
// the result again rather than keep an old pointer.
QWidget *topPage(MainWindow &window)
{
    return window.navigator()->top();
}

// The checks in here return from this helper only, so after a failure the caller still runs on.
// Callers therefore follow it with a wait or check of their own, such as waitForHome.
void typeLogin(MainWindow &window, const QString &email, const QString &password)
{
    auto *page = qobject_cast<LoginPage *>(topPage(window));
    QVERIFY(page);
    QTRY_VERIFY(!page->loading());
    auto *form = page->findChild<QWidget *>("loginForm");
    // Being visible is not enough: the height must also have reached the size hint, which tells an
    // open form from one that is still growing.
    QTRY_VERIFY(form->isVisible() && form->height() >= form->sizeHint().height()); // opened
    page->findChild<QLineEdit *>("emailInput")->setText(email);
    page->findChild<QLineEdit *>("passwordInput")->setText(password);
    // Returns as soon as the click is delivered. The outcome of the sign-in has to be waited for
    // by the caller.
    QTest::mouseClick(page->findChild<QPushButton *>("loginButton"), Qt::LeftButton);
}

// Waits in two stages of up to 20 seconds each: first for the page to appear, then for its loading
// to end. Null means the page did not appear. A page that is still loading is returned with only a
// warning, so a non-null result does not prove that the data has arrived.
HomePage *waitForHome(MainWindow &window)
{
    if (!QTest::qWaitFor([&] { return qobject_cast<HomePage *>(topPage(window)) != nullptr; }, 20000))
        return nullptr;
    auto *home = qobject_cast<HomePage *>(topPage(window));
    if (!QTest::qWaitFor([home] { return !home->isLoading(); }, 20000))
        qWarning("the home screen is still loading");
    return home;
}

// Answers the next question, which `ask` brings up, and waits until its dialog
// is deleted: that comes only after the asker has acted on the answer.
bool answerAndSettle(const QString &answer, const std::function<void()> &ask)
{
    struct Seen
    {
        // Needed next to the pointer, because a null dialog could mean "not opened yet" as well as
        // "already deleted". Only opened together with a null pointer means the question is over.
        bool opened = false;
        QPointer<QDialog> dialog;
    };
    // Shared with the hook rather than kept on the stack: if no question comes up, the hook can
    // outlive this function and must still have something valid to write to.
    auto seen = std::make_shared<Seen>();
    DialogHooks::beforeNextAnswer([seen](QDialog *dialog) {
        seen->opened = true;
        seen->dialog = dialog;
    });
    // The hook and the answer are both in place before ask runs, since the question may come up
    // during that call.
    DialogHooks::answerNext(answer);
    ask();
    return QTest::qWaitFor([seen] { return seen->opened && !seen->dialog; }, 5000);
}

// Types the login into a fresh window and waits for the home screen.
HomePage *signIn(MainWindow &window, const QString &email, const QString &password)
{
    // The window must be shown before typeLogin, which waits for the login form to be visible. A
    // null result from waitForHome is passed on for the caller to check.
    window.show();
    typeLogin(window, email, password);
    return waitForHome(window);
}

// The next start of the application on the fixture's folder: what main()
// does, with the store and settings the previous run left.
void restartOnSameFolder(AppFixture &fixture, const QString &baseUrl)
{
    // A reference to the configuration that the next statement replaces. Its values are read while
    // the argument is being built, before setGlobal runs; do not read from it further down.
    const ombrel::Config &old = Config::global();
    Config::setGlobal(Config::fromValues({{"sync/base_url", baseUrl},
                                          {"sync/app_key", old.value("sync/app_key")},
                                          {"sync/hmac_key", old.value("sync/hmac_key")},
                                          {"ids/id_salt", "salt-of-21-characters"},
                                          {"ids/device_salt", "device-salt-20-chars"}}));
    // Secrets still being written are waited for before the reset, because loadSecrets has to find
    // what the previous run saved.
    QCoro::waitFor(Ombrel::secretsSaved());
    Ombrel::reset();
    QCoro::waitFor(Ombrel::loadSecrets(fixture.dir.path() + u'/'));
    // Opens the same database file in the fixture's folder, so rows and database version carry
    // over. The store must exist before initDefaults, which receives it.
    fixture.store = std::make_shared<SQLStorage>(fixture.dir.filePath("qvl_data.db"));
    Ombrel::initDefaults(fixture.dir.path() + u'/', appRecordFactories(), fixture.store);
    network_controller::reset();
}

} // namespace

// Runs the real main window against one server process that all tests share, while app() gives a
// test its own local folder and store. A typical test signs in through the helpers above, queues
// its answers in DialogHooks, triggers the action, and then checks the top page, the snack text,
// the local store or the server. Answers must be queued before the action that asks, and cleanup()
// drops those left over. Tests that sign in usually log out at the end, so that the next one
// starts at the login form.
class TestShell : public QObject
{
    Q_OBJECT

    ServerProcess server;

    // The caller owns the fixture and must keep it for the whole test. Declare it before the
    // window, so that the window is destroyed first.
    std::unique_ptr<AppFixture> app()
    {
        auto fixture = std::make_unique<AppFixture>(server.baseUrl(), server.appKey(), server.hmacKey());
        // Set before any window is made, because the tests expect the login page to be the first
        // page on top.
        platform::PlatformServices::keyValueStore().setValue("QVL_SEEN_INTRO", "true");
        return fixture;
    }

private slots:
    // Runs once before the tests; if a check fails here, Qt Test runs none of them.
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(!server.seedDemo(owner, ownerPw).isEmpty());
        QVERIFY(!server.addAccount(other, otherPw).isEmpty());
    }

    // Runs after each test function and each data row, also after a failure. An answer left in the
    // queue would otherwise reply to a question in the next test.
    void cleanup()
    {
        DialogHooks::clear();
        SimpleNetworkUpdate::resetProcessState();
    }

    // The table records what the check accepts today, not what a strict address parser would: an
    // address in the middle of a sentence passes, because the pattern is searched for and need not
    // cover the whole text.
    void emailCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "ana@harbour.example" << true;
        QTest::newRow("sub-domains") << "ana.lee+kit@mail.harbour.co.nz" << true;
        QTest::newRow("no dot after at") << "ana@localhost" << false;
        QTest::newRow("inside other words") << "write to ana@harbour.example today" << true;
        QTest::newRow("range percent to plus") << "a&b@harbour.example" << true; // '&' lies between '%' and '+'
        QTest::newRow("no local part") << "@harbour.example" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("domain starts with hyphen") << "ana@-harbour.example" << false;
    }

    void emailCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // The checks return the error text, so an empty string means accepted. For "ana@localhost"
        // the text is not empty, which gives false and equals the valid column.
        QCOMPARE(LoginPage::checkEmail(text).isEmpty(), valid);
        if (!valid)
            QCOMPARE(LoginPage::checkEmail(text), QStringLiteral("A valid email is required"));
        QCOMPARE(LoginPage::checkPassword(""), QStringLiteral("A password is required"));
        // A single space counts as a password: the text is not trimmed before the check.
        QVERIFY(LoginPage::checkPassword(" ").isEmpty());
    }

    void typedSignInOpensHome()
    {
        auto fixture = app();
        MainWindow window;
        window.show();
        auto *login = qobject_cast<LoginPage *>(topPage(window));
        QVERIFY(login);
        QTRY_VERIFY(!login->loading());
        QVERIFY(login->findChild<QWidget *>("loginForm")->isVisible());

        typeLogin(window, owner, ownerPw);
        HomePage *home = waitForHome(window);
        QVERIFY(home);
        // No tab is chosen after signing in, which is why no form buttons exist until a tab is
        // clicked below.
        QVERIFY(!home->selectedTab());
        QVERIFY(!home->isInitialLoading());
        QVERIFY(data_manager::getContent("H&SPolicy")); // the sign-in fetched the account's data
        QVERIFY(home->findChildren<QPushButton *>(QRegularExpression("^formButton_")).isEmpty());

        // The first tab shows its page; reading pages open, forms wait for their version.
        QTest::mouseClick(home->findChild<QToolButton *>("tab_0"), Qt::LeftButton);
        QCOMPARE(home->selectedTab(), std::optional<int>(0));
        auto *policy = home->findChild<QPushButton *>("formButton_H&S Policy");
        QVERIFY(policy);
        QCOMPARE(policy->accessibleName(), QStringLiteral("H&S POLICY"));
        // Shown with its "&", which is no keyboard mnemonic.
        QVERIFY(QKeySequence::mnemonic(policy->text()).isEmpty());
        // Button text writes a literal ampersand as two, so "H&&S POLICY" is shown as "H&S
        // POLICY". The accessible name above is plain text and has a single one.
        QCOMPARE(QString(policy->text()).replace("&&", "&"), QStringLiteral("H&S POLICY"));
        QVERIFY(policy->isEnabled());
        QTest::mouseClick(home->findChild<QToolButton *>("tab_1"), Qt::LeftButton);
        auto *plan = home->findChild<QPushButton *>("formButton_Emergency Plan");
        QVERIFY(plan);
        QVERIFY(plan->isEnabled());
        // A form opens on its list, with a new form on the other tab; a page whose new form
        // is untouched closes without a question, one with input asks before it is thrown away.
        Navigator *navigator = Navigator::of(home);
        plan->click();
        auto *form = qobject_cast<FormPage *>(navigator->top());
        QVERIFY(form);
        QCOMPARE(form->currentTab(), int(FormPage::listTab));
        navigator->back();
        // QCOMPARE needs both sides to have the same type, hence the cast of the home page to
        // QWidget.
        QTRY_COMPARE(navigator->top(), static_cast<QWidget *>(home));
        plan->click();
        form = qobject_cast<FormPage *>(navigator->top());
        // Puts the input straight into the submission behind the editor, which is enough for the
        // page to count as touched.
        form->editor()->controller()->submission->data().insert("Notes", "half done");
        // From here on every pop and every hiding of the window is recorded:
        // only the "yes" below may pop, and nothing until the end may hide the window.
        QSignalSpy popped(navigator, &Navigator::poppedPage);
        // The native window handle exists only once the window has been shown. Both spies start
        // after the first, unrecorded pop, so their counts begin at zero.
        QSignalSpy shownOrHidden(window.windowHandle(), &QWindow::visibleChanged);
        // After "no" the expected state is the one already there, so a retrying check would pass
        // at once and prove nothing. Waiting until the dialog is gone makes the next line look at
        // the result of the answer.
        QVERIFY(answerAndSettle("no", [&] { navigator->back(); }));
        QCOMPARE(navigator->top(), static_cast<QWidget *>(form));
        // Closing the window asks the same question; "no" keeps it open.
        QVERIFY(answerAndSettle("no", [&] { window.close(); }));
        QVERIFY(window.isVisible());
        QVERIFY(popped.isEmpty());
        DialogHooks::answerNext("yes");
        navigator->back();
        // Here the state does change, so retrying until home is on top is enough and
        // answerAndSettle is not needed.
        QTRY_COMPARE(navigator->top(), static_cast<QWidget *>(home));
        QCOMPARE(popped.count(), 1);
        QVERIFY(home->findChild<QToolButton *>("tab_5")->isEnabled());

        // A pull downwards from the top of the list asks the server again.
        QWidget *list = home->findChild<QWidget *>("pageArea");
        // The pull is a press at y 5 and a release at y 150, a distance of 145 pixels with no move
        // event between. Loading must have begun by the time the release returns.
        QTest::mousePress(list, Qt::LeftButton, {}, QPoint(20, 5));
        QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(20, 150));
        QVERIFY(home->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!home->isLoading(), 20000);
        QCOMPARE(popped.count(), 1);

        // Logging out with nothing pending asks nothing and returns to the login form.
        QCoro::waitFor(home->menuItemSelected(HomePage::LogOut));
        QTRY_VERIFY(qobject_cast<LoginPage *>(topPage(window)));
        // Logging out also has to forget the saved login, otherwise the next start would skip the
        // form.
        QVERIFY(!QCoro::waitFor(network_controller::loginSaved()));
        QVERIFY(shownOrHidden.isEmpty());
    }

    void refusedPasswordStays_data()
    {
        QTest::addColumn<bool>("localData");
        QTest::newRow("empty store") << false;
        QTest::newRow("with local data") << true;
    }

    void errorLinesNeverClipTheForm()
    {
        auto fixture = app();
        MainWindow window;
        window.resize(1024, 700);
        window.show();
        // Neither a valid e-mail nor a password: both error lines show under their boxes.
        typeLogin(window, "not an address", "");
        auto *form = window.findChild<QWidget *>("loginForm");
        QTRY_VERIFY(window.findChild<QLabel *>("emailError")->isVisible());
        QVERIFY(window.findChild<QLabel *>("passwordError")->isVisible());
        // The form grew for them: the button is still whole inside it.
        auto *button = window.findChild<QPushButton *>("loginButton");
        QTRY_VERIFY(form->height() >= form->sizeHint().height());
        // bottom() is the last pixel row inside the button, so it must be strictly less than the
        // height: a button at y 100 that is 40 high ends at 139 and just fits a form of height
        // 140.
        QVERIFY(button->geometry().bottom() < form->height());
    }

    void refusedPasswordStays()
    {
        QFETCH(bool, localData);
        auto fixture = app();
        // The second row gives the store a record and a database version before the window opens,
        // to show that existing local data does not let a refused login through.
        if (localData) {
            AppFixture::stored("Employee", {{"Name", Value("Ana")}});
            Ombrel::setDatabaseVersion(4);
        }
        MainWindow window;
        window.show();
        // Keyboard focus is reported only for an active window, and the last check depends on it.
        QApplication::setActiveWindow(&window);
        typeLogin(window, owner, "not-" + ownerPw);
        QTRY_COMPARE(snackText(&window), QStringLiteral("Email and password do not match"));
        QVERIFY(qobject_cast<LoginPage *>(topPage(window)));
        // The refused password is cleared, so it has to be typed again.
        QCOMPARE(window.findChild<QLineEdit *>("passwordInput")->text(), QString());
        // The next keystrokes go to the e-mail box, not nowhere.
        QTRY_COMPARE(QApplication::focusWidget(), window.findChild<QLineEdit *>("emailInput"));
    }

    void rememberedLoginSkipsTheForm()
    {
        if (!qEnvironmentVariableIsSet("QUILLON_SECRET_SERVICE"))
            QSKIP("needs the test keyring that scripts/test starts");
        auto fixture = app();
        QVERIFY(QCoro::waitFor(network_controller::login(owner, ownerPw)).success);
        // Drops the in-memory state of the login above and installs a fresh updater, so that the
        // window has to start from the saved login as a new process would.
        SimpleNetworkUpdate::resetProcessState();
        Ombrel::setNetworkUpdater(std::make_shared<SimpleNetworkUpdate>());

        MainWindow window;
        window.show();
        auto *login = qobject_cast<LoginPage *>(topPage(window));
        QVERIFY(login);
        bool formShown = false;
        HomePage *home = nullptr;
        // Each retry evaluates both halves of the comma expression: the first remembers whether
        // the form has been visible at any poll, the second decides when to stop. The extra
        // parentheses keep the macro from taking the comma as an argument separator.
        QTRY_VERIFY_WITH_TIMEOUT((formShown = formShown || login->findChild<QWidget *>("loginForm")->isVisible(),
                                  (home = qobject_cast<HomePage *>(topPage(window))) != nullptr),
                                 20000);
        QVERIFY(!formShown);
        // An optional, so that "signed in without typing" (false) differs from "no sign-in yet"
        // (empty).
        QCOMPARE(network_controller::interactiveLogin(), std::optional<bool>(false));
        QCoro::waitFor(network_controller::logout());
    }

    // Sign in, log out, sign in again, quit; the next start with the server
    // stopped opens the home screen on the local data with the member's
    // details; a refresh then fails out loud, and once the server is back the
    // log-out warning's "Re-try update" signs in again and uploads.
    void offlineStartAfterSignInOutIn()
    {
        if (!qEnvironmentVariableIsSet("QUILLON_SECRET_SERVICE"))
            QSKIP("needs the test keyring that scripts/test starts");
        auto fixture = app();
        qint64 rows = 0;
        qint64 version = 0;
        {
            // Lives in its own block so that the first window is gone before the restart replaces
            // the store and settings under it.
            MainWindow window;
            HomePage *home = signIn(window, owner, ownerPw);
            QVERIFY(home);
            QCoro::waitFor(home->menuItemSelected(HomePage::LogOut));
            QTRY_VERIFY(qobject_cast<LoginPage *>(topPage(window)));
            typeLogin(window, owner, ownerPw);
            QVERIFY(waitForHome(window));
            // Taken after the second sign-in has finished loading. These are the figures that the
            // restarted application must find on disk.
            rows = Ombrel::count(Query());
            version = Ombrel::getDataBaseVersion();
            QVERIFY(rows > 0 && version > 0);
        }

        // Address and port are noted before the server stops. The restarted application is
        // configured with this address, so the server must later come back on the same port.
        const QString baseUrl = server.baseUrl();
        const int port = QUrl(baseUrl).port();
        server.stop();
        restartOnSameFolder(*fixture, baseUrl);
        QCOMPARE(Ombrel::count(Query()), rows);
        QCOMPARE(Ombrel::getDataBaseVersion(), version);

        MainWindow window;
        window.show();
        HomePage *home = waitForHome(window);
        QVERIFY2(home, "the offline start did not open the home screen");
        QVERIFY(Member::getCurrent());
        const QString business = Member::getCurrent()->businessName();
        QVERIFY(!business.isEmpty());
        {
            InfoPage info;
            auto *shown = info.findChild<QLabel *>("infoBusiness");
            QVERIFY2(shown, "the info page is blank");
            QCOMPARE(shown->text(), business);
        }
        {
            // The placeholder is replaced with the member's business name. With a business called
            // "Acme" the text would read "a business like Acme is expected".
            ContentPage content(QStringLiteral("<p>a business like [company_name] is expected</p>"), "Policy");
            QVERIFY(content.getContent().contains("a business like " + business + " is expected"));
        }

        // Refresh with the server stopped: told, and logged as failed.
        QTest::mouseClick(home->findChild<QToolButton *>("refreshButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snackText(&window), QStringLiteral("Something went wrong.\nPlease try again later"),
                                  20000);
        QTRY_VERIFY(!home->isLoading());
        QVERIFY(fixture->logText().contains("Update not done after "));

        // A submission kept locally, then the server back on its address.
        fixture->connectivity->isOnline = false;
        QCOMPARE(QCoro::waitFor(data_manager::submitToSever(std::make_shared<QVLFormSubmission>(QStringLiteral("Employee")))),
                 AddSubmissionResult::offline);
        fixture->connectivity->isOnline = true;
        ServerProcess::Options options;
        options.port = port;
        QVERIFY2(server.start(options), qPrintable(server.lastError()));
        QCOMPARE(server.baseUrl(), baseUrl);

        // A refused sign-in is not reported as a network fault.
        const QString saved = Ombrel::getMeta(Ombrel::loginPasswordKey);
        Ombrel::setMeta(Ombrel::loginPasswordKey, QStringLiteral("changed-elsewhere"));
        QStringList notices;
        // Collects the label texts of a dialog before it is answered. It writes to a local list by
        // reference, so the hooks must have run, or been cleared, before this function ends.
        const auto read = [&notices](QDialog *d) {
            for (QLabel *l : d->findChildren<QLabel *>())
                notices << l->text();
        };
        // Two dialogs are expected, and each gets one answer and one reading hook: the log-out
        // warning is answered with a retry, then the notice about the failure is closed with "OK".
        DialogHooks::answerNext("Re-try update");
        DialogHooks::beforeNextAnswer(read);
        DialogHooks::answerNext("OK");
        DialogHooks::beforeNextAnswer(read);
        QCoro::waitFor(home->menuItemSelected(HomePage::LogOut));
        QVERIFY2(notices.join('|').contains("The server refused your sign-in"), qPrintable(notices.join('|')));
        QVERIFY(!notices.join('|').contains("Check your network connection"));
        QVERIFY(qobject_cast<HomePage *>(topPage(window)));
        // The submission is still waiting to be uploaded, so the failed retry has lost nothing.
        QCOMPARE(Ombrel::getUpdated().objects.size(), 1);

        Ombrel::setMeta(Ombrel::loginPasswordKey, saved);
        // Removes anything left from the failed round, so that the single answer below meets the
        // new warning.
        DialogHooks::clear();
        DialogHooks::answerNext("Re-try update");
        QCoro::waitFor(home->menuItemSelected(HomePage::LogOut));
        QTRY_VERIFY(qobject_cast<LoginPage *>(topPage(window)));
        // Asks the server for its own records, because returning to the login page alone would not
        // prove that the submission was uploaded.
        const QJsonArray onServer = server.exportAccount(owner).object().value("records").toArray();
        QVERIFY(std::any_of(onServer.begin(), onServer.end(), [](const QJsonValue &r) {
            return r.toObject().value("fields").toObject().value("FormType").toString() == "Employee";
        }));
    }

    void logoutWarnsAboutPendingSubmissions()
    {
        auto fixture = app();
        MainWindow window;
        HomePage *home = signIn(window, other, otherPw);
        QVERIFY(home);
        // With the connection off, the three submissions stay local, and the warning has to count
        // exactly these.
        fixture->connectivity->isOnline = false;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QCoro::waitFor(data_manager::submitToSever(std::make_shared<QVLFormSubmission>(QStringLiteral("Employee")))),
                     AddSubmissionResult::offline);

        QStringList asked;
        DialogHooks::answerNext("Cancel");
        QCoro::waitFor(home->menuItemSelected(HomePage::LogOut));
        // Searches the labels of all living widgets for the warning text. Only the start of the
        // text is compared, up to the line break after the count.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *l = qobject_cast<QLabel *>(w); l && l->text().startsWith("You have "))
                asked << l->text();
        QVERIFY2(!asked.isEmpty() && asked.last().startsWith("You have 3 submissions that have not been uploaded.\n"),
                 qPrintable(asked.join("|")));
        QVERIFY(qobject_cast<HomePage *>(topPage(window))); // still signed in

        // "Re-try update" that uploads everything signs out without asking again.
        fixture->connectivity->isOnline = true;
        // Only one answer is queued, since a complete upload leaves nothing to ask about.
        DialogHooks::answerNext("Re-try update");
        QCoro::waitFor(home->menuItemSelected(HomePage::LogOut));
        QTRY_VERIFY(qobject_cast<LoginPage *>(topPage(window)));
        // Signing out empties the local store, which is why the pending submissions had to be
        // dealt with first.
        QCOMPARE(Ombrel::count(Query()), 0);
    }

    void importBySharedCode()
    {
        // The code is the only thing handed from the first user to the second; the first fixture
        // and its store end with the block.
        QString code;
        {
            auto fixture = app();
            QVERIFY(QCoro::waitFor(network_controller::login(owner, ownerPw)).success);
            auto shared = std::make_shared<QVLFormSubmission>(QStringLiteral("TrainingPlanRecord"));
            shared->setData(ValueMap{{"Topic", Value("Manual handling")}});
            QCOMPARE(QCoro::waitFor(data_manager::submitToSever(shared)), AddSubmissionResult::success);
            // A failed request gives an empty optional, which becomes an empty string and is
            // caught by the next check.
            code = QCoro::waitFor(data_manager::createSharingCode(shared)).value_or(QString());
            QVERIFY(!code.isEmpty());
            QCoro::waitFor(network_controller::logout());
        }
        // Does between the two users what cleanup() does between tests, so that the second sign-in
        // starts without the first one's state.
        SimpleNetworkUpdate::resetProcessState();
        auto fixture = app();
        MainWindow window;
        HomePage *home = signIn(window, other, otherPw);
        QVERIFY(home);

        // Queued in the order of the dialogue: the typed code, "Done" to send it, and "OK" for the
        // message after a successful import.
        DialogHooks::typeNext(code);
        DialogHooks::answerNext("Done");
        DialogHooks::answerNext("OK");
        QCoro::waitFor(home->importSharedCode());
        QVERIFY(data_manager::getField("TrainingPlanRecord", "Topic").contains("Manual handling"));

        DialogHooks::typeNext(code); // single use
        DialogHooks::answerNext("Done");
        // No "OK" is queued this time: a failed redemption is told in the snack text instead of a
        // dialog.
        QCoro::waitFor(home->importSharedCode());
        QTRY_COMPARE(snackText(&window), QStringLiteral("Failed to redeem code\nTry again later"));
        QCoro::waitFor(network_controller::logout());
    }

    void reportIssueUploadsTheLogs()
    {
        auto fixture = app();
        MainWindow window;
        HomePage *home = signIn(window, other, otherPw);
        QVERIFY(home);
        DialogHooks::answerNext("Report");
        QCoro::waitFor(home->reportIssue());
        QTRY_COMPARE(snackText(&window), QStringLiteral("Logs submitted successfully"));
        QStringList stored;
        // Searches the server's folder with its subfolders, so the test does not depend on where
        // in it an upload is stored.
        QDirIterator it(server.filesDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            stored << it.next();
        QVERIFY2(std::any_of(stored.cbegin(), stored.cend(), [](const QString &f) { return f.endsWith(".zip"); }),
                 qPrintable(stored.join(",")));
        QCoro::waitFor(network_controller::logout());
    }

    void memberTypeHidesReadingPages()
    {
        auto fixture = app();
        MainWindow window;
        HomePage *home = signIn(window, owner, ownerPw);
        QVERIFY(home);
        home->tabSelected(1);
        const bool shown = home->findChild<QPushButton *>("formButton_Cross Contamination Control") != nullptr;
        // Checks both directions at once: the button must exist for member type "v" and must be
        // absent for any other type.
        QCOMPARE(shown, HomePage::memberType() == "v");
        home->tabSelected(5); // the care card never becomes the selected tab
        // Choosing tab 5 leaves the earlier choice, tab 1, in place.
        QCOMPARE(home->selectedTab(), std::optional<int>(1));
        QCoro::waitFor(network_controller::logout());
    }
};

// Supplies main() with a QApplication, which widgets need. The include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
