// Where the application writes: the log, its archive and a register PDF land
// in the user's own XDG folders, owner-only, and never in the temporary
// folder; a folder that is a link or someone else's is not written through.

#include "DataTestSupport.h"
#include "PdfError.h"
#include "RegisterTablePDF.h"
#include "app_paths.h"
#include "log_manager.h"

#include <QDirIterator>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ombrel;

namespace {

// HOME, every XDG folder and TMPDIR pointed into one fresh folder for the
// life of the object.
class Sandbox
{
public:
    // The old values are read before the first set() call, or the destructor would put back the
    // sandbox's own.
    Sandbox()
    {
        // qgetenv gives a null array for a variable that is not set and an empty one for a
        // variable set to nothing; the destructor tells the two apart by isNull().
        for (const char *name : {"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                 "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            m_saved.emplace_back(name, qgetenv(name));
        // No variable points to elsewhere: it is the target of the links in foreignFolders and has
        // to stay empty there.
        for (const char *folder : {"home", "tmp", "data", "config", "state", "cache", "runtime", "elsewhere"})
            QDir().mkpath(path(QString::fromLatin1(folder)));
        // A runtime folder has to be open to its owner alone; the runtimeFolder test expects the
        // mode 0700 back.
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        set("HOME", "home");
        set("TMPDIR", "tmp");
        set("XDG_DATA_HOME", "data");
        set("XDG_CONFIG_HOME", "config");
        set("XDG_STATE_HOME", "state");
        set("XDG_CACHE_HOME", "cache");
        set("XDG_RUNTIME_DIR", "runtime");
    }

    // The members are destroyed after this body, so the environment no longer points into the
    // folder when m_dir deletes it.
    ~Sandbox()
    {
        for (const auto &[name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Folders and hidden entries are listed as well as files, relative to the sandbox. Links
    // appear as entries but are not entered, as the iterator is not told to follow them.
    QStringList files() const
    {
        QStringList all;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << QDir(m_dir.path()).relativeFilePath(it.next());
        all.sort();
        return all;
    }

private:
    void set(const char *name, const char *folder) { qputenv(name, QFile::encodeName(path(QString::fromLatin1(folder)))); }

    QTemporaryDir m_dir;
    std::vector<std::pair<const char *, QByteArray>> m_saved;
};

// lstat looks at a link itself and not at its target. The mask drops the file type and keeps the
// permission, set-ID and sticky bits, and the -1 for a path that cannot be read equals no mode.
int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Builds a register of one hazard. A PdfError becomes an empty path with its message in *error; on
// success *error is left alone. Other exceptions are not caught here. The string behind error must
// outlive the task, which holds for callers that wait for it at once.
QCoro::Task<QString> registerPdf(QString *error)
{
    RegisterTablePDF builder(QStringLiteral("HAZARD REGISTER"), {{QStringLiteral("Hazard"), [](const ValueMap &data) {
                                                                    return data.value(QStringLiteral("Hazard"));
                                                                }}});
    auto definition = std::make_shared<const FormDefinition>(
        QStringLiteral("Hazard Register"), QStringLiteral("Hazard"), FieldList{}, nullptr,
        [] { return SubmissionList(); }, [](SubmissionPtr) { return QString(); }, false, FormOptions{});
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Hazard"));
    s->setData({{QStringLiteral("Hazard"), Value(QStringLiteral("Oil on the ramp"))}});
    const SubmissionList submissions{s};
    try {
        co_return co_await builder.getPDF(submissions, definition);
    } catch (const PdfError &e) {
        *error = e.message();
        co_return QString();
    }
}

// QCoro::waitFor never returns from a task that throws; this one catches.
QCoro::Task<QString> exportAttempt()
{
    QString archive;
    try {
        co_await log_manager::exportLogs([&](const QString &path) { archive = path; });
    } catch (const std::exception &) {
        co_return QString();
    }
    co_return archive;
}

QString exportLogs()
{
    return QCoro::waitFor(exportAttempt());
}

} // namespace

class TestPrivatePaths : public QObject
{
    Q_OBJECT

private slots:
    // Runs when the test's Sandbox is already gone, so a logger set up inside it is not carried
    // into the next test.
    void cleanup() { log_manager::setLogger(nullptr); }

    void everyFileIsPrivate()
    {
        Sandbox sandbox;
        // Taken before the first write, so that the sandbox's own folders do not count as written.
        const QStringList before = sandbox.files();

        QCoro::waitFor(log_manager::initLogging());
        log_manager::logInfo(QStringLiteral("a line"));
        const QString archive = exportLogs();
        QString error;
        const QString pdf = QCoro::waitFor(registerPdf(&error));
        QCOMPARE(error, QString());

        // The names as they always were, in the new places.
        QVERIFY2(archive.startsWith(sandbox.path("cache/quillon/output/qvl_logs_")) && archive.endsWith(".zip"),
                 qPrintable(archive));
        QVERIFY2(pdf.startsWith(sandbox.path("cache/quillon/")) && pdf.endsWith(".pdf"), qPrintable(pdf));

        QStringList written;
        for (const QString &file : sandbox.files()) {
            if (!before.contains(file))
                written << file;
        }
        QVERIFY(written.contains(QDir(sandbox.path(".")).relativeFilePath(archive)));
        const QRegularExpression logFile(QStringLiteral("^state/quillon/logs/qvl_log_\\d{4}_\\d\\d_\\d\\d_\\d\\d\\.txt$"));
        QVERIFY2(written.indexOf(logFile) >= 0, qPrintable(written.join(u' ')));
        QVERIFY(written.contains(QDir(sandbox.path(".")).relativeFilePath(pdf)));
        for (const QString &file : written) {
            QVERIFY2(!file.startsWith("tmp/") && !file.startsWith("home/"), qPrintable(file + " is outside the XDG folders"));
            // The XDG folders themselves come from the sandbox, so modes are checked from the
            // quillon folder down: 0700 for a folder, 0600 for a file.
            if (file.contains("/quillon")) {
                const QString full = sandbox.path(file);
                const int expected = QFileInfo(full).isDir() ? 0700 : 0600;
                QVERIFY2(modeOf(full) == expected,
                         qPrintable(QStringLiteral("%1 has mode %2").arg(file).arg(modeOf(full), 0, 8)));
            }
        }
    }

    // A folder that is not the user's own is not written through; an own
    // folder open to others is narrowed first.
    void foreignFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("used");
        QTest::newRow("state folder is a link") << "state/quillon" << "link" << false;
        QTest::newRow("log folder is a link") << "state/quillon/logs" << "link" << false;
        QTest::newRow("cache folder is a link") << "cache/quillon" << "link" << false;
        QTest::newRow("archive folder is a link") << "cache/quillon/output" << "link" << false;
        QTest::newRow("log folder of another user") << "state/quillon/logs" << "foreign" << false;
        QTest::newRow("cache folder of another user") << "cache/quillon" << "foreign" << false;
        QTest::newRow("cache folder open to all") << "cache/quillon" << "open" << true;
        QTest::newRow("log folder open to all") << "state/quillon/logs" << "open" << true;
    }

    void foreignFolders()
    {
        QFETCH(QString, folder);
        QFETCH(QString, kind);
        QFETCH(bool, used);
        Sandbox sandbox;
        const QString path = sandbox.path(folder);
        // Just the parent is made, since a link can be placed at path only while nothing is there.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (kind == "link") {
            QVERIFY(QFile::link(sandbox.path("elsewhere"), path));
        } else {
            QVERIFY(QDir().mkpath(path));
            // chmod sets the mode outright, while a folder made by mkpath is narrowed by the
            // umask. For a foreign folder 0777 also means that its mode would let anyone write, so
            // the owner has to be the reason for the refusal.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
            // QSKIP returns from the function, and the Sandbox destructor still restores the
            // environment.
            if (kind == "foreign" && ::geteuid() != 0)
                QSKIP("only root can give a folder to another user here");
            if (kind == "foreign")
                QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }

        QCoro::waitFor(log_manager::initLogging());
        log_manager::logInfo(QStringLiteral("a line"));
        const QString archive = exportLogs();
        QString error;
        const QString pdf = QCoro::waitFor(registerPdf(&error));

        const bool logs = folder.startsWith("state");
        // Without its log folder there is nothing to pack (and no other folder to pack instead).
        if (logs && !used)
            QCOMPARE(archive, QString());
        // Picks the output that depends on the row's folder: the log files for a state folder, the
        // archive for the output folder, otherwise the PDF.
        const QString written = logs ? QDir(sandbox.path("state/quillon/logs")).entryList(QDir::Files).join(u',')
                                     : (folder.endsWith("output") ? archive : pdf);
        QCOMPARE(!written.isEmpty(), used);
        QCOMPARE(QDir(sandbox.path("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        // A folder open to all is used after its mode went from 0777 to 0700. The error text is
        // checked where the cache folder itself is refused; the other refused rows concern the log
        // or the archive.
        if (used)
            QCOMPARE(modeOf(path), 0700);
        else if (folder.startsWith("cache/quillon") && !folder.endsWith("output"))
            QVERIFY2(error.startsWith("Unable to write the PDF: " + path + " is not used"), qPrintable(error));
    }

    void runtimeFolder_data()
    {
        QTest::addColumn<bool>("sessionHasOne");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the session's") << true << "runtime";
        QTest::newRow("none: the cache folder, not the shared temporary one") << false << "cache/quillon";
    }

    void runtimeFolder()
    {
        QFETCH(bool, sessionHasOne);
        QFETCH(QString, expected);
        Sandbox sandbox;
        // Unset after the Sandbox was built, as its constructor sets the variable; its destructor
        // puts back the outside value.
        if (!sessionHasOne)
            qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(app_paths::runtimeFolder(), sandbox.path(expected));
        // In the second row the sandbox made no quillon folder, so the mode also shows that the
        // call above created it: modeOf gives -1 for a path that does not exist.
        QCOMPARE(modeOf(sandbox.path(expected)), 0700);
    }
};

QTEST_MAIN(TestPrivatePaths)
#include "tst_private_paths.moc"
