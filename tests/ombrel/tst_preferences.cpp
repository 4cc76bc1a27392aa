// The preference file, the façade's meta values, and secrets kept in the
// platform's secret store (a real Secret Service during the test run).

#include "FilePreferenceStore.h"
#include "KeychainSecretProtector.h"
#include "SecretCache.h"
#include "OmbrelTestSupport.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ombrel;
using namespace testsupport;

namespace {

// Gives an empty array both for a file that cannot be opened and for an empty one, so it suits
// checks that expect some content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes the bytes given the whole content. QVERIFY returns from this helper only, so
// after a failed open the failure is recorded but the calling test runs on.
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
    // Counts before handing on, so a save is counted whether or not the base class manages to
    // write. Only save is counted; clearing is not.
    void save(const QString &key, const QString &value) override
    {
        ++saves;
        FilePreferenceStore::save(key, value);
    }
    int saves = 0;
};

// A secret store in memory that records what it was asked, in order;
// `keeps` false is one that refuses every write (no store, a locked keyring).
class Recording : public SecretProtector
{
public:
    bool keeps = true;
    QStringList calls;
    QHash<QString, QString> entries;
    // The coroutines here take their strings by value, so each holds its own copies for as long as
    // it lives. None of them awaits anything.
    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        calls << "read";
        if (!entries.contains(name))
            co_return std::nullopt;
        co_return entries.value(name);
    }
    QCoro::Task<bool> write(QString name, QString secret) override
    {
        calls << "write " + secret;
        if (keeps)
            entries.insert(name, secret);
        co_return keeps;
    }
    // Logs the secret held under the name, looked up before the entry goes, so that a test can
    // tell which value was forgotten without knowing the entry names.
    QCoro::Task<bool> remove(QString name) override
    {
        calls << "remove " + entries.value(name);
        entries.remove(name);
        co_return true;
    }
    QCoro::Task<bool> available() override { co_return keeps; }
};

// Asks the real keychain once and waits for the answer in an event loop. Tests that need a keyring
// call this first, so that a bare run can skip them.
bool secretServiceAvailable()
{
    KeychainSecretProtector probe(QStringLiteral("Quillon tests"));
    ConsoleCapture quiet;
    return QCoro::waitFor(probe.available());
}

// The next start on the same folder: secrets read first, then the store opened.
void restart(Fixture &fx, const std::shared_ptr<SecretProtector> &protector)
{
    Ombrel::reset();
    Ombrel::setSecretProtector(protector);
    QCoro::waitFor(Ombrel::loadSecrets(fx.folder()));
    ConsoleCapture quiet;
    Ombrel::initDefaults(fx.folder(), sampleFactories(), fx.store);
}

} // namespace

