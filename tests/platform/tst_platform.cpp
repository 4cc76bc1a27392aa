// The platform services' real implementations: the secret store, the
// key-value store and connectivity as this machine reports it.

#include "KeychainSecretProtector.h"
#include "QtConnectivityService.h"
#include "SettingsKeyValueStore.h"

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
