// The sync library against the reference server as a separate process: every
// scenario ends by comparing what the device holds with what the server holds.

#include "OmbrelTestSupport.h"
#include "ServerProcess.h"
#include "SimpleNetworkUpdate.h"
#include "WireDataSet.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace ombrel;
using namespace testsupport;

namespace {

// Stands in for the application's filled-in form, so that sharing has something to share.
class Submission : public DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("QVLFormSubmission"); }
    QList<DataField> getBlueprint() const override
    {
        return {DataField("Data", DataType::String), DataField("FormType", DataType::String)};
    }
};

FactoryList factories()
{
    FactoryList f = sampleFactories();
    f.append({"QVLFormSubmission", [] { return std::make_shared<Submission>(); }});
    return f;
}

// Writes one record to the device's store without posting it, so it stays pending until
// postUpdate(). Count and When are fixed because roundTrip() checks these same values after
// syncing.
DataObjectPtr newSample(const QString &title)
{
    auto s = std::make_shared<Sample>();
    s->setValue("Title", title);
    s->setValue("Count", 3);
    s->setValue("When", DateTime::local(2025, 6, 30, 16, 45, 10));
    Ombrel::write(s);
    return s;
}

// Device and server state side by side: class/ID -> state and title.
QMap<QString, QString> localState()
{
    QMap<QString, QString> m;
    // The state is part of the value, so a record still waiting to be posted differs from the
    // server's copy, for example CREATED|x against SYNCED|x.
    for (const DataObjectPtr &o : Query("Sample").all())
        m.insert("Sample/" + o->id(), o->getValue("State", true).toText() + "|" + o->getValue("Title", true).toText());
    return m;
}

// Builds the same kind of map as localState() from the server's export, so the two compare
// directly. Deleted records are left out by default, since the device drops its own copy;
// withDeleted keeps them for checking a placeholder. A failed export gives an empty map.
QMap<QString, QString> serverState(ServerProcess &server, const QString &email, bool withDeleted = false)
{
    QMap<QString, QString> m;
    const QJsonArray records = server.exportAccount(email).object().value("records").toArray();
    for (const QJsonValue r : records) {
        if (r["class"].toString() != "Sample" || (!withDeleted && r["State"].toString() == "DELETED"))
            continue;
        m.insert("Sample/" + r["ID"].toString(), r["State"].toString() + "|" + r["fields"]["Title"].toString());
    }
    return m;
}

qint64 serverVersion(ServerProcess &server, const QString &email)
{
    const QJsonValue v = server.exportAccount(email).object().value("databaseVersion");
    // Accepts the version as text or as a number, so "42" and 42 both give 42; a failed export
    // gives 0.
    return v.isString() ? v.toString().toLongLong() : v.toInteger();
}

// Another device's change, in wire form.
QByteArray otherDevice(const QList<QStringList> &samples)
{
    // Each row is ID, State and optionally Title. The 0 is the databaseVersion written into the
    // set's metadata.
    return wireDataSet(0, samples);
}

// One client installation pointed at a given server, which must have started first because
// baseUrl() is empty until then. The Ombrel calls in the tests name no device, so a test keeps
// just one fixture alive at a time.
struct Device
{
    std::unique_ptr<Fixture> fx;
    explicit Device(ServerProcess &server)
        : fx(std::make_unique<Fixture>(factories(), syncConfig(server.baseUrl(), server.appKey(), server.hmacKey(),
                                                               server.caFile())))
    {
    }
};

const QString alice = QStringLiteral("alice@example.com");
const QString bob = QStringLiteral("bob@example.com");
// The last letter is not ASCII and takes two bytes in UTF-8, so logging in also checks that both
// sides encode the password alike.
const QString alicePw = QStringLiteral("correct horse ä");
const QString bobPw = QStringLiteral("battery staple");

} // namespace

// Runs the scenarios in slot order against one server whose database lives as long as the test
// object. What one scenario leaves on an account is there for the next, so the record checks
// compare with the server's present state. Bob must own no other form before sharingAndUploads(),
// which expects exactly one. Scenarios that need other server options start their own process.
class TestSyncServer : public QObject
{
    Q_OBJECT

