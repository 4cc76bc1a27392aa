// The store survives SIGKILL at random moments: a worker process (store_worker)
// saves, deletes, merges or posts in a loop and is killed after a seeded
// random delay, fifty times per kind on one store. After every kill the store
// passes integrity_check and holds what the worker reported committed; a
// deleted record has its row or its tombstone, never neither.
// QUILLON_KILL_SEED repeats a run.

#include "SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace ombrel;

namespace {

struct Store
{
    QString integrity;
    QHash<QString, QString> state; // submission ID -> State
    QHash<QString, QString> data;  // submission ID -> Data
    QSet<QString> tombstones;
    qint64 version = 0;
};

Store look(const QString &folder)
{
    Store s;
    SqliteDatabase db(QDir(folder).filePath("qvl_data.db"));
    s.integrity = db.select("PRAGMA integrity_check").rows.value(0).value(0).toString();
    const auto tables = db.select("SELECT name FROM sqlite_master WHERE type = 'table'").rows;
    QSet<QString> names;
    for (const auto &r : tables)
        names << r.value(0).toString();
    if (names.contains("QVLFormSubmission")) {
        for (const auto &r : db.select("SELECT \"ID\", \"State\", \"Data\" FROM \"QVLFormSubmission\"").rows) {
            s.state.insert(r.value(0).toString(), r.value(1).toString());
            s.data.insert(r.value(0).toString(), r.value(2).toString());
        }
    }
    if (names.contains("Deleted")) {
        for (const auto &r : db.select("SELECT \"ID\" FROM \"Deleted\"").rows)
            s.tombstones << r.value(0).toString();
    }
    QFile prefs(QDir(folder).filePath("prefs.dat"));
    if (prefs.open(QIODevice::ReadOnly))
        s.version = QJsonDocument::fromJson(prefs.readAll()).object().value("Ombrel2CurrentDatabaseVersion").toString().toLongLong();
    return s;
}

// What the workers reported so far, and what it requires of the store.
struct Reported
{
    QHash<QString, QString> saved; // ID -> topic
    QSet<QString> stored;          // written, perhaps deleted since
    QHash<QString, bool> deleting; // ID -> a post went out since its deletion began
    QSet<QString> deleted;
    QSet<QString> mustBeSynced;
    qint64 merged = 0;

    void read(const QString &line)
    {
        const QString word = line.section(u' ', 0, 0);
        const QString id = line.section(u' ', 1, 1);
        if (word == "saved") {
            saved.insert(id, line.section(u' ', 2));
        } else if (word == "stored" || word == "created") {
            stored << id;
        } else if (word == "deleting") {
            deleting.insert(id, false);
        } else if (word == "deleted") {
            deleted << id;
        } else if (word == "merged") {
            merged = id.toLongLong();
        } else if (word == "posting") {
            for (auto it = deleting.begin(); it != deleting.end(); ++it)
                it.value() = true; // its tombstone may go out with it
        } else if (word == "posted") {
            mustBeSynced = stored;
            for (auto it = deleting.cbegin(); it != deleting.cend(); ++it)
                mustBeSynced.remove(it.key());
        }
    }

    // Empty when the store holds everything it must.
    QString check(const Store &s) const
    {
        if (s.integrity != "ok")
            return "integrity_check: " + s.integrity;
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (!s.data.value(it.key()).contains(it.value()))
                return "saved and lost: " + it.key();
        }
        for (const QString &id : stored) {
            if (s.state.contains(id)) {
                if (deleted.contains(id))
                    return "deleted and back: " + id;
                continue;
            }
            // Gone: only by a deletion, which leaves its tombstone until a post carries it.
            if (!deleting.contains(id))
                return "stored and lost: " + id;
            if (!s.tombstones.contains(id) && !deleting.value(id))
                return "deleted without a tombstone: " + id;
        }
        for (const QString &id : mustBeSynced) {
            if (s.state.value(id) != "SYNCED" && !deleting.contains(id)) // deleted since: seen above
                return "posted but " + s.state.value(id, "gone") + ": " + id;
        }
        if (s.version < merged)
            return QStringLiteral("version %1 below the merged %2").arg(s.version).arg(merged);
        for (qint64 v = 1; v <= s.version; ++v) {
            for (int k = 0; k < 10; ++k) {
                const QString id = QStringLiteral("m%1-%2").arg(v).arg(k);
                const bool row = s.state.contains(id);
                const bool tomb = s.tombstones.contains(id);
                if (v < s.version && (row || !tomb))
                    return "merged away but " + QString(row ? "still there: " : "no tombstone: ") + id;
                if (v == s.version && !row && !tomb)
                    return "merged and lost: " + id;
            }
        }
        return {};
    }
};

} // namespace

class TestKillSurvival : public QObject
{
    Q_OBJECT

private slots:
    void killedAtRandom_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"save", "delete", "merge", "post"})
            QTest::newRow(kind) << QString(kind);
    }
    void killedAtRandom()
    {
        QFETCH(QString, kind);
        const quint32 seed = qEnvironmentVariableIsSet("QUILLON_KILL_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("QUILLON_KILL_SEED"))
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const QString note = QStringLiteral("QUILLON_KILL_SEED=%1").arg(seed);
        QTemporaryDir dir;
        Reported reported;
        int working = 0;
        for (int kill = 0; kill < 50; ++kill) {
            QProcess worker;
            worker.start(QStringLiteral(QUILLON_STORE_WORKER), {kind, dir.path()});
            QVERIFY2(worker.waitForStarted(), qPrintable(note));
            QByteArray out;
            while (!out.contains("ready\n")) {
                QVERIFY2(worker.waitForReadyRead(10000), qPrintable(note + " " + worker.readAllStandardError()));
                out += worker.readAllStandardOutput();
            }
            QThread::msleep(random.bounded(200));
            worker.kill();
            QVERIFY2(worker.waitForFinished(5000), qPrintable(note));
            out += worker.readAllStandardOutput();
            const QList<QByteArray> lines = out.left(out.lastIndexOf('\n')).split('\n');
            working += lines.size() > 1;
            for (const QByteArray &line : lines.mid(lines.indexOf("ready") + 1))
                reported.read(QString::fromUtf8(line));
            const QString wrong = reported.check(look(dir.path()));
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("kill %1: %2 (%3)").arg(kill).arg(wrong, note)));
        }
        qInfo("%d of 50 kills after committed work (%s)", working, qPrintable(note));
        // A run whose kills all came before any committed work proves nothing.
        QVERIFY2(working > 0, qPrintable(note));
    }

    // Killed while clearing (log-out, another account, a new data model),
    // the store and the preferences still agree: records that are gone come
    // back with the next update, which asks for everything.
    void killedWhileClearing_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"clear-all-before", "clear-all-after", "clear-records-before", "clear-records-after"})
            QTest::newRow(kind) << QString(kind);
    }
    void killedWhileClearing()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QProcess worker;
        worker.start(QStringLiteral(QUILLON_STORE_WORKER), {kind, dir.path()});
        QVERIFY(worker.waitForFinished(20000));
        QCOMPARE(worker.exitStatus(), QProcess::CrashExit); // killed, not finished
        QVERIFY(worker.readAllStandardOutput().contains("merged 1\n"));
        const Store s = look(dir.path());
        QCOMPARE(s.integrity, QStringLiteral("ok"));
        if (s.state.isEmpty())
            QCOMPARE(s.version, 0);
        else
            QCOMPARE(s.state.size(), 10);
    }
};

QTEST_GUILESS_MAIN(TestKillSurvival)
#include "tst_killsurvival.moc"
