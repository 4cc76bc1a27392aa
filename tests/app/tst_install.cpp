// cmake --install into a fresh prefix: both programs, and a desktop entry,
// metainfo file and icon that the freedesktop validators accept and that
// name each other.

#include <QImageReader>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Both output channels in one text; the code is -1 when the program did not finish normally.
struct Result
{
    int code = -1;
    QString output;
};

// On a failed start, a crash or a timeout the text still holds what was printed, followed by Qt's
// reason, so that the failed check can show it.
Result run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromUtf8(p.readAll()) + p.errorString()};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// A file that cannot be read gives the same empty text as an empty one; the callers fail on
// either.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The desktop entry and the metainfo file are both named after this id, and the metainfo refers to
// the entry by it.
const QString appId = QStringLiteral("org.quillon.quillon");

} // namespace

// Installs once into a temporary prefix, which the tests then inspect without changing it. If the
// installation fails, Qt Test runs none of them.
class TestInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefix;

    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        // Installing does not build: the build folder must already hold finished programs.
        const Result r = run(QStringLiteral(CMAKE_COMMAND),
                             {"--install", QStringLiteral(QUILLON_BUILD_DIR), "--prefix", m_prefix.path()});
        QVERIFY2(r.code == 0, qPrintable(r.output));
    }

    void programs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        // The installed program has to report the version this test was compiled with.
        QTest::newRow("quillon") << "bin/quillon" << QStringList{"--version"} << QUILLON_VERSION;
#ifdef QUILLON_SERVER_BUILT
        QTest::newRow("quillon-server") << "bin/quillon-server" << QStringList{"--help"} << "serve";
#endif
    }

    void programs()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const QFileInfo file(installed(program));
        // Checked before the run so that a missing program is reported by its path.
        QVERIFY2(file.isFile() && file.isExecutable(), qPrintable(file.filePath()));
        const Result r = run(file.filePath(), args);
        QVERIFY2(r.output.contains(said), qPrintable(r.output));
    }

    void desktopEntry()
    {
        const QString entry = installed("share/applications/" + appId + ".desktop");
        const QString text = readText(entry);
        QVERIFY2(!text.isEmpty(), qPrintable(entry));
        // Whole lines are compared, so "Exec=quillon-server" would not pass for "Exec=quillon".
        for (const char *line : {"Exec=quillon", "Icon=quillon", "Type=Application"})
            QVERIFY2(text.split(u'\n').contains(QLatin1String(line)), line);
        // The checks above need no tool and count even where the validator is missing and the rest
        // is skipped.
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (scripts/install-deps installs it)");
        const Result r = run(validator, {entry});
        // Remarks printed with exit code 0 fail the test as well.
        QVERIFY2(r.code == 0 && r.output.trimmed().isEmpty(), qPrintable(r.output));
    }

    void metainfo()
    {
        const QString file = installed("share/metainfo/" + appId + ".metainfo.xml");
        const QString text = readText(file);
        QVERIFY2(text.contains("<id>" + appId + "</id>"), qPrintable(text));
        // Must name the installed desktop file exactly, or software centres cannot tie the
        // description to the program.
        QVERIFY(text.contains("<launchable type=\"desktop-id\">" + appId + ".desktop</launchable>"));
        // The macro is a string literal joined to its neighbours; a new version therefore needs
        // its own release entry.
        QVERIFY(text.contains("<release version=\"" QUILLON_VERSION "\""));
        const QString validator = QStandardPaths::findExecutable("appstreamcli");
        if (validator.isEmpty())
            QSKIP("appstreamcli is not installed (scripts/install-deps installs it)");
        // Without network access the result does not depend on whether linked pages can be
        // reached.
        const Result r = run(validator, {"validate", "--no-net", "--pedantic", file});
        QVERIFY2(r.code == 0, qPrintable(r.output));
    }

    // What the program reads at run time comes with it, not from the source tree.
    void runtimeAssets()
    {
        // One file of each font family: Theme takes text from Roboto and the title face from the
        // other.
        for (const char *file : {"share/quillon/assets/logo.png", "share/quillon/assets/fonts/Roboto-Medium.ttf",
                                 "share/quillon/assets/fonts/BebasNeue-Bold.otf"})
            QVERIFY2(QFileInfo(installed(QLatin1String(file))).isFile(), file);
    }

    // The icon draws through Qt's SVG plugin, as the window icon does.
    void icon()
    {
        const QString file = installed("share/icons/hicolor/scalable/apps/quillon.svg");
        QVERIFY(QFileInfo(file).isFile());
        QImageReader reader(file);
        // An SVG has no fixed pixel size, so asking for 64 by 64 makes the pixels tested below
        // predictable.
        reader.setScaledSize(QSize(64, 64));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(64, 64));
        // Drawn, not blank: the centre is covered.
        QVERIFY(qAlpha(image.pixel(32, 32)) > 0);
        // The corner stays transparent, so a picture that is one filled square fails.
        QVERIFY(qAlpha(image.pixel(0, 0)) == 0);
    }
};

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
