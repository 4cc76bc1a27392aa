// The platform services' real implementations: the secret store, the
// key-value store and connectivity as this machine reports it.

#include "KeychainSecretProtector.h"
#include "QtConnectivityService.h"
#include "QtLocationService.h"
#include "SettingsKeyValueStore.h"

#include <QGeoPositionInfoSource>
#include <QNetworkInformation>

#include <QCoroTask>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace platform;

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QtPositioning hides the plugins marked untestable (NMEA, GeoClue)
        // from processes that QtTest runs; these tests want the real ones.
        qunsetenv("QT_QTESTLIB_RUNNING");
    }

    void secretsRoundTrip()
    {
        if (!qEnvironmentVariableIsSet("QUILLON_SECRET_SERVICE"))
            QSKIP("needs the test keyring that scripts/test starts");
        ombrel::KeychainSecretProtector store(QStringLiteral("Quillon test ") + QUuid::createUuid().toString());
        QVERIFY(QCoro::waitFor(store.available())); // and the probe leaves nothing behind
        QVERIFY(!QCoro::waitFor(store.read("availability-probe")));
        QVERIFY(!QCoro::waitFor(store.read("password")));
        QVERIFY(QCoro::waitFor(store.write("password", QStringLiteral("pässword 1"))));
        QCOMPARE(QCoro::waitFor(store.read("password")), std::optional<QString>(QStringLiteral("pässword 1")));
        QVERIFY(QCoro::waitFor(store.write("password", "second")));
        QCOMPARE(QCoro::waitFor(store.read("password")), std::optional<QString>(QStringLiteral("second")));
        QVERIFY(QCoro::waitFor(store.remove("password")));
        QVERIFY(!QCoro::waitFor(store.read("password")));
        QVERIFY(QCoro::waitFor(store.remove("password"))); // absent is fine
    }

    // Real position sources: a receiver's NMEA log gives its fix; a source
    // that offers no way of positioning (GeoClue with no location service
    // behind it) counts as location turned off, rather than a wait that can
    // only end in its time-out.
    void positionFromARealSource()
    {
        QTemporaryDir dir;
        QFile log(dir.filePath("fix.nmea"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        // Four seconds of fixes, replayed at the pace of their timestamps.
        log.write("$GPRMC,081500.00,A,4117.3425,S,17446.5510,E,0.0,0.0,161226,,,A*4D\r\n"
                  "$GPGGA,081500.00,4117.3425,S,17446.5510,E,1,08,0.9,12.0,M,0.0,M,,*7D\r\n"
                  "$GPRMC,081501.00,A,4117.3425,S,17446.5510,E,0.0,0.0,161226,,,A*4C\r\n"
                  "$GPGGA,081501.00,4117.3425,S,17446.5510,E,1,08,0.9,12.0,M,0.0,M,,*7C\r\n"
                  "$GPRMC,081502.00,A,4117.3425,S,17446.5510,E,0.0,0.0,161226,,,A*4F\r\n"
                  "$GPGGA,081502.00,4117.3425,S,17446.5510,E,1,08,0.9,12.0,M,0.0,M,,*7F\r\n"
                  "$GPRMC,081503.00,A,4117.3425,S,17446.5510,E,0.0,0.0,161226,,,A*4E\r\n"
                  "$GPGGA,081503.00,4117.3425,S,17446.5510,E,1,08,0.9,12.0,M,0.0,M,,*7E\r\n");
        log.close();
        QtLocationService receiver(std::chrono::seconds(5), QStringLiteral("nmea"),
                                   {{QStringLiteral("nmea.source"), log.fileName()}});
        QVERIFY(QCoro::waitFor(receiver.serviceEnabled()));
        const std::optional<Position> fix = QCoro::waitFor(receiver.currentPosition());
        QVERIFY(fix);
        QVERIFY(qAbs(fix->latitude - -41.28904) < 1e-4);
        QVERIFY(qAbs(fix->longitude - 174.77585) < 1e-4);
    }

    void sourceWithoutMethodsIsOff()
    {
        std::unique_ptr<QGeoPositionInfoSource> geoclue(
            QGeoPositionInfoSource::createSource(QStringLiteral("geoclue2"), nullptr));
        if (!geoclue || geoclue->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods)
            QSKIP("needs the GeoClue plugin without a running GeoClue service");
        QVERIFY(!QCoro::waitFor(QtLocationService(std::chrono::seconds(10), QStringLiteral("geoclue2")).serviceEnabled()));
    }

    void keyValuesPersist()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("state.ini");
        {
            SettingsKeyValueStore kv(file);
            QVERIFY(kv.value("email").isNull());
            kv.setValue("email", "ana@harbour.example");
            kv.setValue("empty", "");
        }
        SettingsKeyValueStore again(file);
        QCOMPARE(again.value("email"), QStringLiteral("ana@harbour.example"));
        QVERIFY(!again.value("empty").isNull());
        QVERIFY(again.value("empty").isEmpty());
        again.remove("email");
        QVERIFY(again.value("email").isNull());
    }

    // With no backend, or one that cannot tell, the device counts as online.
    void connectivityAnswers()
    {
        QtConnectivityService service;
        const bool online = QCoro::waitFor(service.online());
        if (!service.hasBackend())
            QVERIFY(online);
        else
            QCOMPARE(online, QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected
                                 && QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Local
                                 && QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Site);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
