// uses-server
// The submission manager and the login controller against the reference
// server process, and against a scripted server where a test must count
// requests or shape the answers.

#include "DataTestSupport.h"
#include "DataUpdated.h"
#include "Json.h"
#include "ScriptedHttpServer.h"
#include "ServerProcess.h"
#include "upload_retry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

Q_DECLARE_METATYPE(testsupport::ScriptedReply)

namespace {

const QString ana = QStringLiteral("ana@harbour.example");
const QString anaPw = QStringLiteral("tide-table-42");
const QString ben = QStringLiteral("ben@harbour.example");
const QString benPw = QStringLiteral("low-water-17");
// The sign-in answer for scripted servers, with a member and a token as a successful login needs
// them.
const QByteArray loginOk = "{\"status\":\"ok\",\"MemberID\":\"m1\",\"AuthToken\":\"tok\"}";

// Tests that depend on a remembered password ask this first and are skipped without the test
// keyring.
bool keyringAvailable()
{
    return qEnvironmentVariableIsSet("QUILLON_SECRET_SERVICE");
}

// Builds the submission in memory and writes nothing, so finding it in the store later shows that
// the call under test put it there.
SubmissionPtr meeting(const QString &topic)
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
    s->setData(ValueMap{{"Topic", Value(topic)}});
    return s;
}

// Reads the record afresh from the store instead of trusting the object the test holds. A missing
// record gives a text that no real state equals, so a comparison fails with a readable message.
QString stateOf(const SubmissionPtr &s)
{
    const DataObjectPtr r = Ombrel::getByID("QVLFormSubmission", s->id());
    return r ? r->getValue("State", true).toText() : QStringLiteral("(gone)");
}

// Compares the beginning of the path, so requests that differ in what follows it are counted
// together. Each comparison adds 0 or 1.
int countRequests(const ScriptedHttpServer &server, const QByteArray &pathStart)
{
    int n = 0;
    for (const RecordedRequest &r : server.requests())
        n += r.path.startsWith(pathStart);
    return n;
}

// Topics of the account's records not marked DELETED, sorted so that the result does not depend on
// the order of the export. Data is JSON text within the JSON, hence the inner parse.
QStringList serverTopics(ServerProcess &server, const QString &email)
{
    QStringList topics;
    for (const QJsonValue r : server.exportAccount(email).object().value("records").toArray())
        if (r["class"].toString() == "QVLFormSubmission" && r["State"].toString() != "DELETED")
            topics << QJsonDocument::fromJson(r["fields"]["Data"].toString().toUtf8()).object().value("Topic").toString();
    topics.sort();
    return topics;
}

} // namespace

// The tests with a real server share one process and two accounts, so records pile up from test to
// test; they therefore look for their own topic in the account instead of comparing whole lists.
// Each test builds its own application fixture, and a test that must stop the server starts a
// separate one.
class TestSubmissions : public QObject
{
    Q_OBJECT

    ServerProcess server;

    // An application talking to the shared server, with the keys that server expects. Returned by
    // pointer, so a test can end it or replace its store midway.
    std::unique_ptr<AppFixture> realApp()
    {
        return std::make_unique<AppFixture>(server.baseUrl(), server.appKey(), server.hmacKey());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(!server.addAccount(ana, anaPw).isEmpty());
        QVERIFY(!server.addAccount(ben, benPw).isEmpty());
    }

    // Without a connection a submission is stored complete with its position, announced once
    // through DataUpdated and left in the state CREATED, and no request goes out.
    void submitOffline()
    {
        ScriptedHttpServer scripted;
        AppFixture app(scripted.baseUrl());
        app.connectivity->isOnline = false;
        app.location->position = platform::Position{-41.29, 174.78};
        QSignalSpy updated(&DataUpdated::instance(), &DataUpdated::changed);

        const SubmissionPtr s = meeting("ladders");
        QCOMPARE(QCoro::waitFor(data_manager::addSubmission(s)), AddSubmissionResult::offline);
        QCOMPARE(updated.count(), 1);
        QVERIFY(scripted.requests().isEmpty());
        const auto stored = std::dynamic_pointer_cast<QVLFormSubmission>(Ombrel::getByID("QVLFormSubmission", s->id()));
        QCOMPARE(stored->getValue("State", true).toText(), QStringLiteral("CREATED"));
        QVERIFY(stored->created());
        QCOMPARE(stored->getValue("Lat").toDouble(), -41.29);
        QCOMPARE(stored->getValue("Lng").toDouble(), 174.78);
        QVERIFY(app.logText().contains("SUBMISSIONS Submission after write - 1"));
    }

