// The settings file: where it is found, what it must hold, and refusals that name the key.

#include "Config.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ombrel;

namespace {

const QByteArray validIni = "[sync]\n"
                            "base_url=https://sync.example.com/\n"
                            "app_key=0123456789abcdef012345\n"
                            "hmac_key=0123456789abcdef0123456789abcdef0123456789ab\n"
                            "[ids]\n"
                            "id_salt=salt-of-21-characters\n"
                            "device_salt=device-salt-20-chars\n"
                            "[maps]\n"
                            "session_token=a,b\n";

QString writeIni(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath("quillon.ini");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
    return path;
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryValue()
    {
        QTemporaryDir dir;
        const Config c = Config::load(writeIni(dir, validIni));
        c.requireSync();
        QCOMPARE(c.value("sync/base_url"), QString("https://sync.example.com"));
        QCOMPARE(c.value("ids/device_salt"), QString("device-salt-20-chars"));
        QCOMPARE(c.value("maps/session_token"), QString("a,b"));
        QVERIFY(c.value("analytics/server").isEmpty());
    }

    void exampleFileIsComplete()
    {
        const Config c = Config::load(QUILLON_TEST_FIXTURES "/../../config/quillon.example.ini");
        c.requireSync();
        QSettings ini(QUILLON_TEST_FIXTURES "/../../config/quillon.example.ini", QSettings::IniFormat);
        for (const QString &key : Config::knownKeys())
            QVERIFY2(ini.contains(key), qPrintable(key));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("replace");
        QTest::addColumn<QByteArray>("with");
        QTest::addColumn<QString>("message");
        QTest::newRow("short app key") << QByteArray("app_key=0123456789abcdef012345") << QByteArray("app_key=abc")
                                       << "sync/app_key must be 22 lowercase hexadecimal characters";
        QTest::newRow("upper-case hmac") << QByteArray("hmac_key=0123456789abcdef") << QByteArray("hmac_key=0123456789ABCDEF")
                                         << "sync/hmac_key must be 44 lowercase hexadecimal characters";
        QTest::newRow("plain http elsewhere") << QByteArray("https://sync.example.com/") << QByteArray("http://sync.example.com")
                                              << "sync/base_url must use https";
        QTest::newRow("plain http analytics elsewhere")
            << QByteArray("[maps]") << QByteArray("[analytics]\nserver=http://stats.example.com\n[maps]")
            << "analytics/server must use https (plain http is allowed only for this machine)";
        QTest::newRow("not an address") << QByteArray("https://sync.example.com/") << QByteArray("sync.example.com")
                                        << "sync/base_url must be an http or https address";
        QTest::newRow("missing salt") << QByteArray("id_salt=salt-of-21-characters\n") << QByteArray()
                                      << "Missing setting in";
    }
    void refusals()
    {
        QFETCH(QByteArray, replace);
        QFETCH(QByteArray, with);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QByteArray ini = validIni;
        ini.replace(replace, with);
        try {
            Config::load(writeIni(dir, ini)).requireSync();
            QFAIL("accepted");
        } catch (const ConfigError &e) {
            QVERIFY2(QString(e.what()).contains(message), e.what());
            QVERIFY(QString(e.what()).contains(dir.filePath("quillon.ini")));
        }
    }

    void loopbackMayUsePlainHttp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:8080" << true;
        QTest::newRow("127.x") << "http://127.3.4.5" << true;
        QTest::newRow("::1") << "http://[::1]:9000" << true;
        QTest::newRow("localhost") << "http://localhost" << true;
        QTest::newRow("https anywhere") << "https://sync.example.com" << true;
        QTest::newRow("lan") << "http://192.168.1.10" << false;
        QTest::newRow("lookalike") << "http://localhost.example.com" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
    }
    void loopbackMayUsePlainHttp()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(Config::isSecureOrLoopback(url), allowed);
    }

    // The conversion address may carry the account's credentials after a challenge.
    void conversionAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https elsewhere") << "https://convert.example.com" << true;
        QTest::newRow("plain http, 127.0.0.1") << "http://127.0.0.1:3000" << true;
        QTest::newRow("plain http, localhost") << "http://localhost:3000/" << true;
        QTest::newRow("plain http elsewhere") << "http://convert.example.com" << false;
        QTest::newRow("plain http with credentials") << "http://ana%40example.com:secret7@convert.example.com" << false;
    }
    void conversionAddress()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        try {
            const Config c = Config::fromValues({{"conversion/base_url", url}});
            QVERIFY2(allowed, "accepted");
        } catch (const ConfigError &e) {
            QVERIFY2(!allowed, e.what());
            QVERIFY2(QString(e.what()).contains("conversion/base_url must use https"), e.what());
            QVERIFY(!QString(e.what()).contains("secret7"));
        }
    }

    void missingFileAndLocation()
    {
        QVERIFY_THROWS_EXCEPTION(ConfigError, Config::load("/nonexistent/quillon.ini"));
        QCOMPARE(Config::locate({"quillon", "--config", "/a/b.ini"}), QString("/a/b.ini"));
        QCOMPARE(Config::locate({"quillon", "--config=/c.ini"}), QString("/c.ini"));
        qputenv("QUILLON_CONFIG", "/from/env.ini");
        QCOMPARE(Config::locate({"quillon"}), QString("/from/env.ini"));
        qunsetenv("QUILLON_CONFIG");
        QVERIFY(Config::locate({"quillon"}).endsWith("quillon/quillon.ini"));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