    ServerProcess server;

private slots:
    // Qt Test runs this first, and a failure here stops the scenarios from running. The accounts
    // are added by separate processes on the database that the running server was given.
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY2(!server.addAccount(alice, alicePw).isEmpty(), qPrintable(server.lastError()));
        QVERIFY2(!server.addAccount(bob, bobPw).isEmpty(), qPrintable(server.lastError()));
    }

    // Runs after each test function and data row, even a failed one, so that no login state
    // carries over. The device is a local of the test and is already gone by then.
    void cleanup() { SimpleNetworkUpdate::resetProcessState(); }

    // Takes one record made here and one made on a tablet through their lives, up to deletion.
    // Each step builds on the one before, so the order matters.
    void roundTrip()
    {
        Device device(server);
        const NetworkResult login = QCoro::waitFor(Ombrel::logIn(alice, alicePw));
        QCOMPARE(login.status, Status::SUCCESS);
        QVERIFY(Ombrel::networkUpdater()->loggedIn());

        // Created offline, posted once, then synchronised and never posted again.
        const DataObjectPtr offline = newSample("written offline");
        QCOMPARE(offline->getValue("State", true).toText(), QStringLiteral("CREATED"));
        QVERIFY(QCoro::waitFor(Ombrel::postUpdate()).ok());
        QCOMPARE(Ombrel::getByID("Sample", offline->id())->getValue("State", true).toText(), QStringLiteral("SYNCED"));
        // Kept so that the second post can be shown to change nothing: with no pending objects the
        // server's version must stay where it is.
        const qint64 afterFirstPost = serverVersion(server, alice);
        QVERIFY(Ombrel::getUpdated().objects.isEmpty());
        QVERIFY(QCoro::waitFor(Ombrel::postUpdate()).ok());
        QCOMPARE(serverVersion(server, alice), afterFirstPost);

        // First sync: everything, and the version the server reached.
        QVERIFY(server.importDataSet(alice, otherDevice({{"tablet-1", "CREATED", "from the tablet"}})));
        QCOMPARE(QCoro::waitFor(Ombrel::update()).text(), QStringLiteral("Ombrel updated"));
        QCOMPARE(Ombrel::getDataBaseVersion(), serverVersion(server, alice));
        QCOMPARE(localState(), serverState(server, alice));
        // The tablet sent CREATED, but the fetched record is stored as SYNCED, so it does not
        // count as a change made here.
        QCOMPARE(localState().value("Sample/tablet-1"), QStringLiteral("SYNCED|from the tablet"));
        const DataObjectPtr back = Ombrel::getByID("Sample", offline->id());
        QCOMPARE(back->getValue("Count").toInt(), 3);
        QCOMPARE(back->getValue("When").toDateTime(), DateTime::local(2025, 6, 30, 16, 45, 10));

        // Later syncs ask from the stored version and bring only what changed.
        QVERIFY(server.importDataSet(alice, otherDevice({{"tablet-1", "UPDATED", "edited on the tablet"}})));
        QCOMPARE(QCoro::waitFor(Ombrel::update()).status, Status::SUCCESS);
        QCOMPARE(localState(), serverState(server, alice));

        // A local deletion reaches the server as a placeholder; the tombstone then goes.
        Ombrel::deleteObjects({Ombrel::getByID("Sample", offline->id())});
        QCOMPARE(Ombrel::getUpdated().objects.size(), 1);
        QVERIFY(QCoro::waitFor(Ombrel::postUpdate()).ok());
        // Only the part before the bar is compared, so the check passes whatever title the
        // placeholder has.
        QCOMPARE(serverState(server, alice, true).value("Sample/" + offline->id()).section('|', 0, 0), QStringLiteral("DELETED"));
        QVERIFY(Query("Deleted").all().isEmpty());

        // A deletion made elsewhere removes the local record, and the
        // tombstone it leaves goes back once (with the echo of our own deletion,
        // which this device has not fetched yet).
        QVERIFY(server.importDataSet(alice, otherDevice({{"tablet-1", "DELETED"}})));
        QVERIFY(QCoro::waitFor(Ombrel::update()).ok());
        QVERIFY(!Ombrel::getByID("Sample", "tablet-1"));
        QCOMPARE(Query("Deleted").all().size(), 2);
        QVERIFY(QCoro::waitFor(Ombrel::postUpdate()).ok());
        QVERIFY(Query("Deleted").all().isEmpty());
        // Sending back what is already deleted is no change: no endless echo.
        QVERIFY(QCoro::waitFor(Ombrel::update()).ok());
        QVERIFY(Query("Deleted").all().isEmpty());
        QCOMPARE(localState(), serverState(server, alice));
        QCOMPARE(Ombrel::getDataBaseVersion(), serverVersion(server, alice));
    }

    void accountSwitchClearsBeforeFullFetch()
    {
        Device device(server);
        QVERIFY(QCoro::waitFor(Ombrel::logIn(bob, bobPw)).ok());
        newSample("bob's own");
        QVERIFY(QCoro::waitFor(Ombrel::postUpdate()).ok());
        QVERIFY(QCoro::waitFor(Ombrel::update()).ok()); // remembers bob as the member here
        Ombrel::setMeta("unrelated_preference", "kept until the switch");

        QVERIFY(QCoro::waitFor(Ombrel::logIn(alice, alicePw)).ok());
        QVERIFY(QCoro::waitFor(Ombrel::update()).ok());
        QCOMPARE(localState(), serverState(server, alice));
        // The preference has nothing to do with records, so its absence shows that the switch
        // clears metadata too, not just the samples.
        QVERIFY(Ombrel::getMeta("unrelated_preference").isNull());
        // Bob's version must not survive the switch: a fetch that began from it could miss alice's
        // older records.
        QCOMPARE(Ombrel::getDataBaseVersion(), serverVersion(server, alice));
    }

    void updateWithoutLoginKeepsData()
    {
        Device device(server);
        newSample("mine");
        // Makes the store look as if it belongs to another member. Had update() cleared it before
        // finding that nobody is logged in, the sample and this value would be lost.
        Ombrel::setMeta(Ombrel::memberIdKey, "someone-else");
        const NetworkResult r = QCoro::waitFor(Ombrel::update());
        QCOMPARE(r.status, Status::ACCESS_DENIED);
        QCOMPARE(Query("Sample").all().size(), 1);
        QCOMPARE(Ombrel::getMeta(Ombrel::memberIdKey), QStringLiteral("someone-else"));
    }

    void refusedLoginLeavesNothingBehind()
    {
        Device device(server);
        const NetworkResult r = QCoro::waitFor(Ombrel::logIn(alice, "wrong"));
        QCOMPARE(r.status, Status::ACCESS_DENIED);
        QCOMPARE(r.text(), QStringLiteral("That username / password isn't recognised"));
        QVERIFY(!Ombrel::networkUpdater()->loggedIn());
        QVERIFY(Ombrel::getMeta(Ombrel::loginUsernameKey).isNull());
    }

    void expiredTokenThenAutoLogin()
    {
        // The token lifetime is fixed when a process starts, so this case needs its own; one
        // second on the shared server would upset the other tests. The new process has its own
        // folder and database, hence alice is added again.
        ServerProcess shortLived;
        ServerProcess::Options options;
        options.tokenLifetimeSeconds = 1;
        QVERIFY2(shortLived.start(options), qPrintable(shortLived.lastError()));
        QVERIFY(!shortLived.addAccount(alice, alicePw).isEmpty());
        Device device(shortLived);
        if (!Ombrel::getMeta(Ombrel::loginPasswordKey).isNull() || !qEnvironmentVariableIsSet("QUILLON_SECRET_SERVICE"))
            QSKIP("needs the test keyring that scripts/test starts");

        QVERIFY(QCoro::waitFor(Ombrel::logIn(alice, alicePw)).ok());
        // Waits more than two seconds for a one-second token, so it has run out even if times are
        // kept in whole seconds.
        QTest::qWait(2100);
        QCOMPARE(QCoro::waitFor(Ombrel::update()).status, Status::ACCESS_DENIED);

        // The next run: a new updater signs in again with the remembered login.
        SimpleNetworkUpdate::resetProcessState();
        // Only the updater is new. The device and its store stay, so autoLogin() can work from the
        // login that logIn() saved.
        Ombrel::setNetworkUpdater(std::make_shared<SimpleNetworkUpdate>());
        QCOMPARE(QCoro::waitFor(Ombrel::autoLogin()).status, Status::SUCCESS);
        QCOMPARE(QCoro::waitFor(Ombrel::update()).status, Status::SUCCESS);
    }

    void secondFactor()
    {
        const QString carol = QStringLiteral("carol@example.com");
        QVERIFY(!server.addAccount(carol, "pw-of-carol", true).isEmpty());
        Device device(server);
        QCOMPARE(QCoro::waitFor(Ombrel::logIn(carol, "pw-of-carol")).status, Status::REQUIRES_2FA);
        // The password was right, so the client counts as logged in, yet update() is still refused
        // and the version stays 0 because nothing was fetched.
        QVERIFY(Ombrel::networkUpdater()->loggedIn());
        QCOMPARE(QCoro::waitFor(Ombrel::update()).status, Status::REQUIRES_2FA);
        QCOMPARE(Ombrel::getDataBaseVersion(), qint64(0));
    }

    void wrongKeysAreRefused_data()
    {
        QTest::addColumn<bool>("wrongAppKey");
        QTest::newRow("application key") << true;
        QTest::newRow("hmac key") << false;
    }

    void wrongKeysAreRefused()
    {
        QFETCH(bool, wrongAppKey);
        // Exactly one key is wrong in each row while the login itself is right, so the refusal has
        // to come from that key. The false HMAC key has 44 characters like the real one, so its
        // length is not what gives it away.
        const QString app = wrongAppKey ? QStringLiteral("ffffffffffffffffffffff") : server.appKey();
        const QString hmac = wrongAppKey ? server.hmacKey() : QString(44, u'f');
        Fixture fx(factories(), syncConfig(server.baseUrl(), app, hmac));
        QCOMPARE(QCoro::waitFor(Ombrel::logIn(alice, alicePw)).status, Status::ACCESS_DENIED);
        QVERIFY(!Ombrel::networkUpdater()->loggedIn());
    }

    void sharingAndUploads()
    {
        Device device(server);
        QVERIFY(QCoro::waitFor(Ombrel::logIn(alice, alicePw)).ok());
        auto shared = std::make_shared<Submission>();
        shared->setValue("FormType", "Toolbox Meeting");
        shared->setValue("Data", "{\"topic\":\"ladders\"}");
        Ombrel::write(shared);
        QVERIFY(QCoro::waitFor(Ombrel::postUpdate()).ok());
        QVERIFY(QCoro::waitFor(Ombrel::update()).ok()); // alice is now this device's member

        const NetworkResult code = QCoro::waitFor(
            Ombrel::remoteProcedureCall("get_sharing_code", {{"SubmissionID", shared->id()}}));
        QCOMPARE(code.status, Status::SUCCESS);
        const QJsonObject codeAnswer = QJsonDocument::fromJson(code.text().toUtf8()).object();
        QCOMPARE(codeAnswer["status"].toString(), QStringLiteral("success"));
        const QString sharingCode = codeAnswer["result"]["sharingCode"].toString();
        QVERIFY(!sharingCode.isEmpty());

        // Makes 308 bytes, 8 from the hex and 300 of filler. They travel as Base64 text and must
        // come back byte for byte.
        const QByteArray image = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(300, '\x7f');
        const NetworkResult upload = QCoro::waitFor(Ombrel::remoteProcedureCall(
            "upload_image", {{"image_ext", "png"}, {"image_data", QString::fromLatin1(image.toBase64())}}));
        QCOMPARE(upload.status, Status::SUCCESS);
        const QString url = QJsonDocument::fromJson(upload.text().toUtf8()).object().value("result")["image_url"].toString();
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(url)));
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
        QCOMPARE(reply->readAll(), image);
        delete reply;

        // Bob redeems it once; his next sync brings the form.
        QVERIFY(QCoro::waitFor(Ombrel::logIn(bob, bobPw)).ok());
        const NetworkResult redeem = QCoro::waitFor(Ombrel::remoteProcedureCall("redeem_sharing_code", {{"SharingCode", sharingCode}}));
        QCOMPARE(QJsonDocument::fromJson(redeem.text().toUtf8()).object().value("status").toString(), QStringLiteral("success"));
        QVERIFY(QCoro::waitFor(Ombrel::update()).ok());
        // Alice's own copy of the form was in this store until bob's update() cleared it for the
        // new member, so the one found here came from the server.
        const DataObjectList forms = Query("QVLFormSubmission").all();
        QCOMPARE(forms.size(), 1);
        QCOMPARE(forms.first()->getValue("Data").toText(), QStringLiteral("{\"topic\":\"ladders\"}"));
        const NetworkResult again = QCoro::waitFor(Ombrel::remoteProcedureCall("redeem_sharing_code", {{"SharingCode", sharingCode}}));
        QVERIFY(QJsonDocument::fromJson(again.text().toUtf8()).object().value("status").toString() != QStringLiteral("success"));
    }

    void httpsWithConfiguredAuthority()
    {
        ServerProcess tls;
        ServerProcess::Options options;
        options.tls = true;
        QVERIFY2(tls.start(options), qPrintable(tls.lastError()));
        QVERIFY(tls.baseUrl().startsWith("https://"));
        QVERIFY(!tls.addAccount(alice, alicePw).isEmpty());
        {
            Device device(tls);
            QCOMPARE(QCoro::waitFor(Ombrel::logIn(alice, alicePw)).status, Status::SUCCESS);
        }
        SimpleNetworkUpdate::resetProcessState(); // a fresh client: no trusted connection to reuse
        // No authority is passed here, unlike in Device. The login and keys are right, so the
        // failure comes from the certificate.
        Fixture untrusted(factories(), syncConfig(tls.baseUrl(), tls.appKey(), tls.hmacKey()));
        ConsoleCapture console;
        const NetworkResult r = QCoro::waitFor(Ombrel::logIn(alice, alicePw));
        QCOMPARE(r.status, Status::FAILED);
        QVERIFY(!r.body.has_value());
        QVERIFY(console.contains("error sending data"));
    }

    // Nothing secret reaches the console, even at the most talkative level,
    // nor the preference file.
    void noSecretInTheConsole()
    {
        Device device(server);
        Ombrel::setLogLevel(LogLevel::VERBOSE);
        ConsoleCapture console;
        const NetworkResult login = QCoro::waitFor(Ombrel::logIn(alice, alicePw));
        QVERIFY(login.ok());
        newSample("pending");
        QVERIFY(QCoro::waitFor(Ombrel::postUpdate()).ok());
        QVERIFY(QCoro::waitFor(Ombrel::update()).ok());
        QVERIFY(QCoro::waitFor(Ombrel::remoteProcedureCall("upload_log_file", {{"file_ext", "txt"}, {"file_data", "aGVsbG8="}})).ok());
        Ombrel::setLogLevel(LogLevel::ERROR);

        const QString token = QJsonDocument::fromJson(login.text().toUtf8()).object().value("AuthToken").toString();
        // Every string contains the empty string, so an empty token would make the search below
        // fail for the wrong reason.
        QVERIFY(!token.isEmpty());
        // Base64 hides the password from a plain search, so the encoded pair is looked for as
        // well.
        const QString basic = QString::fromLatin1((alice + ":" + alicePw).toUtf8().toBase64());
        const QStringList secrets{alicePw, basic, token, server.hmacKey(), server.appKey(),
                                  QString::fromLatin1(SimpleNetworkUpdate::signature({}, server.hmacKey()))};
        const QString all = console.lines.join('\n');
        // Shows that the capture worked; with nothing captured, the searches below would pass
        // without proving anything.
        QVERIFY(all.contains("Ombrel sending update to:"));
        for (const QString &secret : secrets)
            QVERIFY2(!all.contains(secret), "a secret reached the console");
        QFile prefs(device.fx->prefsPath());
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        const QByteArray file = prefs.readAll();
        QVERIFY2(!file.contains(alicePw.toUtf8()) && !file.contains(token.toUtf8()), "a secret is in the preference file");
    }
};

// Runs without a GUI application, so no display is needed, but still provides the application
// object that the event loop behind QCoro::waitFor() depends on.
QTEST_GUILESS_MAIN(TestSyncServer)
#include "tst_syncserver.moc"
