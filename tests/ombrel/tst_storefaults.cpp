// The store when the disk refuses writes (every write from the Nth on fails,
// for N = 1, 2, ... until the operation gets through) and the modes of the
// files it leaves on disk.

#include "FaultyVfs.h"
#include "FilePreferenceStore.h"
#include "OmbrelTestSupport.h"

#include <QFileInfo>
#include <sys/stat.h>

using namespace ombrel;
using namespace testsupport;

namespace {

DataObjectPtr sample(const QString &id, const QString &state, const QString &title)
{
    auto s = std::make_shared<Sample>();
    s->setValue("ID", id, false);
    s->setValue("State", state, false);
    s->setValue("Title", title, false);
    return s;
}

void put(const DataObjectPtr &o)
{
    QVERIFY(Ombrel::store()->append(DataSet({o}, {o->schema()})));
}

QString integrity(const QString &path)
{
    SqliteDatabase db(path);
    return db.select("PRAGMA integrity_check").rows.value(0).value(0).toString();
}

// "title/state" of a Sample, "-" when absent.
QString row(const QString &id)
{
    const DataObjectPtr r = Ombrel::getByID("Sample", id);
    return r ? r->getValue("Title", true).toText() + u'/' + r->getValue("State", true).toText() : QStringLiteral("-");
}

bool hasTombstone(const QString &id)
{
    return Ombrel::objectRegistered() && Ombrel::getByID("Deleted", id) != nullptr;
}

int mode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Runs `operation` after `setup` with the disk failing from each write in
// turn; `check` sees each outcome with the fault disarmed. Ends once the
// operation went through without a refused write.
template<typename Setup, typename Operation, typename Check>
void failEachWrite(Setup setup, Operation operation, Check check)
{
    FaultyVfs &vfs = FaultyVfs::install();
    for (int nth = 1; nth < 200; ++nth) {
        setup();
        vfs.failFrom(nth);
        const bool ok = operation();
        const bool tripped = vfs.tripped();
        vfs.disarm();
        check(nth, ok, tripped);
        if (QTest::currentTestFailed() || !tripped)
            return;
    }
    QFAIL("the operation never got through");
}

} // namespace

class TestStoreFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FaultyVfs::install(); }

    // A deletion and its tombstone land together or not at all.
    void deletionUnderFullDisk()
    {
        Fixture fx;
        ConsoleCapture quiet;
        const QString db = fx.dir.filePath("qvl_data.db");
        int round = 0;
        QString id;
        failEachWrite(
            [&] {
                id = QStringLiteral("gone%1").arg(++round);
                put(sample(id, "SYNCED", "kept"));
            },
            [&] { return Ombrel::deleteObjects({Ombrel::getByID("Sample", id)}); },
            [&](int nth, bool ok, bool tripped) {
                const QString where = QStringLiteral("write %1").arg(nth);
                QVERIFY2(ok != tripped, qPrintable(where));
                QCOMPARE(integrity(db), QString("ok"));
                QCOMPARE(row(id), ok ? QString("-") : QString("kept/SYNCED"));
                QVERIFY2(hasTombstone(id) == ok, qPrintable(where));
                if (!ok) { // the same deletion again, on a disk with room
                    QVERIFY(Ombrel::deleteObjects({Ombrel::getByID("Sample", id)}));
                    QCOMPARE(row(id), QString("-"));
                    QVERIFY(hasTombstone(id));
                }
            });
    }

    // A merge that cannot be stored whole reports a failure and keeps the
    // version; pending work is never touched; a retry completes it.
    void mergeUnderFullDisk()
    {
        std::unique_ptr<Fixture> fx;
        std::unique_ptr<ConsoleCapture> quiet;
        DataSet received;
        NetworkResult result;
        failEachWrite(
            [&] {
                quiet.reset();
                fx.reset(); // its end resets the façade: before the next one starts
                fx = std::make_unique<Fixture>();
                quiet = std::make_unique<ConsoleCapture>();
                put(sample("pending", "CREATED", "mine"));
                put(sample("edited", "SYNCED", "old"));
                put(sample("doomed", "SYNCED", "old"));
                put(sample("untouched", "SYNCED", "old"));
                QVERIFY(Ombrel::deleteObjects({Ombrel::getByID("Sample", "untouched")}));
                Ombrel::setDatabaseVersion(3);
                received = DataSet({sample("edited", "SYNCED", "new"), sample("arrived", "SYNCED", "new"),
                                    sample("doomed", "DELETED", "old")},
                                   {Ombrel::getSchema("Sample")});
                received.metaData.databaseVersion = 4;
            },
            [&] {
                result = Ombrel::processUpdate(received);
                return result.status == Status::SUCCESS;
            },
            [&](int nth, bool ok, bool tripped) {
                const QString where = QStringLiteral("write %1: %2").arg(nth).arg(result.text());
                QVERIFY2(ok != tripped, qPrintable(where));
                QCOMPARE(integrity(fx->dir.filePath("qvl_data.db")), QString("ok"));
                QCOMPARE(row("pending"), QString("mine/CREATED"));
                QVERIFY(hasTombstone("untouched"));
                QVERIFY2(row("doomed") != "-" || hasTombstone("doomed"), qPrintable(where));
                if (!ok) {
                    QVERIFY2(result.text().startsWith("There was an error merging the update: "), qPrintable(where));
                    QCOMPARE(Ombrel::getDataBaseVersion(), 3);
                    QVERIFY(QStringList({"old/SYNCED", "new/SYNCED"}).contains(row("edited")));
                    result = Ombrel::processUpdate(received); // the next update brings it again
                    QCOMPARE(result.status, Status::SUCCESS);
                }
                QCOMPARE(Ombrel::getDataBaseVersion(), 4);
                QCOMPARE(row("edited"), QString("new/SYNCED"));
                QCOMPARE(row("arrived"), QString("new/SYNCED"));
                QCOMPARE(row("doomed"), QString("-"));
                QVERIFY(hasTombstone("doomed"));
            });
        quiet.reset();
    }

    // Incident and health records: owner only, whatever the umask, also for
    // files an earlier version left readable.
    void filesAreOwnerOnly()
    {
        const mode_t previous = ::umask(022);
        {
            Fixture fx;
            const QString db = fx.dir.filePath("qvl_data.db");
            Ombrel::setMeta("k", "v");
            QCOMPARE(mode(db), 0600);
            QCOMPARE(mode(fx.prefsPath()), 0600);
            // A journal while a transaction is open.
            fx.store->database().begin();
            fx.store->database().execute("CREATE TABLE t (x)");
            QCOMPARE(mode(db + "-journal"), 0600);
            fx.store->database().rollback();

            QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            QFile::setPermissions(fx.prefsPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
            QFile loose(db + "-wal");
            QVERIFY(loose.open(QIODevice::WriteOnly));
            loose.close();
            QFile::setPermissions(loose.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
            SQLStorage reopened(db);
            FilePreferenceStore prefs(fx.prefsPath());
            prefs.save("k", "w");
            QCOMPARE(mode(db), 0600);
            QCOMPARE(mode(db + "-wal"), 0600);
            QCOMPARE(mode(fx.prefsPath()), 0600);
            QCOMPARE(prefs.load("k"), QString("w"));
        }
        ::umask(previous);
    }
};

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
