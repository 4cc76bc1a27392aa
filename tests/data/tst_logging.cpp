// The application's own log: hourly files, a day of them kept, the ZIP export,
// and the log manager in front of them. A fixed clock and a temporary folder
// stand in for the platform's.

#include "DesktopLogger.h"
#include "log_manager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using ombrel::DateTime;

// Exercises a logger that appends entries to files named by the hour, removes old ones and packs
// the rest into a ZIP, together with the log_manager functions that forward to it. Each test gets
// a new logger over its own temporary folder, and the logger's clock reads m_now, so a test moves
// time by assigning m_now before the next call. Results are read back from disk as raw bytes, and
// archives through the external unzip program. log_manager keeps one logger for the whole process,
// so it has to be cleared between tests.
Q_DECLARE_METATYPE(ombrel::DateTime)
Q_DECLARE_METATYPE(QList<ombrel::DateTime>)
Q_DECLARE_METATYPE(LogManagerLevel)
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// One fixed local day for most tests, so that expected names and stamps can be plain literals.
// Milliseconds and microseconds are separate parts: 123 and 456 together print as .123456.
DateTime march5(int hour, int minute, int second = 0, int ms = 0, int us = 0)
{
    return DateTime::local(2024, 3, 5, hour, minute, second, ms, us);
}

// A missing or unreadable file gives the same empty array as an empty file, so a comparison with
// expected text also fails when nothing was written.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Without a valid modified time the file keeps the real time of the write, which has nothing to do
// with m_now. Tests that depend on a file's age must therefore pass one.
bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QFile f(path);
    // Flushed first, or the write at close would set the time again.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        return false;
    // Set while the file is still open, because setFileTime() works only on an open file.
    return !modified.isValid() || f.setFileTime(modified, QFileDevice::FileModificationTime);
}

// QDir::Files leaves out subfolders and, without QDir::Hidden, dot files too, so a hidden stray
// has to be checked by its path.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Runs the real unzip; exit code 0 or the test fails.
QByteArray unzip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), args);
    // waitForFinished() is also false when the program could not be started. The exit code means
    // something only after a normal exit, hence the check of the status before it.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "unzip" << args << "failed:" << p.readAllStandardError();
        // A marker rather than an empty result, so that a failed run cannot pass for an empty
        // entry or archive.
        return QByteArray("unzip failed");
    }
    return p.readAllStandardOutput();
}

QStringList archiveEntries(const QString &archive)
{
    // -Z1 lists bare entry names, one to a line; SkipEmptyParts drops the empty piece after the
    // last line break.
    QStringList names = QString::fromUtf8(unzip({QStringLiteral("-Z1"), archive})).split(u'\n', Qt::SkipEmptyParts);
    // Sorted so that the comparison with a folder listing does not depend on the order in which
    // entries were packed.
    names.sort();
    return names;
}