    // The `requests` column is the number of times the user is asked for permission. "Denied for
    // ever" would be granted if asked, so its 0 shows that the question is never put, while plain
    // "denied" is asked once and refused again.
    void locationProblemsNeverStopASubmission_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("permission");
        QTest::addColumn<int>("afterRequest");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("requests");
        using P = platform::LocationPermission;
        QTest::newRow("service off") << false << int(P::whileInUse) << int(P::whileInUse) << false << 0;
        QTest::newRow("denied, then refused") << true << int(P::denied) << int(P::denied) << false << 1;
        QTest::newRow("denied for ever") << true << int(P::deniedForever) << int(P::whileInUse) << false << 0;
        QTest::newRow("position error") << true << int(P::whileInUse) << int(P::whileInUse) << true << 0;
    }

    void locationProblemsNeverStopASubmission()
    {
        QFETCH(bool, enabled);
        QFETCH(int, permission);
        QFETCH(int, afterRequest);
        QFETCH(bool, fails);
        QFETCH(int, requests);
        AppFixture app;
        app.connectivity->isOnline = false;
        app.location->enabled = enabled;
        app.location->permission = platform::LocationPermission(permission);
        app.location->afterRequest = platform::LocationPermission(afterRequest);
        app.location->fails = fails;
        // A position is on offer in every row, so a null Lat below comes from the refusal or the
        // error and not from a missing value.
        app.location->position = platform::Position{1, 2};
        const SubmissionPtr s = meeting("no position");
        QCOMPARE(QCoro::waitFor(data_manager::addSubmission(s)), AddSubmissionResult::offline);
        QVERIFY(Ombrel::getByID("QVLFormSubmission", s->id())->getValue("Lat").isNull());
        QCOMPARE(app.location->requests, requests);
        // Only the failing position request is logged; a service switched off or a permission
        // refused passes without that message.
        QCOMPARE(app.logText().contains("location unavailable"), fails);
    }

    // Follows a submission to the server, then checks that signing out leaves nothing behind: no
    // records, no saved login, no user name in the store's metadata and no saved email.
    void submitOnlineAndLogout()
    {
        auto app = realApp();
        const LoginResult login = QCoro::waitFor(network_controller::login(ana, anaPw));
        QVERIFY2(login.success, qPrintable(login.message));
        QCOMPARE(login.outcome, LoginResult::Outcome::accepted);
        // A plain login counts as interactive; signInWithDataMakesNoUpdate passes true as the
        // third argument and gets false here.
        QCOMPARE(network_controller::interactiveLogin(), std::optional<bool>(true));

        const SubmissionPtr s = meeting("harness tags");
        QCOMPARE(QCoro::waitFor(data_manager::addSubmission(s)), AddSubmissionResult::success);
        QCOMPARE(stateOf(s), QStringLiteral("SYNCED"));
        QVERIFY(serverTopics(server, ana).contains("harness tags"));

        QVERIFY(QCoro::waitFor(network_controller::logout()));
        QCOMPARE(Ombrel::count(Query()), 0);
        QVERIFY(!QCoro::waitFor(network_controller::loginSaved()));
        QVERIFY(Ombrel::getMeta(Ombrel::loginUsernameKey).isNull());
        QVERIFY(QCoro::waitFor(network_controller::getSavedEmail()).isEmpty());
    }

    // Signing out empties the store, so the second sign-in has to fetch the records again. The
    // test then checks that these and the database version are really in the file, by opening it
    // anew with no server to fetch from.
    void signInAgainAfterLogoutSurvivesTheNextStart()
    {
        auto app = realApp();
        QVERIFY(QCoro::waitFor(network_controller::login(ana, anaPw)).success);
        QCOMPARE(QCoro::waitFor(data_manager::addSubmission(meeting("ladder feet"))), AddSubmissionResult::success);
        QVERIFY(QCoro::waitFor(network_controller::logout()));
        QVERIFY(QCoro::waitFor(network_controller::login(ana, anaPw)).success);
        // The count is taken from the store and not fixed, because earlier tests leave records in
        // the same account.
        const qint64 fetched = Ombrel::count(Query("QVLFormSubmission"));
        QVERIFY(fetched > 0);
        const qint64 version = Ombrel::getDataBaseVersion();

        // The next start of the application on the same folder, the server out of reach.
        Ombrel::reset();
        // The order follows a real start: the old state is dropped, the configuration set, then
        // the store opened and handed to initDefaults. The address has no listener, so whatever is
        // found afterwards can only come from the folder.
        Config::setGlobal(Config::fromValues({{"sync/base_url", "http://127.0.0.1:9"},
                                              {"sync/app_key", server.appKey()},
                                              {"sync/hmac_key", server.hmacKey()},
                                              {"ids/id_salt", "salt-of-21-characters"},
                                              {"ids/device_salt", "device-salt-20-chars"}}));
        // A new storage object on the same database file, so that the counts below are not
        // answered by the one used before.
        app->store = std::make_shared<SQLStorage>(app->dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(app->dir.path() + u'/', appRecordFactories(), app->store);
        QCOMPARE(Ombrel::count(Query("QVLFormSubmission")), fetched);
        QCOMPARE(Ombrel::getDataBaseVersion(), version);
        QVERIFY(data_manager::hasData());
    }

    // The two ways to fail must stay apart, since each has its own outcome and message: a server
    // that says no, and no server at all. Neither may leave a login that opens the application
    // later.
    void refusedAndUnreachableSignIns()
    {
        {
            auto app = realApp();
            const LoginResult refused = QCoro::waitFor(network_controller::login(ana, "not the password"));
            QVERIFY(!refused.success);
            QCOMPARE(refused.outcome, LoginResult::Outcome::refused);
            QCOMPARE(refused.message, QStringLiteral("Email and password do not match"));
            QVERIFY(!QCoro::waitFor(network_controller::loginSaved()));
        }
        AppFixture app(QStringLiteral("http://127.0.0.1:9")); // nobody listens there
        const LoginResult unreachable = QCoro::waitFor(network_controller::login(ana, anaPw));
        QVERIFY(!unreachable.success);
        QCOMPARE(unreachable.outcome, LoginResult::Outcome::unreachable);
        QCOMPARE(unreachable.message, QStringLiteral("Login failed.\nCheck network and try again"));
        QVERIFY(!QCoro::waitFor(network_controller::mayOpenOffline(ana, anaPw, false))); // nothing remembered
    }

    // After an online sign-in the same credentials open the application without the server. The
    // checks cover the matching pair, a wrong password and the saved login used with no typed
    // credentials.
    void rememberedLoginOpensOfflineOnlyWhenItMatches()
    {
        if (!keyringAvailable())
            QSKIP("needs the test keyring that scripts/test starts");
        auto app = realApp();
        QVERIFY(QCoro::waitFor(network_controller::login(ana, anaPw)).success);
        QVERIFY(QCoro::waitFor(network_controller::loginSaved()));
        QVERIFY(QCoro::waitFor(network_controller::mayOpenOffline(ana, anaPw, false)));
        // The email is compared without regard to surrounding blanks or capitals; the password
        // beside it must match as typed.
        QVERIFY(QCoro::waitFor(network_controller::mayOpenOffline(" ANA@harbour.example", anaPw, false)));
        QVERIFY(!QCoro::waitFor(network_controller::mayOpenOffline(ana, "guess", false)));
        // With the last argument true, empty credentials are enough, because the remembered login
        // stands in for them.
        QVERIFY(QCoro::waitFor(network_controller::mayOpenOffline(QString(), QString(), true)));
        // The password is only in the secret store.
        QFile state(app->dir.filePath("state.ini"));
        QVERIFY(state.open(QIODevice::ReadOnly));
        QVERIFY(!state.readAll().contains(anaPw.toUtf8()));
        // Signing out removes the remembered login, so that it does not carry over into the tests
        // that follow.
        QVERIFY(QCoro::waitFor(network_controller::logout()));
    }

    // The server forgets the token while the application still holds it, so the post is refused
    // first. The application then signs in with the remembered password and repeats the post,
    // which is why this needs the keyring.
    void accessDeniedSignsInAgainAndRetries()
    {
        if (!keyringAvailable())
            QSKIP("needs the test keyring that scripts/test starts");
        auto app = realApp();
        QVERIFY(QCoro::waitFor(network_controller::login(ben, benPw)).success);
        QVERIFY(server.revokeTokens(ben));
        const SubmissionPtr s = meeting("after revocation");
        QCOMPARE(QCoro::waitFor(data_manager::submitToSever(s)), AddSubmissionResult::success);
        QCOMPARE(stateOf(s), QStringLiteral("SYNCED"));
        QVERIFY(serverTopics(server, ben).contains("after revocation"));
        QVERIFY(app->logText().contains("auto login result status"));
        QVERIFY(QCoro::waitFor(network_controller::logout()));
    }

    void sixAttemptsAtMost_data()
    {
        QTest::addColumn<int>("call"); // 0 post, 1 update, 2 upload
        QTest::addColumn<QByteArray>("counted");
        QTest::newRow("post") << 0 << QByteArray("/ombrel/update");
        QTest::newRow("update") << 1 << QByteArray("/ombrel/sync/");
        QTest::newRow("upload") << 2 << QByteArray("/ombrel/remoteProcedureCall");
    }

    // Each of the three calls gives up after its sixth refusal instead of trying for ever.
    void sixAttemptsAtMost()
    {
        QFETCH(int, call);
        QFETCH(QByteArray, counted);
        ScriptedHttpServer scripted;
        // This one reply serves every request, the automatic sign-ins included. A refused sign-in
        // therefore does not end the attempts: 6 calls and 6 sign-ins make 12 requests in each
        // row.
        scripted.script({ScriptedReply::answer(401, "expired", "text/plain")});
        AppFixture app(scripted.baseUrl());
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("photo");
        file.flush();

        // Nothing was stored, so in the first row the posts carry no submission; they are sent and
        // counted all the same.
        if (call == 0)
            QVERIFY(!QCoro::waitFor(data_manager::updateServer()));
        else if (call == 1)
            QCOMPARE(QCoro::waitFor(data_manager::updateFromServer()), AddSubmissionResult::failure);
        else
            QVERIFY(!QCoro::waitFor(data_manager::sendFile(file.fileName(), true)));
        QCOMPARE(countRequests(scripted, counted), 6);
        QCOMPARE(countRequests(scripted, "/ombrel/login/"), 6); // one automatic sign-in per refusal
    }

    void updateThatFailsIsNoSuccess_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("nobody listens") << false;
        QTest::newRow("server error") << true;
    }
    void updateThatFailsIsNoSuccess()
    {
        QFETCH(bool, reachable);
        ScriptedHttpServer scripted;
        scripted.script({ScriptedReply::answer(500, "broken", "text/plain")});
        AppFixture app(reachable ? scripted.baseUrl() : QStringLiteral("http://127.0.0.1:9"));
        QSignalSpy updated(&DataUpdated::instance(), &DataUpdated::changed);
        // The device believes it is online; the server still updated nothing.
        QCOMPARE(QCoro::waitFor(data_manager::updateFromServer()), AddSubmissionResult::failure);
        // No change is announced, so listeners are not told to reload after an update that brought
        // nothing.
        QCOMPARE(updated.count(), 0);
        QVERIFY(app.logText().contains("Update failed: FAILED"));
        // A 500 is not tried again, unlike the 401 of sixAttemptsAtMost, so the server sees one
        // request. In the other row the scripted server is never addressed and must see none.
        QCOMPARE(countRequests(scripted, "/ombrel/"), reachable ? 1 : 0);
    }

    // A post that does not reach the server, or that the server fails, leaves
    // the submission stored and waiting: saved locally, never "submitted".
    void submitWithoutTheServerIsSavedLocally_data() { updateThatFailsIsNoSuccess_data(); }
    void submitWithoutTheServerIsSavedLocally()
    {
        QFETCH(bool, reachable);
        ScriptedHttpServer scripted;
        scripted.script({ScriptedReply::answer(500, "broken", "text/plain")});
        AppFixture app(reachable ? scripted.baseUrl() : QStringLiteral("http://127.0.0.1:9"));
        const SubmissionPtr s = meeting("server down");
        // The result is `offline` although the device has a connection: it tells the user that the
        // submission is kept, where `failure` would suggest that it is lost.
        QCOMPARE(QCoro::waitFor(data_manager::submitToSever(s)), AddSubmissionResult::offline);
        QCOMPARE(stateOf(s), QStringLiteral("CREATED"));
        // The record is still among those the next post will take, which is what makes a later
        // upload possible.
        QCOMPARE(Ombrel::getUpdated().objects.size(), 1);
        QCOMPARE(countRequests(scripted, "/ombrel/update"), reachable ? 1 : 0);
    }

    // Stored while the server was down, a submission goes up by itself once
    // the server is back: no refresh, no change of network. Meanwhile the
    // pause between attempts grows.
    void waitingSubmissionsUploadByThemselves()
    {
        // This test stops and restarts its server, so it cannot use the process the other tests
        // share.
        ServerProcess own;
        QVERIFY2(own.start(), qPrintable(own.lastError()));
        // Read while the server runs, because the application's address is fixed at its start and
        // the restarted server must be found on the same port.
        const int port = QUrl(own.baseUrl()).port();
        QVERIFY(!own.addAccount(ana, anaPw).isEmpty());
        AppFixture app(own.baseUrl(), own.appKey(), own.hmacKey());
        QVERIFY(QCoro::waitFor(network_controller::login(ana, anaPw)).success);
        UploadRetry &retry = UploadRetry::instance();
        // First and longest pause, short enough for a test: the pause doubles from 100 ms and
        // stays at 400 ms.
        retry.setPauses(std::chrono::milliseconds(100), std::chrono::milliseconds(400));
        retry.start();
        // With nothing waiting no attempt is planned, so the attempt seen further down was caused
        // by the submission.
        QCOMPARE(retry.waiting(), 0);
        QVERIFY(!retry.attemptPlanned());

        own.stop();
        const SubmissionPtr s = meeting("scaffold ties");
        QCOMPARE(QCoro::waitFor(data_manager::submitToSever(s)), AddSubmissionResult::offline);
        QCOMPARE(retry.waiting(), 1);
        QVERIFY(retry.attemptPlanned());
        // 100, 200, 400 ms: it kept trying, each time after a longer pause.
        QTRY_COMPARE(retry.nextPause().count(), 400);
        QVERIFY(retry.attemptPlanned());
        QCOMPARE(stateOf(s), QStringLiteral("CREATED"));

        ServerProcess::Options samePort;
        samePort.port = port;
        QVERIFY2(own.start(samePort), qPrintable(own.lastError()));
        // The test makes no call of its own to upload; it lets the event loop run until the
        // planned attempt gets through.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(s), QStringLiteral("SYNCED"), 10000);
        QTRY_COMPARE(retry.waiting(), 0);
        QVERIFY(!retry.attemptPlanned());
        QVERIFY(serverTopics(own, ana).contains("scaffold ties"));
        QVERIFY(QCoro::waitFor(network_controller::logout()));
        // Signing out also stops the retrying, so no attempt is left to run without an account.
        QVERIFY(!retry.running());
    }

    void uploadsKeepTheirKind_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("isImage");
        QTest::addColumn<bool>("logs");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("extKey");
        QTest::addColumn<bool>("wholePath"); // no extension: the whole path stands for it
        QTest::newRow("image") << "site.jpg" << true << false << "upload_image" << "image_ext" << false;
        QTest::newRow("file without extension") << "report" << false << false << "upload_file" << "file_ext" << true;
        QTest::newRow("log") << "qvl_logs.zip" << false << true << "upload_log_file" << "file_ext" << false;
    }

    // An upload refused once must be repeated as the same kind, with the same method name, field
    // names and message. The script refuses the first post with 403, accepts the sign-in and then
    // accepts the repeat.
    void uploadsKeepTheirKind()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, isImage);
        QFETCH(bool, logs);
        QFETCH(QString, method);
        QFETCH(QString, extKey);
        QFETCH(bool, wholePath);
        ScriptedHttpServer scripted;
        scripted.script({ScriptedReply::answer(403, "stale", "text/plain"), ScriptedReply::answer(200, loginOk),
                         ScriptedReply::answer(200, "{\"status\":\"success\",\"result\":{\"file_url\":\"https://files/x\"}}")});
        AppFixture app(scripted.baseUrl());
        QFile f(app.dir.filePath(fileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("bytes");
        f.close();

        const auto answer = QCoro::waitFor(data_manager::sendFile(f.fileName(), isImage, logs, "details"));
        QVERIFY(answer);
        QCOMPARE(answer->value("result").toMap().value("file_url").toText(), QStringLiteral("https://files/x"));
        QStringList methods;
        // Both uploads are inspected, the refused one and its repeat; the sign-in between them is
        // passed over by its path.
        for (const RecordedRequest &r : scripted.requests()) {
            if (!r.path.startsWith("/ombrel/remoteProcedureCall"))
                continue;
            const ValueMap body = Json::parseValue(r.body).toMap();
            methods << body.value("method").toText();
            const ValueMap data = body.value("data").toMap();
            // For "site.jpg" this is "jpg". For "report" there is no suffix, and the full path of
            // the file is expected.
            QCOMPARE(data.value(extKey).toText(), wholePath ? f.fileName() : QFileInfo(fileName).suffix());
            QCOMPARE(QByteArray::fromBase64(data.value(isImage ? "image_data" : "file_data").toText().toLatin1()), QByteArray("bytes"));
            QCOMPARE(data.value("message").toText(), QStringLiteral("details"));
        }
        // Exactly two uploads with one method name: a repeat that fell back to a general file
        // upload would show up here.
        QCOMPARE(methods, (QStringList{method, method}));
    }

    // Each row is a 200 answer whose body does not give the call what it needs. The call must come
    // back empty, and the last column says which text the log must then contain.
    void awkwardAnswers_data()
    {
        QTest::addColumn<int>("call"); // 0 upload, 1 create code, 2 redeem
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logged"); // empty: no error logged
        QTest::newRow("upload not json") << 0 << QByteArray("<html/>") << "";
        QTest::newRow("upload json list") << 0 << QByteArray("[1]") << "";
        QTest::newRow("code without result") << 1 << QByteArray("{\"status\":\"success\"}") << "";
        QTest::newRow("code refused") << 1 << QByteArray("{\"status\":\"error\",\"result\":{}}") << "";
        QTest::newRow("code missing") << 1 << QByteArray("{\"status\":\"success\",\"result\":{}}") << "Failed creating sharing code";
        QTest::newRow("code not json") << 1 << QByteArray("nonsense") << "parse error";
        QTest::newRow("redeem refused") << 2 << QByteArray("{\"status\":\"error\"}") << "Failed redeeming sharing code: ABCD2345";
        QTest::newRow("redeem not json") << 2 << QByteArray("{") << "";
    }

    void awkwardAnswers()
    {
        QFETCH(int, call);
        QFETCH(QByteArray, body);
        QFETCH(QString, logged);
        ScriptedHttpServer scripted;
        scripted.script({ScriptedReply::answer(200, body, "text/plain")});
        AppFixture app(scripted.baseUrl());
        // The upload rows send this empty file; its contents do not matter, as the answer alone
        // decides the result.
        QTemporaryFile file;
        QVERIFY(file.open());
        if (call == 0)
            QVERIFY(!QCoro::waitFor(data_manager::sendFile(file.fileName(), false)));
        else if (call == 1)
            QVERIFY(!QCoro::waitFor(data_manager::createSharingCode(meeting("x"))));
        else
            QVERIFY(!QCoro::waitFor(data_manager::redeemSharingCode("ABCD2345")));
        if (!logged.isEmpty())
            QVERIFY2(app.logText().contains(logged), qPrintable(app.logText()));
        // Silence is checked for the sharing code rows alone: no result, or a refusal by the
        // server, is an expected answer there and not an error to log.
        if (call == 1 && logged.isEmpty())
            QVERIFY(!app.logText().contains("ERROR"));
    }

    void sharedSubmissionReachesTheOtherAccount()
    {
        QString code;
        {
            auto app = realApp();
            QVERIFY(QCoro::waitFor(network_controller::login(ana, anaPw)).success);
            const SubmissionPtr s = meeting("shared toolbox talk");
            QCOMPARE(QCoro::waitFor(data_manager::submitToSever(s)), AddSubmissionResult::success);
            // A missing code becomes an empty string, so the check on the next line covers both
            // cases.
            code = QCoro::waitFor(data_manager::createSharingCode(s)).value_or(QString());
            QVERIFY(!code.isEmpty());
        }
        // Two applications run one after the other in this process, so what the first left in
        // process-wide state is cleared before the second account signs in.
        SimpleNetworkUpdate::resetProcessState();
        auto app = realApp();
        QVERIFY(QCoro::waitFor(network_controller::login(ben, benPw)).success);
        QVERIFY(QCoro::waitFor(data_manager::redeemSharingCode(code)));
        QVERIFY(!QCoro::waitFor(data_manager::redeemSharingCode(code))); // single use
        // Redeeming gives the account its copy on the server; this update brings it to the device,
        // where the list below is read.
        QCOMPARE(QCoro::waitFor(data_manager::updateFromServer()), AddSubmissionResult::success);
        QStringList topics;
        for (const SubmissionPtr &s : data_manager::getAllSubmissions("HealthAndSafetyMeetingRecord"))
            topics << s->data().value("Topic").toText();
        QVERIFY2(topics.contains("shared toolbox talk"), qPrintable(topics.join(",")));
    }

    // Two posts never overlap, and the second is not refused: it waits.
    void postRequestedDuringAPostWaits()
    {
        ScriptedHttpServer scripted;
        scripted.script({ScriptedReply::answer(200, "{\"status\":\"ok\"}")});
        AppFixture app(scripted.baseUrl());
        AppFixture::stored("HealthAndSafetyMeetingRecord", {{"Topic", Value("first")}});

        // A QCoro task runs at once up to its first wait, so the post has begun before anything is
        // awaited, and posting() is already true on the next line.
        QCoro::Task<bool> first = data_manager::updateServer();
        QVERIFY(data_manager::posting());
        const SubmissionPtr second = meeting("saved during the post");
        QCoro::Task<AddSubmissionResult> submitted = data_manager::submitToSever(second);
        // The event loop has not run since the first post began, so the scripted server cannot
        // have received anything yet. This shows that both calls were made before any answer.
        QCOMPARE(countRequests(scripted, "/ombrel/update"), 0); // nothing answered yet

        QVERIFY(QCoro::waitFor(std::move(first)));
        QCOMPARE(QCoro::waitFor(std::move(submitted)), AddSubmissionResult::success);
        // The second submission was saved after the first post had started, so it needs a post of
        // its own: two requests, one after the other.
        QCOMPARE(countRequests(scripted, "/ombrel/update"), 2);
        QCOMPARE(stateOf(second), QStringLiteral("SYNCED"));
        QVERIFY(!data_manager::posting());
    }

    // A post is started by the change from offline to online. The first report has nothing to
    // compare with, and a repeated "online" is no change, so neither starts one.
    void connectionComingBackPostsOnce()
    {
        ScriptedHttpServer scripted;
        scripted.script({ScriptedReply::answer(200, "{\"status\":\"ok\"}")});
        AppFixture app(scripted.baseUrl());
        AppFixture::stored("HealthAndSafetyMeetingRecord", {{"Topic", Value("pending")}});
        network_controller::listenForNetworkUpdates();
        // Were this to subscribe a second time, one return of the connection would be handled
        // twice; the count of 1 below rules that out.
        network_controller::listenForNetworkUpdates(); // one subscription only
        // A post takes the post gate before its first wait, so whether one
        // started is known as soon as the report returns.
        app.connectivity->report(true); // only recorded
        QVERIFY(!data_manager::posting());
        app.connectivity->report(false);
        app.connectivity->report(true); // back: post
        QVERIFY(data_manager::posting());
        QTRY_VERIFY(!data_manager::posting());
        QCOMPARE(countRequests(scripted, "/ombrel/update"), 1);
        // A record is waiting again, so the quiet that follows is due to the unchanged connection
        // and not to a lack of data.
        AppFixture::stored("HealthAndSafetyMeetingRecord", {{"Topic", Value("pending again")}});
        app.connectivity->report(true); // no change
        QVERIFY(!data_manager::posting());
        QCOMPARE(countRequests(scripted, "/ombrel/update"), 1);
    }

    void signInWithDataMakesNoUpdate()
    {
        ScriptedHttpServer scripted;
        scripted.script({ScriptedReply::answer(200, loginOk)});
        AppFixture app(scripted.baseUrl());
        // A version other than zero lets the store pass for one that has had data from the server,
        // without filling it.
        Ombrel::setDatabaseVersion(9);
        const LoginResult r = QCoro::waitFor(network_controller::login("a@b.c", "pw", true));
        QVERIFY(r.success);
        QCOMPARE(network_controller::interactiveLogin(), std::optional<bool>(false));
        QCOMPARE(countRequests(scripted, "/ombrel/login/"), 1); // the recorder sees this server's calls
        QCOMPARE(countRequests(scripted, "/ombrel/sync/"), 0);
        const QString log = app.logText();
        QVERIFY(log.contains(" to log in"));
        QVERIFY(log.contains(" to check local updates"));
        QVERIFY(!log.contains(" to update after login"));
        // The duration has hours, two digits each for minutes and seconds, and six decimals, as in
        // "Took 0:00:01.250000 to log in".
        QRegularExpression took("Took \\d+:\\d\\d:\\d\\d\\.\\d{6} to log in");
        QVERIFY(took.match(log).hasMatch());
        // No subscription was started: a returning connection posts nothing
        // (a post would have taken the gate at once), until one is.
        AppFixture::stored("HealthAndSafetyMeetingRecord", {{"Topic", Value("pending")}});
        app.connectivity->report(false);
        app.connectivity->report(true);
        QVERIFY(!data_manager::posting());
        QCOMPARE(countRequests(scripted, "/ombrel/update"), 0);
        network_controller::listenForNetworkUpdates();
        app.connectivity->report(false);
        app.connectivity->report(true);
        QVERIFY(data_manager::posting());
        QTRY_COMPARE(countRequests(scripted, "/ombrel/update"), 1);
    }

    // After a sign-in, an upload and a refused sign-in, the exported log
    // archive holds no secret.
    void noSecretInExportedLogs()
    {
        // The most talkative log level is set before the first request, so that as much as
        // possible gets into the log being searched.
        auto app = realApp();
        Ombrel::setLogLevel(LogLevel::VERBOSE);
        // Signs in below the controller, whose result does not go through the test's hands as raw
        // text, to learn a real token to search for.
        const NetworkResult raw = QCoro::waitFor(Ombrel::logIn(ana, anaPw));
        const QString token = QJsonDocument::fromJson(raw.text().toUtf8()).object().value("AuthToken").toString();
        QVERIFY(!token.isEmpty());
        QVERIFY(QCoro::waitFor(network_controller::login(ana, anaPw)).success);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("evidence");
        file.flush();
        QVERIFY(QCoro::waitFor(data_manager::sendFile(file.fileName(), false)));
        // The wrong password contains the real one, so the search below would also find it if a
        // refused sign-in were logged with what was typed.
        QVERIFY(!QCoro::waitFor(network_controller::login(ana, "wrong-" + anaPw)).success);
        log_manager::logInfo("end of session");

        QString archive;
        QCoro::waitFor(log_manager::exportLogs([&](const QString &path) { archive = path; }));
        QVERIFY(QFile::exists(archive));
        QProcess unzip;
        // With -p, unzip writes the contents of all members to standard output, so the whole
        // archive is searched in its unpacked form.
        unzip.start("unzip", {"-p", archive});
        QVERIFY(unzip.waitForFinished(10000));
        const QByteArray contents = unzip.readAllStandardOutput();
        // The last message of the session must be there; otherwise an empty or unreadable archive
        // would pass the search for secrets.
        QVERIFY(contents.contains("end of session"));
        // The last entry is "email:password" in Base64, the form HTTP basic authentication uses,
        // which a search for the plain password would miss.
        const QStringList secrets{anaPw, token, server.hmacKey(), server.appKey(),
                                  QString::fromLatin1((ana + ":" + anaPw).toUtf8().toBase64())};
        for (const QString &secret : secrets)
            QVERIFY2(!contents.contains(secret.toUtf8()), "a secret is in the exported logs");
        // The log level was set through a static call, so it is put back instead of being left for
        // whatever runs later.
        Ombrel::setLogLevel(LogLevel::ERROR);
        QCoro::waitFor(network_controller::logout());
    }
};

// The guiless main creates a QCoreApplication: an event loop for the network and the timers, with
// no display needed.
QTEST_GUILESS_MAIN(TestSubmissions)
#include "tst_submissions.moc"
