// Start-up steps: the analytics calls and their order, the store bootstrap,
// and errors after start-up that are logged while the application stays up.

#include "DataTestSupport.h"
#include "GuardedApplication.h"
#include "HttpAnalyticsClient.h"
#include "startup.h"

#include <QtTest>

using namespace testsupport;

namespace {

class RecordingAnalytics : public platform::AnalyticsClient
{
public:
    bool already = false;
    QStringList calls;
    bool isInitialized() const override { return already; }
    void enableLogging() override { calls << "logging"; }
    void enableCrashReporting() override { calls << "crashes"; }
    void setRequiresConsent(bool r) override { calls << QStringLiteral("requires consent %1").arg(r); }
    void giveConsentInit(const QStringList &f) override { calls << "consent init " + f.join(","); }
    void enableApm() override { calls << "apm"; }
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
        QTRY_COMPARE(client.calls.size(), 9);
        QCOMPARE(client.calls,
                 (QStringList{"logging", "crashes", "requires consent 1",
                              "consent init location,sessions,attribution,events,views,crashes,users,star-rating,apm,feedback,remote-config",
                              "apm", "init https://stats.example k", "loaded", "session", "all consent"}));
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

    void analyticsSendsNothingUnconfigured()
    {
        AppFixture app;
        platform::HttpAnalyticsClient client("device");
        startup::startAnalytics(client, QString(), QString());
        QTRY_VERIFY(client.isInitialized());
        QCOMPARE(client.sent(), 0);
        QVERIFY(!client.maySend());
    }

    void storeBootstrap()
    {
        AppFixture app;
        ombrel::Ombrel::reset();
        const QString folder = app.dir.filePath("documents") + '/';
        QDir().mkpath(folder);
        QCoro::waitFor(startup::ombrelInit(folder));
        QVERIFY(QFile::exists(folder + "qvl_data.db"));
        QVERIFY(QFile::exists(folder + "prefs.dat"));
        QCOMPARE(ombrel::Ombrel::getSchemas().first()->name, QStringLiteral("QVLFormSubmission"));
        QVERIFY(app.logText().contains("Ombrel Setup"));
    }

    void errorsAfterStartupAreLogged()
    {
        AppFixture app;
        Thrower thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QVERIFY(app.logText().contains("a screen broke"));
        QVERIFY(app.logText().contains("{LogManagerLevel.ERROR}"));
    }
};

int main(int argc, char **argv)
{
    GuardedApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
