// The preference file, the façade's meta values, and secrets kept in the
// platform's secret store (a real Secret Service during the test run).

#include "FilePreferenceStore.h"
#include "KeychainSecretProtector.h"
#include "OmbrelTestSupport.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

using namespace ombrel;
using namespace testsupport;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Counts writes of the preference file.
class CountingStore : public FilePreferenceStore
{
public:
    using FilePreferenceStore::FilePreferenceStore;
    void save(const QString &key, const QString &value) override
    {
        ++saves;
        FilePreferenceStore::save(key, value);
    }
    int saves = 0;
};

// A secret store that is not there.
class Refusing : public SecretProtector
{
public:
    std::optional<QString> protect(const QString &) override { return std::nullopt; }
    std::optional<QString> unprotect(const QString &) override { return std::nullopt; }
    void discard(const QString &) override {}
};

bool secretServiceAvailable()
{
    KeychainSecretProtector probe(QStringLiteral("Quillon tests"));
    ConsoleCapture quiet;
    const auto stored = probe.protect(QStringLiteral("probe"));
    if (stored)
        probe.discard(*stored);
    return stored.has_value();
}

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void missingFileThenFirstSave()
    {
        QTemporaryDir dir;
        FilePreferenceStore prefs(dir.filePath("prefs.dat"));
        QVERIFY(prefs.load("anything").isNull());
        QVERIFY(!QFileInfo::exists(prefs.path()));
        prefs.save("b", "2");
        prefs.save("a", "1");
        prefs.save("b", "3");
        QCOMPARE(readAll(prefs.path()), QByteArray("{\"b\":\"3\",\"a\":\"1\"}"));
    }

    void corruptFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"Ombrel2DeviceID\":\"abc");
        QTest::newRow("not an object") << QByteArray("[\"a\",\"b\"]");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3);
        QTest::newRow("empty") << QByteArray();
    }
    void corruptFile()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        writeAll(dir.filePath("prefs.dat"), content);
        FilePreferenceStore prefs(dir.filePath("prefs.dat"));
        ConsoleCapture console;
        Ombrel::setLogLevel(LogLevel::ERROR);
        QVERIFY(prefs.load("Ombrel2DeviceID").isNull());
        QVERIFY(console.contains("Error reading file"));
        prefs.save("k", "v");
        QCOMPARE(readAll(dir.filePath("prefs.dat")), QByteArray("{\"k\":\"v\"}"));
    }

    void handWrittenFile()
    {
        Fixture fx;
        QVERIFY(QFile::remove(fx.prefsPath()));
        QVERIFY(QFile::copy(QUILLON_TEST_FIXTURES "/prefs.dat", fx.prefsPath()));
        QFile::setPermissions(fx.prefsPath(), QFile::ReadOwner | QFile::WriteOwner);
        Ombrel::setPreferenceStore(std::make_shared<FilePreferenceStore>(fx.prefsPath()));
        QCOMPARE(Ombrel::getDataBaseVersion(), 41);
        QCOMPARE(Ombrel::getDeviceID(), QString("kRw5mQe3pLz"));
        QCOMPARE(Ombrel::getMeta(Ombrel::loginUsernameKey), QString("owner@example.com"));
        QVERIFY(Ombrel::getMeta("legacy_flag").isNull());
        QCOMPARE(Ombrel::getMeta("legacy_flag", "fallback"), QString("fallback"));
        QVERIFY(Ombrel::checkForDataModelChanges());
    }

    void databaseVersion_data()
    {
        QTest::addColumn<QString>("stored"); // null: absent
        QTest::addColumn<qint64>("version");
        QTest::newRow("absent") << QString() << qint64(0);
        QTest::newRow("null text") << "null" << qint64(0);
        QTest::newRow("words") << "twelve" << qint64(0);
        QTest::newRow("decimal") << "12" << qint64(12);
        QTest::newRow("large") << "9000000000" << qint64(9000000000);
        QTest::newRow("fraction") << "1.5" << qint64(0);
    }
    void databaseVersion()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, version);
        Fixture fx;
        if (!stored.isNull())
            Ombrel::setMeta(Ombrel::databaseVersionKey, stored);
        QCOMPARE(Ombrel::getDataBaseVersion(), version);
    }

    void versionAbsentWritesNull()
    {
        Fixture fx;
        Ombrel::setDatabaseVersion(7);
        QCOMPARE(Ombrel::getDataBaseVersion(), 7);
        Ombrel::setDatabaseVersion(std::nullopt);
        QCOMPARE(Ombrel::getMeta(Ombrel::databaseVersionKey), QString("null"));
        QCOMPARE(Ombrel::getDataBaseVersion(), 0);
    }

    void deviceIdMadeOnce()
    {
        Fixture fx;
        auto prefs = std::make_shared<CountingStore>(fx.prefsPath());
        Ombrel::setPreferenceStore(prefs);
        const QString first = Ombrel::getDeviceID();
        QVERIFY(!first.isEmpty());
        QCOMPARE(Ombrel::getDeviceID(), first);
        QCOMPARE(prefs->saves, 1);
        QVERIFY(readAll(fx.prefsPath()).contains(first.toUtf8()));
    }

    void clearMetaLeavesEmptyObject()
    {
        Fixture fx;
        Ombrel::setMeta("x", "y");
        Ombrel::clearMeta();
        QCOMPARE(readAll(fx.prefsPath()), QByteArray("{}"));
        QVERIFY(Ombrel::getMeta("x").isNull());
    }

    void missingPreferenceStore()
    {
        Ombrel::reset();
        ConsoleCapture console;
        QCOMPARE(Ombrel::getMeta("k", "d"), QString("d"));
        Ombrel::setMeta("k", "v");
        Ombrel::clearMeta();
        QVERIFY(console.contains("Tried to load prefence k but there is no preference store"));
        QVERIFY(console.contains("Tried to save prefence k but there is no preference store"));
        QVERIFY(console.contains("Tried to clear but there is no preference store"));
        QVERIFY(!Ombrel::checkForDataModelChanges()); // nothing registered
    }

    void saveReplacesTheFileWhole()
    {
        // Each save writes a new file and swaps it in, so a crash mid-write
        // leaves the previous file, never a truncated one.
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.dat");
        FilePreferenceStore prefs(path);
        prefs.save("kept", "yes");
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        prefs.save("next", "1");
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        QVERIFY(before.st_ino != after.st_ino);
        QCOMPARE(readAll(path), QByteArray("{\"kept\":\"yes\",\"next\":\"1\"}"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"prefs.dat"}));
    }

    void secretsNeverInTheFile()
    {
        if (!secretServiceAvailable()) {
            // scripts/test always provides one; only a bare run may go without.
            QVERIFY2(qEnvironmentVariableIsEmpty("QUILLON_SECRET_SERVICE"), "the test keyring did not start");
            QSKIP("no Secret Service on this session bus; scripts/test provides one");
        }
        Fixture fx;
        Ombrel::setSecretProtector(std::make_shared<KeychainSecretProtector>(QStringLiteral("Quillon tests")));
        const QString password = QStringLiteral("pässword 1 secret");
        const QString token = QStringLiteral("tok-5f2b9c11d0e3");
        Ombrel::setMeta(Ombrel::loginUsernameKey, "owner@example.com");
        Ombrel::setMeta(Ombrel::loginPasswordKey, password);
        Ombrel::setMeta(Ombrel::authTokenKey, token);

        const QByteArray file = readAll(fx.prefsPath());
        QVERIFY(file.contains("owner@example.com"));
        QVERIFY(!file.contains(password.toUtf8()));
        QVERIFY(!file.contains(token.toUtf8()));
        QVERIFY(file.contains("\"ombrel_login_password\":\"keychain:"));

        // A new process reads them back through the secret store.
        Ombrel::setPreferenceStore(std::make_shared<FilePreferenceStore>(fx.prefsPath()));
        QCOMPARE(Ombrel::getMeta(Ombrel::loginPasswordKey), password);
        QCOMPARE(Ombrel::getMeta(Ombrel::authTokenKey), token);

        // Replacing a secret forgets the old one; clearing forgets them all.
        const QString oldRef = FilePreferenceStore(fx.prefsPath()).load(Ombrel::authTokenKey);
        Ombrel::setMeta(Ombrel::authTokenKey, "tok-new");
        KeychainSecretProtector protector(QStringLiteral("Quillon tests"));
        {
            ConsoleCapture quiet;
            QVERIFY(!protector.unprotect(oldRef));
        }
        const QString passwordRef = FilePreferenceStore(fx.prefsPath()).load(Ombrel::loginPasswordKey);
        Ombrel::clearMeta();
        ConsoleCapture quiet;
        QVERIFY(!protector.unprotect(passwordRef));
        QVERIFY(Ombrel::getMeta(Ombrel::loginPasswordKey).isNull());
    }

    void noSecretStoreMeansNotSaved()
    {
        Fixture fx;
        Ombrel::setSecretProtector(std::make_shared<Refusing>());
        ConsoleCapture console;
        Ombrel::setMeta(Ombrel::loginPasswordKey, "hunter2-secret");
        QVERIFY(!readAll(fx.prefsPath()).contains("hunter2-secret"));
        QVERIFY(Ombrel::getMeta(Ombrel::loginPasswordKey).isNull());
        QVERIFY(!console.lines.join('\n').contains("hunter2-secret"));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