// Each test starts from its own temporary folder or Fixture, or from a reset façade, so none
// depends on what another stored.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void missingFileThenFirstSave()
    {
        QTemporaryDir dir;
        FilePreferenceStore prefs(dir.filePath("prefs.dat"));
        // Loading a key without a file gives a null string and must not create the file; only the
        // first save does.
        QVERIFY(prefs.load("anything").isNull());
        QVERIFY(!QFileInfo::exists(prefs.path()));
        prefs.save("b", "2");
        prefs.save("a", "1");
        prefs.save("b", "3");
        // Keys stay in the order they were first saved, not sorted: b comes before a, and saving b
        // again changes 2 to 3 in its old place.
        QCOMPARE(readAll(prefs.path()), QByteArray("{\"b\":\"3\",\"a\":\"1\"}"));
    }

    void corruptFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"Ombrel2DeviceID\":\"abc");
        QTest::newRow("not an object") << QByteArray("[\"a\",\"b\"]");
        // The length is given because the first byte is zero, which would otherwise end the string
        // at once and make this row the same as the empty one.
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
        // The check on the log below depends on errors being printed, so the level is set here and
        // not left to what ran before.
        Ombrel::setLogLevel(LogLevel::ERROR);
        QVERIFY(prefs.load("Ombrel2DeviceID").isNull());
        QVERIFY(console.contains("Error reading file"));
        // A save after a failed read starts from an empty object: nothing of the damaged content
        // is carried over, and the file is valid JSON again.
        prefs.save("k", "v");
        QCOMPARE(readAll(dir.filePath("prefs.dat")), QByteArray("{\"k\":\"v\"}"));
    }

    void handWrittenFile()
    {
        Fixture fx;
        // QFile::copy does not overwrite, so the file the fixture already wrote has to go first.
        QVERIFY(QFile::remove(fx.prefsPath()));
        QVERIFY(QFile::copy(QUILLON_TEST_FIXTURES "/prefs.dat", fx.prefsPath()));
        // A copy takes over the permissions of its source, which may be read-only in a source
        // tree; the owner needs write access for later saves.
        QFile::setPermissions(fx.prefsPath(), QFile::ReadOwner | QFile::WriteOwner);
        // A new store object reads the copied file, with nothing remembered from the one it
        // replaced.
        Ombrel::setPreferenceStore(std::make_shared<FilePreferenceStore>(fx.prefsPath()));
        QCOMPARE(Ombrel::getDataBaseVersion(), 41);
        QCOMPARE(Ombrel::getDeviceID(), QString("kRw5mQe3pLz"));
        QCOMPARE(Ombrel::getMeta(Ombrel::loginUsernameKey), QString("owner@example.com"));
        QVERIFY(Ombrel::getMeta("legacy_flag").isNull());
        // The fallback is used whenever the plain read gives null, as it did for this key on the
        // line before.
        QCOMPARE(Ombrel::getMeta("legacy_flag", "fallback"), QString("fallback"));
        QVERIFY(Ombrel::checkForDataModelChanges());
    }

    void databaseVersion_data()
    {
        QTest::addColumn<QString>("stored"); // null: absent
        QTest::addColumn<qint64>("version");
        // Anything that is not wholly an integer counts as version 0: no entry, the text null,
        // words, and also 1.5, which is not cut down to 1.
        QTest::newRow("absent") << QString() << qint64(0);
        QTest::newRow("null text") << "null" << qint64(0);
        QTest::newRow("words") << "twelve" << qint64(0);
        QTest::newRow("decimal") << "12" << qint64(12);
        // Above 2147483647, the largest 32-bit value, so the version has to be carried in 64 bits
        // all the way.
        QTest::newRow("large") << "9000000000" << qint64(9000000000);
        QTest::newRow("fraction") << "1.5" << qint64(0);
    }
    void databaseVersion()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, version);
        Fixture fx;
        // For the absent row nothing is stored at all, which is a different case from storing the
        // text "null".
        if (!stored.isNull())
            Ombrel::setMeta(Ombrel::databaseVersionKey, stored);
        QCOMPARE(Ombrel::getDataBaseVersion(), version);
    }

    void versionAbsentWritesNull()
    {
        Fixture fx;
        Ombrel::setDatabaseVersion(7);
        QCOMPARE(Ombrel::getDataBaseVersion(), 7);
        // Having no version is written as the text "null" and does not remove the key; reading
        // turns that text back into 0.
        Ombrel::setDatabaseVersion(std::nullopt);
        QCOMPARE(Ombrel::getMeta(Ombrel::databaseVersionKey), QString("null"));
        QCOMPARE(Ombrel::getDataBaseVersion(), 0);
    }

    void deviceIdMadeOnce()
    {
        Fixture fx;
        // The counter starts at zero after the fixture is set up, so only saves made by the calls
        // below are counted.
        auto prefs = std::make_shared<CountingStore>(fx.prefsPath());
        Ombrel::setPreferenceStore(prefs);
        const QString first = Ombrel::getDeviceID();
        QVERIFY(!first.isEmpty());
        QCOMPARE(Ombrel::getDeviceID(), first);
        // The first call makes the id and saves it; the second finds it and must not write again.
        // With two saves the id could differ from one call to the next.
        QCOMPARE(prefs->saves, 1);
        QVERIFY(readAll(fx.prefsPath()).contains(first.toUtf8()));
    }

    void clearMetaLeavesEmptyObject()
    {
        Fixture fx;
        Ombrel::setMeta("x", "y");
        Ombrel::clearMeta();
        // Clearing keeps the file and leaves a valid empty object in it.
        QCOMPARE(readAll(fx.prefsPath()), QByteArray("{}"));
        QVERIFY(Ombrel::getMeta("x").isNull());
    }

    // Without a store no call may fail hard: a read gives the caller's default, while a save or a
    // clear does nothing but log.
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
        // A file renamed into place brings its own inode, while one rewritten in place would keep
        // the old number. Both exist until the swap, so the numbers cannot coincide.
        QVERIFY(before.st_ino != after.st_ino);
        QCOMPARE(readAll(path), QByteArray("{\"kept\":\"yes\",\"next\":\"1\"}"));
        // The temporary file used for the swap must not stay behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"prefs.dat"}));
    }

    void saveCutShortKeepsTheFile()
    {
        // A full disk or a file size limit stops the write partway: the
        // previous file stays, and the failure is logged rather than a
        // truncated file put in its place.
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.dat");
        FilePreferenceStore prefs(path);
        prefs.save("kept", "yes");
        const QByteArray before = readAll(path);
        ConsoleCapture console;
        {
            // Going over the file size limit raises SIGXFSZ, which ends the process by default.
            // Ignored, it lets the write fail with an error the store can handle.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            // Only the soft limit is lowered. The hard limit stays, so an ordinary user can raise
            // the soft one again afterwards.
            rlimit cut = old;
            cut.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &cut);
            // 8000 characters need more than the 4096 bytes allowed, so the write stops partway,
            // while the small file saved before was well below the limit.
            prefs.save("big", QString(8000, u'x'));
            ::setrlimit(RLIMIT_FSIZE, &old);
            // Limit and handler are put back before any check, since a failing QCOMPARE leaves the
            // function at once and would leave the limit on for later tests.
            std::signal(SIGXFSZ, oldHandler);
        }
        QCOMPARE(readAll(path), before);
        QVERIFY(console.contains("cannot write " + path));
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
        auto keychain = std::make_shared<KeychainSecretProtector>(QStringLiteral("Quillon tests"));
        Ombrel::setSecretProtector(keychain);
        const QString password = QStringLiteral("pässword 1 secret");
        const QString token = QStringLiteral("tok-5f2b9c11d0e3");

        // Nothing runs inside a preference access: an event posted before it
        // is still waiting after it, and the values answer at once.
        bool ranInside = false;
        QTimer::singleShot(0, [&ranInside] { ranInside = true; });
        Ombrel::setMeta(Ombrel::loginUsernameKey, "owner@example.com");
        Ombrel::setMeta(Ombrel::loginPasswordKey, password);
        Ombrel::setMeta(Ombrel::authTokenKey, token);
        QCOMPARE(Ombrel::getMeta(Ombrel::loginPasswordKey), password);
        QVERIFY(!ranInside);
        QVERIFY(QCoro::waitFor(Ombrel::secretsSaved()));
        // The wait is what runs the event loop, so the timer fires here. This shows the check
        // before it was meaningful: the event really was pending.
        QVERIFY(ranInside);

        const QByteArray file = readAll(fx.prefsPath());
        QVERIFY(file.contains("owner@example.com"));
        QVERIFY(!file.contains(password.toUtf8()));
        QVERIFY(!file.contains(token.toUtf8()));
        // The file holds a reference with the prefix keychain: in place of the secret; the text
        // after it leads to the entry in the store.
        QVERIFY(file.contains("\"ombrel_login_password\":\"keychain:"));

        // The next start reads them back from the secret store.
        restart(fx, keychain);
        QCOMPARE(Ombrel::getMeta(Ombrel::loginPasswordKey), password);
        QCOMPARE(Ombrel::getMeta(Ombrel::authTokenKey), token);

        // Replacing a secret forgets the old entry; clearing forgets them all.
        const QString oldRef = FilePreferenceStore(fx.prefsPath()).load(Ombrel::authTokenKey);
        Ombrel::setMeta(Ombrel::authTokenKey, "tok-new");
        QVERIFY(QCoro::waitFor(Ombrel::secretsSaved()));
        QVERIFY(!QCoro::waitFor(keychain->read(SecretCache::entryName(oldRef))));
        // Taken before clearMeta, which removes the reference from the file; without it the test
        // could not ask for the entry afterwards.
        const QString passwordRef = FilePreferenceStore(fx.prefsPath()).load(Ombrel::loginPasswordKey);
        QCOMPARE(QCoro::waitFor(keychain->read(SecretCache::entryName(passwordRef))), std::optional<QString>(password));
        Ombrel::clearMeta();
        QVERIFY(QCoro::waitFor(Ombrel::secretsSaved()));
        QVERIFY(!QCoro::waitFor(keychain->read(SecretCache::entryName(passwordRef))));
        QVERIFY(Ombrel::getMeta(Ombrel::loginPasswordKey).isNull());
    }

    // Changes reach the secret store in the order they were made; a store
    // that refuses them is logged and reported, the value lasts for this run
    // only, and the file never holds it.
    void secretChangesInOrder_data()
    {
        QTest::addColumn<bool>("keeps");
        QTest::newRow("kept") << true;
        QTest::newRow("refused") << false;
    }
    void secretChangesInOrder()
    {
        QFETCH(bool, keeps);
        Fixture fx;
        auto store = std::make_shared<Recording>();
        store->keeps = keeps;
        Ombrel::setSecretProtector(store);
        ConsoleCapture console;
        Ombrel::setMeta(Ombrel::loginPasswordKey, "hunter2-first");
        Ombrel::setMeta(Ombrel::loginPasswordKey, "hunter2-second");
        // The newest value answers at once, before the store has been waited for and even when the
        // store will refuse it.
        QCOMPARE(Ombrel::getMeta(Ombrel::loginPasswordKey), QStringLiteral("hunter2-second"));
        QCOMPARE(QCoro::waitFor(Ombrel::secretsSaved()), keeps);
        QVERIFY(QCoro::waitFor(Ombrel::secretsSaved())); // reported once
        // The old entry goes only after the new one is stored, so a refused write removes nothing.
        // Each value has its own entry name: with a shared name the last call would be logged as
        // removing hunter2-second.
        const QStringList expected = keeps ? QStringList{"write hunter2-first", "write hunter2-second", "remove hunter2-first"}
                                           : QStringList{"write hunter2-first", "write hunter2-second"};
        // Only the first calls are compared, three or two of them, so calls made after these do
        // not matter here.
        QCOMPARE(store->calls.mid(0, expected.size()), expected);
        QVERIFY(!readAll(fx.prefsPath()).contains("hunter2"));
        QCOMPARE(console.contains("No secret store available: ombrel_login_password is not saved"), !keeps);
        // The log names the key that was not saved but must not show its value.
        QVERIFY(!console.lines.join('\n').contains("hunter2"));

        // The same recording store is used again, so its entries outlive the restart:
        // hunter2-second comes back if it was kept, and nothing if it was refused.
        restart(fx, store);
        QCOMPARE(Ombrel::getMeta(Ombrel::loginPasswordKey),
                 keeps ? QStringLiteral("hunter2-second") : QString());
    }
};

// Creates an application object without a GUI, so the waits above have an event loop and no
// display is needed.
QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
