// `quillon export` as a script runs it: no display, a store prepared in the
// user's data folder, the PDF read back with qpdf and pdftotext, and every
// refusal told on standard error with a non-zero exit.

#include "Config.h"
#include "Ombrel.h"
#include "PdfTools.h"
#include "RecordFactories.h"
#include "SQLStorage.h"

#include <QtTest>

using namespace ombrel;

namespace {

// What one run of the program gave. The code stays -1 when the program did not start, crashed or
// ran out of time, which fails the tests for success and for refusal alike.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

// Runs the built program as a separate process against a temporary home. The setup writes three
// submissions to a store in this process; the tests then export from it, check the refusals and
// read the help. They share that one store, so a new record can change what other rows expect,
// above all the row that needs a form with nothing stored.
class TestExportCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString dataHome() const { return m_home.filePath("data"); }

    // The environment of a user's shell without a display, pointing at the
    // temporary home.
    QProcessEnvironment environment(const QString &dataHome) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited display or platform setting could hide that the export needs one.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", m_home.path());
        env.insert("XDG_DATA_HOME", dataHome);
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
        // A temporary folder of its own lets leftInTemp see what the program leaves behind.
        env.insert("TMPDIR", m_home.filePath("tmp"));
        env.insert("QUILLON_CONFIG", m_home.filePath("quillon.ini"));
        return env;
    }

    Result run(const QStringList &args, const QString &dataHome = QString()) const
    {
        QProcess p;
        // An empty argument means the prepared store. The parameter hides the method of the same
        // name, hence this->.
        p.setProcessEnvironment(environment(dataHome.isEmpty() ? this->dataHome() : dataHome));
        p.start(QStringLiteral(QUILLON_EXECUTABLE), args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    QStringList leftInTemp() const { return QDir(m_home.filePath("tmp")).entryList(QDir::Files); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // "empty" serves as a data folder without a store in the refusal tests.
        for (const char *folder : {"data/quillon/quillon", "config", "runtime", "tmp", "empty"})
            QVERIFY(QDir().mkpath(m_home.filePath(folder)));
        // Qt warns about a runtime folder that others can enter, and exports() accepts nothing on
        // standard error.
        QFile::setPermissions(m_home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(m_home.filePath("quillon.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[ids]\nid_salt=salt-of-21-characters\ndevice_salt=device-salt-20-chars\n");
        // Closed first so that the text is on disk when Config::load reads it.
        ini.close();

        // The store as the application leaves it in the user's data folder.
        Config::setGlobal(Config::load(ini.fileName()));
        // The slash matters: the database name is simply appended to the folder.
        const QString folder = m_home.filePath("data/quillon/quillon") + u'/';
        Ombrel::initDefaults(folder, appRecordFactories(), std::make_shared<SQLStorage>(folder + "qvl_data.db"));
        // Writes one submission with a fixed creation time, so the stored records do not depend on
        // the clock.
        const auto store = [](const QString &type, const ValueMap &data) {
            auto s = std::make_shared<QVLFormSubmission>(type);
            s->setData(data);
            s->setCreated(DateTime::local(2024, 3, 5, 9, 0));
            s->write();
        };
        // Two records of one form, so that an export holding only one of them fails.
        store("TrainingPlanRecord", {{"Topic", Value("Forklift refresher")}});
        store("TrainingPlanRecord", {{"Topic", Value("Working at heights")}});
        store("Hazard", {{"Hazard", Value("Oil on the wash bay ramp")}, {"Controls", Value("Signs out")}});
        // The setup lets go of its global state before the program opens the same database from
        // its own process.
        Ombrel::reset();
    }

    // The rows give only what selects the records; exports() adds the command and the output file.
    void exports_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("form") << QStringList{"--form", "TrainingPlanRecord"}
                              << QStringList{"Forklift refresher", "Working at heights"};
        QTest::newRow("form name in any case") << QStringList{"--form", "trainingplanrecord"}
                                               << QStringList{"Forklift refresher", "Working at heights"};
        // The record was stored as a "Hazard" form and has to turn up under the register's name.
        QTest::newRow("register") << QStringList{"--register", "hazard-register"}
                                  << QStringList{"HAZARD REGISTER", "Oil on the wash bay ramp", "Signs out"};
    }

    void exports()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, shown);
        // Each row gets its own file, named after the row; "form name in any case.pdf" also tries
        // a path with spaces.
        const QString pdf = m_home.filePath(QStringLiteral("out/%1.pdf").arg(QTest::currentDataTag()));
        // The folder must exist beforehand: the program refuses to write into a missing one, as a
        // row of refuses_data() expects.
        QDir().mkpath(QFileInfo(pdf).path());
        const Result r = run(QStringList{"export"} + args + QStringList{"--out", pdf});
        // Compared before the exit code so that a failure shows what the program complained about.
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QVERIFY(pdftools::check(pdf));
        // Line breaks become single spaces, so a value wrapped in the PDF is still found.
        const QString text = pdftools::text(pdf).simplified();
        for (const QString &value : shown)
            QVERIFY2(text.contains(value), qPrintable(value + " not in: " + text.left(2000)));
        QVERIFY(r.out.contains(pdf));
        QCOMPARE(leftInTemp(), QStringList{}); // no copy of the records left behind
    }

    // An empty dataHome stands for the prepared store; otherwise it names a folder in the
    // temporary home. The message is a part of the expected error, not the whole.
    void refuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("message");
        const QString ok = "out/refused.pdf";
        QTest::newRow("unknown form") << QStringList{"--form", "Nope", "--out", ok} << QString()
                                      << "no form named \"Nope\" (quillon --help lists the names)";
        // "Hazard" is a form, and a form's name must not pass for a register's.
        QTest::newRow("unknown register") << QStringList{"--register", "Hazard", "--out", ok} << QString()
                                          << "no register named \"Hazard\"";
        // A known form with no submissions: the error uses its title, not the name given.
        QTest::newRow("nothing stored of the form") << QStringList{"--form", "InvestigationModel", "--out", ok}
                                                    << QString() << "holds no Investigation submissions";
        QTest::newRow("no store") << QStringList{"--form", "TrainingPlanRecord", "--out", ok} << "empty"
                                  << "no local store at";
        QTest::newRow("folder missing") << QStringList{"--form", "TrainingPlanRecord", "--out", "nowhere/x.pdf"}
                                        << QString() << "cannot write";
        // The configuration is a plain file, so no folder of that name can hold the PDF.
        QTest::newRow("under a file") << QStringList{"--form", "TrainingPlanRecord", "--out", "quillon.ini/x.pdf"}
                                      << QString() << "cannot write";
        QTest::newRow("both names") << QStringList{"--form", "Hazard", "--register", "hazard-register", "--out", ok}
                                    << QString() << "either --form NAME or --register NAME";
        QTest::newRow("no out") << QStringList{"--form", "Hazard"} << QString() << "export needs --out FILE.pdf";
    }

    void refuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, dataHome);
        QFETCH(QString, message);
        // Position of the file name, or 0 when there is no "--out", since indexOf then gives -1.
        // For --form Nope --out FILE it is 2 + 1 = 3.
        const qsizetype out = args.indexOf("--out") + 1;
        if (out > 0)
            args[out] = m_home.filePath(args[out]);
        const Result r = run(QStringList{"export"} + args, dataHome.isEmpty() ? QString() : m_home.filePath(dataHome));
        // Greater than 0 rather than not 0: the -1 of a run that crashed or timed out is no
        // refusal.
        QVERIFY(r.code > 0);
        QVERIFY2(r.err.startsWith("quillon: ") && r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        // A refused export must not leave even an empty file at the target.
        if (out > 0)
            QVERIFY(!QFile::exists(args[out]));
        QCOMPARE(leftInTemp(), QStringList{});
    }

    // Both the name to type and the readable title of a form must be listed, along with the
    // registers.
    void helpListsTheNames()
    {
        const Result r = run({"--help"});
        QCOMPARE(r.code, 0);
        for (const char *line : {"quillon export --form NAME --out FILE.pdf", "quillon export --register NAME --out FILE.pdf",
                                    "TrainingPlanRecord", "Training Plan", "hazard-register", "toolbox-meetings"})
            QVERIFY2(r.out.contains(QLatin1String(line)), line);
    }
};

// Without a GUI application object the test itself runs where there is no display.
QTEST_GUILESS_MAIN(TestExportCli)
#include "tst_export_cli.moc"
