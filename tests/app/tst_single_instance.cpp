// The application started twice by one user, as processes: the second start
// brings the running window forward and ends, also after the first instance
// crashed and left its lock and socket behind; the command-line uses never
// ask the running instance.

#include <QtTest>

#include <memory>

namespace {

// Runs the real executable as child processes inside a throwaway home and judges it from outside,
// by exit code, output, log text and the files in its runtime folder. A test starts a long-lived
// instance with startFirst, waits until the ready line is in the log, and only then starts a
// short-lived one with run. All processes of one test share the home and so the log, which means
// that counts of log lines add up across instances. init makes a new home for every test and data
// row, and cleanup ends the processes before it removes the home.
struct Result
{
    // Stays -1 when the process did not start, ran out of time or crashed. The tests expect 0 or
    // 1, so such a run can never pass for a real exit.
    int code = -1;
    QString out;
    QString err;
};

// The tests count this line as well as look for it: one means that a single request reached the
// running instance, none that it was left alone.
const QString raisedLine = QStringLiteral("A second start asked for the window");
const QString readyLine = QStringLiteral("Ombrel Setup");

} // namespace

class TestSingleInstanceApp : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Owns the long-lived processes. The raw pointers from startFirst stay valid while the vector
    // grows, since only the smart pointers move, and end with the clear in cleanup.
    std::vector<std::unique_ptr<QProcess>> m_running;

    QString path(const QString &relative) const { return m_home->filePath(relative); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display named and the offscreen platform chosen, the windows need no display
        // server and never show on a developer's desktop.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", m_home->path());
        // DATA becomes XDG_DATA_HOME=<home>/data, and so on. The lower-case names must match the
        // folders that init makes.
        for (const char *name : {"DATA", "CONFIG", "STATE", "CACHE"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(name)), path(QString::fromLatin1(name).toLower()));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        env.insert("TMPDIR", path("tmp"));
        env.insert("QUILLON_CONFIG", path("quillon.ini"));
        return env;
    }

    // Returns without waiting for the application, so the caller has to poll the log for the ready
    // line. It can be called again in one test, as the crash test does for the successor.
    QProcess *startFirst()
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QStringLiteral(QUILLON_EXECUTABLE), QStringList());
        m_running.push_back(std::move(p));
        return m_running.back().get();
    }

    Result run(const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(QUILLON_EXECUTABLE), args);
        // A false return covers a failed start as well as the timeout. A process still running
        // then is killed when p is destroyed.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // The application's log, every file of it.
    QString log() const
    {
        QString text;
        const QDir logs(path("state/quillon/logs"));
        // Read afresh on every call, so it can be polled. While the folder does not exist yet the
        // list is empty and so is the text.
        for (const QString &name : logs.entryList(QDir::Files, QDir::Name)) {
            QFile f(logs.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        for (const char *folder : {"data", "config", "state", "cache", "runtime", "tmp"})
            QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
        // A runtime folder has to be reachable by its owner only, while mkpath leaves the mode to
        // the umask.
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Well-formed settings for a server that is not there: nothing here needs it.
        QFile ini(path("quillon.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[sync]\nbase_url=http://127.0.0.1:9/\napp_key=0123456789abcdef012345\n"
                  "hmac_key=0123456789abcdef0123456789abcdef0123456789ab\n"
                  "[ids]\nid_salt=salt-of-21-characters\ndevice_salt=device-salt-20-chars\n");
    }

    void cleanup()
    {
        // Every process has to be gone before the home is deleted, or it could still write there.
        // For one that has already ended both calls do nothing.
        for (const auto &p : m_running) {
            p->kill();
            p->waitForFinished(10000);
        }
        m_running.clear();
        m_home.reset();
    }

    void secondStartRaisesTheFirst()
    {
        QProcess *first = startFirst();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(readyLine), 60000);

        const Result second = run({});
        QCOMPARE(second.code, 0);
        QVERIFY2(second.out.contains("already running"), qPrintable(second.out + second.err));
        // Polled, because the second process can end before the first has written its line.
        QTRY_COMPARE_WITH_TIMEOUT(log().count(raisedLine), 1, 30000);
        QCOMPARE(first->state(), QProcess::Running);
        // Both files are the user's, in the session's runtime folder; none in the shared one.
        QVERIFY(QFileInfo(path("runtime/quillon.lock")).isFile());
        QVERIFY(QFileInfo::exists(path("runtime/quillon.socket")));
        // TMPDIR points here, so a file put in the shared temporary folder would show up, hidden
        // ones included.
        QCOMPARE(QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void crashedFirstLeavesNoBlock()
    {
        QProcess *crashed = startFirst();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(readyLine), 60000);
        crashed->kill(); // SIGKILL: no clean-up of lock or socket
        QVERIFY(crashed->waitForFinished(10000));
        // Proves that the leftovers are there. Without them the rest would pass without testing a
        // recovery.
        QVERIFY(QFileInfo(path("runtime/quillon.lock")).isFile());
        QVERIFY(QFileInfo::exists(path("runtime/quillon.socket")));

        QProcess *next = startFirst();
        // The crashed instance's ready line is still in the log, so the successor's is the second.
        // Waiting for just one would succeed at once.
        QTRY_COMPARE_WITH_TIMEOUT(log().count(readyLine), 2, 60000);
        QCOMPARE(next->state(), QProcess::Running);
        // A further start has to find the successor, which shows that it took over the lock and
        // socket and now answers requests.
        const Result third = run({});
        QCOMPARE(third.code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(log().count(raisedLine), 1, 30000);
        QCOMPARE(next->state(), QProcess::Running);
    }

    // With an instance running, these do their own work and leave it alone.
    void commandsLeaveTheInstanceAlone_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("version") << QStringList{"--version"} << 0 << QUILLON_VERSION;
        QTest::newRow("help") << QStringList{"--help"} << 0 << "quillon export --form NAME --out FILE.pdf";
        QTest::newRow("export") << QStringList{"export", "--form", "TrainingPlanRecord", "--out", "x.pdf"} << 1
                                << "holds no";
    }

    void commandsLeaveTheInstanceAlone()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, said);
        startFirst();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(readyLine), 60000);
        // QtTest calls the data function before init, when there is no home yet, so the full path
        // is built here. The file name has to be the last argument.
        if (args.contains("--out"))
            args.last() = path(args.last());

        const Result r = run(args);
        QCOMPARE(r.code, code);
        QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
        QVERIFY(!r.out.contains("already running"));
        QCOMPARE(log().count(raisedLine), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceApp)
#include "tst_single_instance.moc"
