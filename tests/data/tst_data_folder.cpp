// The store and the preference file come up from <data home>/quillon/quillon
// to <data home>/quillon: moved whole, never lost, and left where they are
// (and still used) when they cannot move.

#include "DesktopLogger.h"
#include "app_paths.h"
#include "data_folder.h"
#include "log_manager.h"

#include <QtTest>

namespace {

// Each file holds the name of the folder it was made in, so that the test
// can tell a moved file from one that was there.
void make(const QString &folder, const QStringList &names, const QString &origin)
{
    QDir().mkpath(folder);
    for (const QString &name : names) {
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write((origin + u':' + name).toUtf8());
    }
}

// "name=origin" for every file of the folder.
QStringList contents(const QString &folder)
{
    QStringList found;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile f(dir.filePath(name));
        const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("?:");
        found << name + u'=' + text.section(u':', 0, 0);
    }
    found.sort();
    return found;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDataFolder : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::shared_ptr<DesktopLogger> m_logger;

    QString oldFolder() const { return m_home->filePath("data/quillon/quillon"); }
    QString newFolder() const { return m_home->filePath("data/quillon"); }
    QString logged() const { return QString::fromUtf8(readAll(m_logger->currentLogFile())); }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_logger = std::make_shared<DesktopLogger>();
        m_logger->setBaseDirectory(m_home->filePath("log"));
        QCoro::waitFor(m_logger->init());
        log_manager::setLogger(m_logger);
    }

    void cleanup()
    {
        log_manager::setLogger(nullptr);
        m_logger.reset();
        m_home.reset();
    }

    void settles_data()
    {
        QTest::addColumn<QStringList>("inOld");
        QTest::addColumn<QStringList>("inNew");
        QTest::addColumn<bool>("usesNew");
        QTest::addColumn<QStringList>("newAfter");
        QTest::addColumn<QStringList>("oldAfter");
        QTest::addColumn<QString>("logLine");

        const QStringList all{"prefs.dat", "qvl_data.db", "qvl_data.db-journal", "qvl_data.db-shm", "qvl_data.db-wal"};
        QTest::newRow("nothing to move") << QStringList() << QStringList() << true << QStringList() << QStringList()
                                         << QString();
        QTest::newRow("store and preferences")
            << QStringList{"prefs.dat", "qvl_data.db"} << QStringList() << true
            << QStringList{"prefs.dat=old", "qvl_data.db=old"} << QStringList() << "Moved prefs.dat, qvl_data.db";
        QTest::newRow("with every companion of the store")
            << all << QStringList() << true
            << QStringList{"prefs.dat=old", "qvl_data.db-journal=old", "qvl_data.db-shm=old", "qvl_data.db-wal=old",
                           "qvl_data.db=old"}
            << QStringList() << "Moved";
        QTest::newRow("the new folder already has a store")
            << QStringList{"prefs.dat", "qvl_data.db"} << QStringList{"prefs.dat", "qvl_data.db"} << true
            << QStringList{"prefs.dat=new", "qvl_data.db=new"} << QStringList{"prefs.dat=old", "qvl_data.db=old"}
            << "already holds a store";
        // The preference file went before a crash; the store follows now.
        QTest::newRow("a move cut short goes on")
            << QStringList{"qvl_data.db", "qvl_data.db-wal"} << QStringList{"prefs.dat"} << true
            << QStringList{"prefs.dat=new", "qvl_data.db-wal=old", "qvl_data.db=old"} << QStringList() << "Moved";
        // A rename that fails half-way: what moved goes back, the old folder stays in use.
        QTest::newRow("a failed rename is undone")
            << QStringList{"prefs.dat", "qvl_data.db", "qvl_data.db-wal"} << QStringList{"qvl_data.db-wal"} << false
            << QStringList{"qvl_data.db-wal=new"} << QStringList{"prefs.dat=old", "qvl_data.db-wal=old", "qvl_data.db=old"}
            << "Cannot move qvl_data.db-wal";
    }

    void settles()
    {
        QFETCH(QStringList, inOld);
        QFETCH(QStringList, inNew);
        QFETCH(bool, usesNew);
        QFETCH(QStringList, newAfter);
        QFETCH(QStringList, oldAfter);
        QFETCH(QString, logLine);
        make(newFolder(), inNew, "new");
        make(oldFolder(), inOld, "old");
        newAfter.sort();
        oldAfter.sort();

        QCOMPARE(data_folder::settle(oldFolder(), newFolder()), usesNew ? newFolder() : oldFolder());
        QCOMPARE(contents(newFolder()), newAfter);
        QCOMPARE(contents(oldFolder()), oldAfter);
        // An emptied old folder goes; one that still holds files stays.
        QCOMPARE(QFileInfo::exists(oldFolder()), !oldAfter.isEmpty());
        if (logLine.isEmpty())
            QCOMPARE(logged(), QString());
        else
            QVERIFY2(logged().contains(logLine), qPrintable(logged()));
    }

    // What stops a move, made so for root as well, which passes every permission.
    void blockedMove_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("logLine");
        // A plain file where the old folder should be cannot be searched, not
        // even by root: nothing is seen, so nothing is moved.
        QTest::newRow("old folder cannot be looked into") << "old" << "Cannot look into";
        // The new folder's parent is a file, so nothing can go in (ENOTDIR for
        // root too): the files wait in the old folder, which stays in use.
        QTest::newRow("new folder cannot be made") << "new" << "Cannot move prefs.dat";
    }

    void blockedMove()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, logLine);
        const QString from = m_home->filePath("old");
        QString to = m_home->filePath("new");
        if (blocked == "old") {
            make(m_home->path(), {"old"}, "file");
        } else {
            make(from, {"prefs.dat", "qvl_data.db"}, "old");
            make(m_home->path(), {"file"}, "file");
            to = m_home->filePath("file/new");
        }
        QCOMPARE(data_folder::settle(from, to), blocked == "old" ? to : from);
        if (blocked == "old")
            QCOMPARE(readAll(from), QByteArray("file:old"));
        else
            QCOMPARE(contents(from), (QStringList{"prefs.dat=old", "qvl_data.db=old"}));
        QCOMPARE(contents(to), QStringList());
        QVERIFY2(logged().contains(logLine), qPrintable(logged()));
    }

    // The folders as the application finds them, and a reader that takes no lock.
    void folders()
    {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", saved); });
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath("data")));
        QCOMPARE(app_paths::dataFolder(), newFolder());
        QCOMPARE(app_paths::legacyDataFolder(), oldFolder());

        QCOMPARE(data_folder::path(), newFolder());
        make(oldFolder(), {"qvl_data.db"}, "old");
        QCOMPARE(data_folder::path(), oldFolder()); // not moved yet: read where it is
        QCOMPARE(data_folder::settle(), newFolder());
        QCOMPARE(data_folder::path(), newFolder());
        QCOMPARE(contents(newFolder()), QStringList{"qvl_data.db=old"});
    }
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_data_folder.moc"
