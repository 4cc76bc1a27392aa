// Start-up steps: the analytics calls and their order, the store bootstrap,
// and errors after start-up that are logged while the application stays up.

#include "DataTestSupport.h"
#include "GuardedApplication.h"
#include "HttpAnalyticsClient.h"
#include "ScriptedHttpServer.h"
#include "startup.h"

#include <QtTest>

using namespace testsupport;

namespace {

// Runs the start-up functions inside an AppFixture that each test creates first, then checks what
// they leave behind: recorded calls, log text, console lines and files. The recording client turns
// every call into one string in a shared list, so a single comparison covers both arguments and
// order. The sending test uses the real HTTP client against a loopback server instead. The last
// test throws from an event handler, which is why main supplies its own application object.
class RecordingAnalytics : public platform::AnalyticsClient
{
public:
    // Set by the test before startAnalytics; init leaves it alone, so isInitialized keeps giving
    // the chosen answer.
    bool already = false;
    QStringList calls;
    bool isInitialized() const override { return already; }
    void setRequiresConsent(bool r) override { calls << QStringLiteral("requires consent %1").arg(r); }
    void giveConsentInit(const QStringList &f) override { calls << "consent init " + f.join(","); }
    QCoro::Task<void> init(QString server, QString key) override
    {
        calls << "init " + server + " " + key;
        co_return;
    }
    void appLoadingFinished() override { calls << "loaded"; }
    void beginSession() override { calls << "session"; }
    void giveAllConsent() override { calls << "all consent"; }
};

// Throws from inside the event loop, as a broken screen would.
class Thrower : public QObject
{
public:
    bool event(QEvent *e) override
    {
        // Only the posted User event throws; the rest go to QObject, so its normal event handling
        // still works.
        if (e->type() == QEvent::User)
            throw std::runtime_error("a screen broke");
        return QObject::event(e);
    }
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void analyticsCallsInOrder()
    {
        AppFixture app;
        RecordingAnalytics client;
        startup::startAnalytics(client, "https://stats.example", "k");
        // init is a coroutine, so the calls are polled for while events run, not expected at once.
        QTRY_COMPARE(client.calls.size(), 6);
        QCOMPARE(client.calls,
                 (QStringList{"requires consent 1",
                              "consent init location,sessions,attribution,events,views,crashes,users,star-rating,apm,feedback,remote-config",
                              "init https://stats.example k", "loaded", "session", "all consent"}));
    }

    void analyticsAlreadyInitialised()
    {
        AppFixture app;
        RecordingAnalytics client;
        client.already = true;
        startup::startAnalytics(client, "https://stats.example", "k");
        QVERIFY(client.calls.isEmpty());
        QCOMPARE(app.logText().count("{LogManagerLevel.WARNING}"), 1);
    }

    // The client posts only with both settings and a server it may reach;
    // the configured row is the control that shows a post would be seen.
    void analyticsSendsOnlyConfigured_data()
    {
        QTest::addColumn<QString>("server"); // "scripted": the test's loopback server
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sends");
        QTest::newRow("configured") << "scripted" << "k" << true;
        QTest::newRow("no key") << "scripted" << "" << false;
        QTest::newRow("no server") << "" << "k" << false;
        // The only row whose text starts with "http:", so the only one expected to log the https
        // message. The "scripted" row is compared by that word, not by the URL put in its place.
        QTest::newRow("plain http elsewhere") << "http://stats.example" << "k" << false;
    }
    void analyticsSendsOnlyConfigured()
    {
        QFETCH(QString, server);
        QFETCH(QString, key);
        QFETCH(bool, sends);
        AppFixture app;
        QStringList console;
        // Installed before startAnalytics so that a message printed during initialisation is
        // caught.
        ombrel::Ombrel::setConsoleSink([&console](const QString &line) { console << line; });
        ScriptedHttpServer scripted;
        platform::HttpAnalyticsClient client("device");
        startup::startAnalytics(client, server == "scripted" ? scripted.baseUrl() : server, key);
        // Expected in all four rows, even those that send nothing, so it marks the end of
        // initialisation and not permission to send.
        QTRY_VERIFY(client.isInitialized());
        // Posts are counted when they are made, so no wait is needed for "none".
        QCOMPARE(client.maySend(), sends);
        QCOMPARE(client.sent() > 0, sends);
        QCOMPARE(console.join('\n').contains("analytics/server must use https"), server.startsWith("http:"));
        if (sends) {
            // A post is counted when made but reaches the server later, so its arrival has to be
            // waited for.
            QTRY_VERIFY(!scripted.requests().isEmpty());
            QCOMPARE(scripted.requests().first().path, QByteArray("/i"));
        }
    }

    void storeBootstrap()
    {
        AppFixture app;
        ombrel::Ombrel::reset();
        // The trailing slash matters: the file names below are appended directly to this string.
        const QString folder = app.dir.filePath("documents") + '/';
        QDir().mkpath(folder);
        // Blocks until the coroutine finishes, so the files can be checked straight afterwards.
        QCoro::waitFor(startup::ombrelInit(folder));
        QVERIFY(QFile::exists(folder + "qvl_data.db"));
        QVERIFY(QFile::exists(folder + "prefs.dat"));
        QStringList classes;
        for (const auto &schema : ombrel::Ombrel::getSchemas())
            classes << schema->name;
        // List comparison is order-sensitive: adding, removing or reordering a schema fails here.
        QCOMPARE(classes, (QStringList{"QVLFormSubmission", "DefaultRecord", "Content", "Member"}));
        QVERIFY(app.logText().contains("Ombrel Setup"));
    }

    void errorsAfterStartupAreLogged()
    {
        AppFixture app;
        Thrower thrower;
        // The event queue takes ownership of the event, so it must be on the heap. The throw
        // happens later, inside processEvents.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QVERIFY(app.logText().contains("a screen broke"));
        QVERIFY(app.logText().contains("{LogManagerLevel.ERROR}"));
    }
};

int main(int argc, char **argv)
{
    // QTEST_MAIN would create a stock Qt application, so main is written out to use this class.
    GuardedApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