// QCoro::waitFor never returns from a task that throws; this one catches.
QCoro::Task<QString> exportError(DesktopLogger &logger, std::function<void(const QString &)> onReady)
{
    try {
        co_await logger.exportLogs(std::move(onReady));
    } catch (const std::exception &e) {
        // The message becomes the task's ordinary result, so the caller's waitFor() ends. An empty
        // string means that the export went through.
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// The text of the time that init() puts in m_now. managerEntries_data() builds its expected
// entries from it, so the two must change together.
const QString stamp = QStringLiteral("2024-03-05 14:30:00.123");

} // namespace

// QtTest calls init() before and cleanup() after each data row, not just each function, so every
// row starts with a new folder and the clock back at 14:30.
class TestLogging : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Some tests also hand this pointer to log_manager, which then shares ownership; resetting it
    // here alone would not end the logger.
    std::shared_ptr<DesktopLogger> m_logger;
    // The clock lambda captures this and reads the member on each call, so an assignment takes
    // effect the next time the logger asks for the time.
    DateTime m_now;

    // Gives the path passed to the callback, or an empty string if the callback ran not at all or
    // more than once, so a doubled call fails the caller's comparison as well. Use exportError()
    // for an export that may throw.
    QString exportNow()
    {
        QStringList ready;
        QCoro::waitFor(m_logger->exportLogs([&](const QString &path) { ready << path; }));
        return ready.size() == 1 ? ready.first() : QString();
    }

private slots:
    // The clock and the base folder are in place before the logger's own init() runs. folders()
    // relies on both subfolders being there afterwards without any entry having been written.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_now = march5(14, 30, 0, 123);
        m_logger = std::make_shared<DesktopLogger>();
        m_logger->setClock([this] { return m_now; });
        m_logger->setBaseDirectory(m_dir->path());
        QCoro::waitFor(m_logger->init());
    }

    // The order matters: log_manager lets go first, then the test, and the folder goes last, so a
    // logger that still holds a file open is gone before its folder is removed.
    void cleanup()
    {
        log_manager::setLogger(nullptr);
        m_logger.reset();
        m_dir.reset();
    }

    void folders()
    {
        const QString base = m_dir->path();
        QCOMPARE(m_logger->logFolder(), base + QStringLiteral("/logs"));
        QCOMPARE(m_logger->outputFolder(), base + QStringLiteral("/output"));
        QVERIFY(QFileInfo(base + QStringLiteral("/logs")).isDir());
        QVERIFY(QFileInfo(base + QStringLiteral("/output")).isDir());
        // The archive's hour follows the same twelve-hour clock as the log names: 14:30 gives 02.
        QCOMPARE(m_logger->archivePath(), base + QStringLiteral("/output/qvl_logs_2024_03_05_02.zip"));
    }

    // The name carries a twelve-hour hour with no mark for morning or afternoon: 1 and 13 both
    // give 01, 0 and 12 both give 12, and 23 gives 11.
    void fileNameHour_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("name");
        QTest::newRow("early morning") << 1 << 10 << "qvl_log_2024_03_05_01.txt";
        QTest::newRow("afternoon shares it") << 13 << 10 << "qvl_log_2024_03_05_01.txt";
        QTest::newRow("noon") << 12 << 30 << "qvl_log_2024_03_05_12.txt";
        QTest::newRow("midnight") << 0 << 5 << "qvl_log_2024_03_05_12.txt";
        QTest::newRow("last hour") << 23 << 59 << "qvl_log_2024_03_05_11.txt";
    }

    // The clock moves after the logger has started, so currentLogFile() must work out the name at
    // each call and not keep the one from init().
    void fileNameHour()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, name);
        m_now = march5(hour, minute);
        QCOMPARE(m_logger->currentLogFile(), m_logger->logFolder() + u'/' + name);
    }

    void morningAndAfternoonShareOneFile()
    {
        m_now = march5(1, 10);
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("morning"), LogManagerLevel::INFO);
        // Twelve hours later the name is the same again, so the logger has to append here and must
        // not truncate the file.
        m_now = march5(13, 10);
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("afternoon"), LogManagerLevel::INFO);
        QCOMPARE(filesIn(m_logger->logFolder()), QStringList{"qvl_log_2024_03_05_01.txt"});
        // Entries follow each other with no line break or other separator; only the full stamp
        // tells the two halves of the day apart.
        QCOMPARE(readAll(m_logger->currentLogFile()),
                 QByteArray("2024-03-05 01:10:00.000-{QVL}-morning-{LogManagerLevel.INFO}"
                            "2024-03-05 13:10:00.000-{QVL}-afternoon-{LogManagerLevel.INFO}"));
    }

    // The fraction has three digits, or six when the microseconds are not zero: 123 ms gives .123,
    // 123 ms with 456 us gives .123456, 7 us alone gives .000007, and a whole second gives .000.
    // An absent and an empty message both leave nothing between the two hyphens.
    void entryText_data()
    {
        QTest::addColumn<DateTime>("now");
        QTest::addColumn<LogManagerLevel>("level");
        // A flag of its own, because the QString column cannot tell a missing message from an
        // empty one.
        QTest::addColumn<bool>("hasMessage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("entry");
        QTest::newRow("info") << march5(14, 30, 0, 123) << LogManagerLevel::INFO << true << "Form saved"
                              << "2024-03-05 14:30:00.123-{QVL}-Form saved-{LogManagerLevel.INFO}";
        QTest::newRow("warning, whole second") << march5(9, 5, 7) << LogManagerLevel::WARNING << true << "Offline"
                                               << "2024-03-05 09:05:07.000-{QVL}-Offline-{LogManagerLevel.WARNING}";
        // The text is spelled as UTF-8 bytes, so the row does not depend on the encoding in which
        // the compiler reads the source.
        QTest::newRow("error, not ASCII") << march5(23, 59, 59, 999) << LogManagerLevel::ERROR << true
                                          << QString::fromUtf8("Caf\xc3\xa9 \xe2\x80\x93 \xe6\x97\xa5")
                                          << QString::fromUtf8("2024-03-05 23:59:59.999-{QVL}-Caf\xc3\xa9 \xe2\x80\x93 "
                                                               "\xe6\x97\xa5-{LogManagerLevel.ERROR}");
        QTest::newRow("absent message") << march5(14, 30, 0, 123) << LogManagerLevel::INFO << false << QString()
                                        << "2024-03-05 14:30:00.123-{QVL}--{LogManagerLevel.INFO}";
        QTest::newRow("empty message") << march5(14, 30, 0, 123) << LogManagerLevel::INFO << true << QString()
                                       << "2024-03-05 14:30:00.123-{QVL}--{LogManagerLevel.INFO}";
        QTest::newRow("microseconds") << march5(14, 30, 0, 123, 456) << LogManagerLevel::INFO << true << "m"
                                      << "2024-03-05 14:30:00.123456-{QVL}-m-{LogManagerLevel.INFO}";
        QTest::newRow("microseconds only") << march5(14, 30, 0, 0, 7) << LogManagerLevel::INFO << true << "m"
                                           << "2024-03-05 14:30:00.000007-{QVL}-m-{LogManagerLevel.INFO}";
    }

    void entryText()
    {
        QFETCH(DateTime, now);
        QFETCH(LogManagerLevel, level);
        QFETCH(bool, hasMessage);
        QFETCH(QString, message);
        QFETCH(QString, entry);
        m_now = now;
        m_logger->log(QStringLiteral("QVL"), hasMessage ? std::optional(message) : std::nullopt, level);
        // Compares the whole file, which also shows that one call writes one entry with nothing
        // before or after it.
        QCOMPARE(readAll(m_logger->currentLogFile()), entry.toUtf8());
    }

    // The system clock gives UTC; each entry and file name still shows the
    // local time of its own instant, on both sides of an offset change.
    void utcClockWritesLocalTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QList<DateTime>>("instants");
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<QStringList>("files");
        // At 01:00 UTC the offset goes from one hour to two. The instants are less than a second
        // apart, yet local time jumps from 01:59:59.500 to 03:00:00.250123, and hour 02 gets no
        // file.
        QTest::newRow("clocks go forward") << QByteArray("Europe/Berlin")
            << QList<DateTime>{DateTime::utc(2024, 3, 31, 0, 59, 59, 500), DateTime::utc(2024, 3, 31, 1, 0, 0, 250, 123)}
            << QStringList{"2024-03-31 01:59:59.500", "2024-03-31 03:00:00.250123"}
            << QStringList{"qvl_log_2024_03_31_01.txt", "qvl_log_2024_03_31_03.txt"};
        // At 14:00 UTC the offset drops from thirteen hours to twelve, so a minute later the local
        // time reads 02:00:30 after 02:59:30. Both entries share one file, in the order of writing
        // and not of their stamps.
        QTest::newRow("clocks go back") << QByteArray("Pacific/Auckland")
            << QList<DateTime>{DateTime::utc(2024, 4, 6, 13, 59, 30), DateTime::utc(2024, 4, 6, 14, 0, 30)}
            << QStringList{"2024-04-07 02:59:30.000", "2024-04-07 02:00:30.000"}
            << QStringList{"qvl_log_2024_04_07_02.txt", "qvl_log_2024_04_07_02.txt"};
        // With an offset of 5:30, 09:00 UTC is 14:30. The first two entries fall in the same
        // second and must still show their own fractions, .123 and .999001.
        QTest::newRow("half-hour offset, one second twice") << QByteArray("Asia/Kolkata")
            << QList<DateTime>{DateTime::utc(2024, 3, 5, 9, 0, 0, 123), DateTime::utc(2024, 3, 5, 9, 0, 0, 999, 1),
                               DateTime::utc(2024, 3, 5, 9, 0, 59)}
            << QStringList{"2024-03-05 14:30:00.123", "2024-03-05 14:30:00.999001", "2024-03-05 14:30:59.000"}
            << QStringList{"qvl_log_2024_03_05_02.txt", "qvl_log_2024_03_05_02.txt", "qvl_log_2024_03_05_02.txt"};
    }

    void utcClockWritesLocalTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QList<DateTime>, instants);
        QFETCH(QStringList, stamps);
        QFETCH(QStringList, files);
        const QByteArray oldZone = qgetenv("TZ");
        // Kept apart from the value because an unset TZ and an empty one mean different things for
        // local time, and the restore must bring back the right one.
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        // Set up before the first check: a failing QCOMPARE returns from the function at once, and
        // a leftover zone would shift the local times of later tests.
        const auto restore = qScopeGuard([&] { hadZone ? qputenv("TZ", oldZone) : qunsetenv("TZ"); });
        // A QMap keeps its keys sorted, so they can be compared directly with the folder listing,
        // which is sorted by name.
        QMap<QString, QByteArray> expected;
        for (qsizetype i = 0; i < instants.size(); ++i) {
            m_now = instants[i];
            m_logger->log(QStringLiteral("QVL"), QStringLiteral("e%1").arg(i), LogManagerLevel::INFO);
            // Appends, since several instants may belong to one file: the first zone ends with two
            // keys, the other two with one each.
            expected[files[i]] += QStringLiteral("%1-{QVL}-e%2-{LogManagerLevel.INFO}").arg(stamps[i]).arg(i).toUtf8();
        }
        const QDir logs(m_logger->logFolder());
        QCOMPARE(filesIn(logs.path()), QStringList(expected.keys()));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(readAll(logs.filePath(it.key())), it.value());
    }

    void managerEntries_data()
    {
        QTest::addColumn<std::function<void()>>("calls");
        QTest::addColumn<QStringList>("entries");
        // The calls below pass no tag; log_manager itself has to supply QVL.
        const auto entry = [](const QString &text, const QString &level) {
            return stamp + QStringLiteral("-{QVL}-") + text + QStringLiteral("-{LogManagerLevel.") + level + u'}';
        };
        // The calls are only stored here. QtTest runs the data function before init(), when there
        // is no logger for them yet.
        QTest::newRow("info then warning")
            << std::function<void()>([] {
                   log_manager::logInfo(QStringLiteral("first"));
                   log_manager::logWarning(QStringLiteral("second"));
               })
            << QStringList{entry("first", "INFO"), entry("second", "WARNING")};
        // A trace becomes a second entry with its own stamp and the level ERROR, its line breaks
        // kept. Without a trace there is no second entry, not even an empty one.
        QTest::newRow("error with trace")
            << std::function<void()>([] {
                   log_manager::logError(QStringLiteral("boom"), QStringLiteral("#0 main()\n#1 run()"));
               })
            << QStringList{entry("boom", "ERROR"), entry("#0 main()\n#1 run()", "ERROR")};
        QTest::newRow("error without trace")
            << std::function<void()>([] { log_manager::logError(QStringLiteral("boom")); })
            << QStringList{entry("boom", "ERROR")};
    }

    void managerEntries()
    {
        QFETCH(std::function<void()>, calls);
        QFETCH(QStringList, entries);
        log_manager::setLogger(m_logger);
        calls();
        QCOMPARE(QString::fromUtf8(readAll(m_logger->currentLogFile())), entries.join(QString()));
    }

    // Goes through log_manager's states in order: with no logger its calls do nothing, and after
    // initLogging() it writes through a logger of its own that uses the platform's clock and
    // folder.
    void nothingBeforeInitLogging()
    {
        const QByteArray savedState = qgetenv("XDG_STATE_HOME");
        const auto restore = qScopeGuard([&] {
            // qgetenv() gives a null array for an unset variable and an empty but not null one for
            // an empty value, so either state can be put back.
            if (savedState.isNull())
                qunsetenv("XDG_STATE_HOME");
            else
                qputenv("XDG_STATE_HOME", savedState);
        });
        QTemporaryDir stateHome;
        QVERIFY(stateHome.isValid());
        // Sends the platform's default location to a temporary folder, so that initLogging() below
        // does not write among the user's own logs.
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome.path()));

        log_manager::setLogger(nullptr);
        log_manager::logInfo(QStringLiteral("too early"));
        log_manager::logError(QStringLiteral("too early"), QStringLiteral("trace"));
        bool called = false;
        // Without a logger the export must still complete, or waitFor() would hang; it just never
        // calls back.
        QCoro::waitFor(log_manager::exportLogs([&](const QString &) { called = true; }));
        QVERIFY(!called);
        // Hidden entries count too, so not even an empty folder or a dot file may have been made
        // before initLogging().
        QVERIFY(QDir(stateHome.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

        QCoro::waitFor(log_manager::initLogging());
        QVERIFY(log_manager::logger());
        log_manager::logInfo(QStringLiteral("started"));
        const QString logs = stateHome.path() + QStringLiteral("/quillon/logs");
        const QStringList files = filesIn(logs);
        QCOMPARE(files.size(), 1);
        // The real clock is at work here, so only the pattern can be checked: the hour runs from
        // 01 to 12, never 00 or 13.
        QVERIFY2(QRegularExpression(QStringLiteral("^qvl_log_\\d{4}_\\d\\d_\\d\\d_(0[1-9]|1[0-2])\\.txt$"))
                     .match(files.first())
                     .hasMatch(),
                 qPrintable(files.first()));
        const QString text = QString::fromUtf8(readAll(logs + u'/' + files.first()));
        // The second group of three digits is optional because the microseconds are left out when
        // they happen to be zero.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?"
                                                   "-\\{QVL\\}-started-\\{LogManagerLevel\\.INFO\\}$"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }

    void cleaning_data()
    {
        QTest::addColumn<qint64>("ageMinutes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("23 hours") << qint64(23 * 60) << true;
        // Age counts in whole hours and more than 24 is too old: 24 h 59 min counts as 24 and
        // stays, 25 h goes.
        QTest::newRow("24 whole hours and a bit") << qint64(24 * 60 + 59) << true;
        QTest::newRow("25 hours") << qint64(25 * 60) << false;
        QTest::newRow("a week") << qint64(7 * 24 * 60) << false;
        // A negative age puts the file's time an hour ahead of the logger's clock; such a file
        // must not be taken for an old one.
        QTest::newRow("in the future") << qint64(-60) << true;
    }

    void cleaning()
    {
        QFETCH(qint64, ageMinutes);
        QFETCH(bool, kept);
        // Counted back from m_now and not from the real time, because the logger judges age by the
        // clock it was given.
        const QDateTime modified = m_now.toQDateTime().addSecs(-ageMinutes * 60);
        const QDir logs(m_logger->logFolder());
        const QString old = logs.filePath(QStringLiteral("qvl_log_2024_03_04_09.txt"));
        // Cleaning goes by age and not by name: this hidden file without the log prefix shares the
        // fate of the old log.
        const QString stray = logs.filePath(QStringLiteral(".not-a-log"));
        QVERIFY(writeFile(old, "old", modified));
        QVERIFY(writeFile(stray, "x", modified));
        QVERIFY(logs.mkpath(QStringLiteral("nested")));
        const QString nested = logs.filePath(QStringLiteral("nested/qvl_log_2024_02_01_01.txt"));
        // Thirty days old and still kept in every row, since cleaning does not go down into
        // subfolders.
        QVERIFY(writeFile(nested, "nested", m_now.toQDateTime().addDays(-30)));

        // This entry has to set off the cleaning, as the files above were written after init().
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("next"), LogManagerLevel::INFO);

        QCOMPARE(QFileInfo::exists(old), kept);
        QCOMPARE(QFileInfo::exists(stray), kept);
        QVERIFY(QFileInfo::exists(nested));
        QVERIFY(QFileInfo::exists(m_logger->currentLogFile()));
    }

    // The file stays open between entries: a later hour still cleans the folder.
    void aRunningLoggerCleansWhenTheHourChanges()
    {
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("first"), LogManagerLevel::INFO);
        const QDir logs(m_logger->logFolder());
        const QString old = logs.filePath(QStringLiteral("qvl_log_2024_03_04_09.txt"));
        // Put there after the first entry, so that entry's cleaning cannot have taken it. Only a
        // second cleaning can.
        QVERIFY(writeFile(old, "old", m_now.toQDateTime().addSecs(-25 * 3600)));

        m_now = march5(15, 5);
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("next hour"), LogManagerLevel::INFO);
        QVERIFY(!QFileInfo::exists(old));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(filesIn(logs.path()), (QStringList{"qvl_log_2024_03_05_02.txt", "qvl_log_2024_03_05_03.txt"}));
    }

    // Someone clears the log folder while the application runs: entries from a second later are not lost.
    void entriesSurviveTheFolderBeingCleared()
    {
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("one"), LogManagerLevel::INFO);
        const QString file = m_logger->currentLogFile();
        // On Unix a removed file can still be written through an open handle, so a logger that did
        // not look at the path again would lose the next entry unnoticed.
        QVERIFY(QFile::remove(file));
        // From 14:30:00.123 to 14:30:01.200, just over a second, the shortest gap for which the
        // test expects the loss to be noticed.
        m_now = march5(14, 30, 1, 200);
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("two"), LogManagerLevel::INFO);
        QCOMPARE(readAll(file), QByteArray("2024-03-05 14:30:01.200-{QVL}-two-{LogManagerLevel.INFO}"));

        // A harder case than before: now the folder itself has to be made again before the file
        // can be.
        QVERIFY(QDir(m_logger->logFolder()).removeRecursively());
        m_now = march5(14, 31, 0, 0);
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("three"), LogManagerLevel::INFO);
        QCOMPARE(readAll(file), QByteArray("2024-03-05 14:31:00.000-{QVL}-three-{LogManagerLevel.INFO}"));
        // The new file is for its owner alone. Qt reports the User bits as well as the Owner bits
        // when the current user owns the file, hence four flags for read and write.
        QCOMPARE(QFileInfo(file).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    void exportHoldsEveryLogFile()
    {
        m_now = march5(1, 10);
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("one"), LogManagerLevel::INFO);
        const QDir logs(m_logger->logFolder());
        QVERIFY(writeFile(logs.filePath(QStringLiteral("qvl_log_2024_03_05_12.txt")),
                          QByteArray("earlier \xc3\xa9ntry"), m_now.toQDateTime().addSecs(-3600)));
        // A subfolder inside the log folder; the export must pass over it and its file.
        QVERIFY(logs.mkpath(QStringLiteral("nested")));
        QVERIFY(writeFile(logs.filePath(QStringLiteral("nested/inner.txt")), "inner"));

        const QString archive = exportNow();
        QCOMPARE(archive, m_logger->outputFolder() + QStringLiteral("/qvl_logs_2024_03_05_01.zip"));
        const QStringList expected = filesIn(logs.path());
        // Fixes the count first, so that two short or empty lists cannot agree by accident.
        QCOMPARE(expected.size(), 2);
        QCOMPARE(archiveEntries(archive), expected);
        for (const QString &name : expected)
            QCOMPARE(unzip({QStringLiteral("-p"), archive, name}), readAll(logs.filePath(name)));
    }

    void exportTwiceInOneHourReplaces()
    {
        m_now = march5(1, 10);
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("one"), LogManagerLevel::INFO);
        const QDir logs(m_logger->logFolder());
        const QString gone = logs.filePath(QStringLiteral("qvl_log_2024_03_05_12.txt"));
        QVERIFY(writeFile(gone, "soon gone"));
        const QString first = exportNow();
        QCOMPARE(archiveEntries(first).size(), 2);

        QVERIFY(QFile::remove(gone));
        // 13:40 gives the hour 01 just as 01:10 did, so this export lands on the name of the
        // first.
        m_now = march5(13, 40);
        m_logger->log(QStringLiteral("QVL"), QStringLiteral("two"), LogManagerLevel::WARNING);
        const QString second = exportNow();

        QCOMPARE(second, first);
        // The log removed in between must be gone from the archive too: the export builds it anew
        // and does not add to the old one.
        QCOMPARE(archiveEntries(second), QStringList{"qvl_log_2024_03_05_01.txt"});
        QCOMPARE(unzip({QStringLiteral("-p"), second, QStringLiteral("qvl_log_2024_03_05_01.txt")}),
                 readAll(m_logger->currentLogFile()));
        // Also shows that no temporary or second file stays behind in the output folder.
        QCOMPARE(filesIn(m_logger->outputFolder()), QStringList{"qvl_logs_2024_03_05_01.zip"});
    }

    // A blocked folder: a plain file sits where the folder should be.
    void blockedFolders()
    {
        const QString base = m_dir->path();
        QVERIFY(QDir().mkpath(base));
        QVERIFY(writeFile(base + QStringLiteral("/logs"), "not a folder"));
        QVERIFY(writeFile(base + QStringLiteral("/output"), "not a folder"));

        log_manager::setLogger(m_logger);
        log_manager::logError(QStringLiteral("lost"), QStringLiteral("trace"));
        QCOMPARE(readAll(base + QStringLiteral("/logs")), QByteArray("not a folder"));

        bool called = false;
        // This export is expected to throw, so it goes through exportError(), which turns the
        // message into a result.
        const QString error = QCoro::waitFor(exportError(*m_logger, [&](const QString &) { called = true; }));
        QVERIFY(!called);
        QVERIFY2(error.contains(QStringLiteral("qvl_logs_2024_03_05_02.zip")), qPrintable(error));
    }
};

// No display is needed, only the application object and event loop that waitFor() depends on.
QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
