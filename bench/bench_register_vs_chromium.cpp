// The whole program against a browser: `quillon export --register
// hazard-register` printing a register of N hazards (1,000 unless told) from a
// store prepared in a temporary home, against `chromium --headless
// --print-to-pdf` printing the same entries as an HTML table. Both run in
// turn, R times each after one warm-up; each run is a whole process, start-up
// included. Prints the median wall and CPU seconds (user + system of the
// process and the children it waited for) and how many times faster ours is.
//
//   build/bench/bench_register_vs_chromium [--entries N] [--runs R] [--keep]
//
// Chromium is a bench-only package: scripts/install-deps --bench installs it.

#include "BenchHazards.h"
#include "Config.h"
#include "Ombrel.h"
#include "QVLFormSubmission.h"
#include "RecordFactories.h"
#include "SQLStorage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>
#include <sys/resource.h>

using namespace ombrel;

namespace {

// The cost of one finished run in seconds. The cpu figure sums all threads and waited-for
// children, so it can exceed wall when work runs in parallel.
struct Sample
{
    double wall = 0;
    double cpu = 0;
};

// Gives a running total over every child this process has waited for so far, not the cost of one
// run, so timed() takes the difference of two readings. Seconds and microseconds are summed apart
// and need no carry: 2 s + 300000 us user and 0 s + 900000 us system give 2 + 1.2 = 3.2.
double childrenCpu()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// One whole process; its CPU is what the finished children added.
std::optional<Sample> timed(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                            const QString &expected)
{
    // A PDF left by the previous run would pass the size check below even if this run wrote
    // nothing.
    QFile::remove(expected);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // Read before the start because the counter only grows. Runs must follow one another: a second
    // child ending meanwhile would be counted here too.
    const double cpuBefore = childrenCpu();
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    // The limit is ten minutes. A program that cannot be started also ends up here, and so does
    // one that exits with 0 but leaves no file or an empty one, since the size of a missing file
    // reads as 0.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0
        || QFileInfo(expected).size() == 0) {
        std::fprintf(stderr, "%s failed (exit %d)\n", qPrintable(program), p.exitCode());
        return std::nullopt;
    }
    // Braces evaluate left to right, so the clock is read first. The child's CPU is in the total
    // by now, because waitForFinished has already collected it.
    return Sample{double(clock.nsecsElapsed()) / 1e9, childrenCpu() - cpuBefore};
}

// Works on a copy, so the caller's values stay in run order.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Five values give the one at index 2, four give the mean of those at 1 and 2, and none give 0
    // without indexing the empty vector.
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString escaped(const Value &v)
{
    QStringList parts;
    if (v.isList()) {
        // Each list item gets its own line. A map item is cut down to its date: the first ten
        // characters of "2024-03-05 09:00" leave "2024-03-05".
        for (const Value &item : v.toList())
            parts << (item.isMap() ? item.toMap().value(QStringLiteral("date")).toStringValue().left(10)
                                   : item.toStringValue());
    } else {
        parts << v.toStringValue();
    }
    // Escaping has to come before the line breaks become tags, or the tags themselves would be
    // escaped and printed as text.
    return parts.join(QStringLiteral("\n")).toHtmlEscaped().replace(QStringLiteral("\n"), QStringLiteral("<br>"));
}

// The same entries as one HTML table, with a header row repeated on each page.
QByteArray html(int count)
{
    QString out = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>HAZARD REGISTER</title><style>"
        "@page{size:A4 landscape;margin:24pt}body{font-family:Roboto,sans-serif;font-size:9pt}"
        "table{border-collapse:collapse;width:100%}th,td{border:1px solid #888;padding:3pt;vertical-align:top}"
        "th{background:#ddd}td.c{font-size:8pt}tr{break-inside:avoid}</style></head><body>"
        "<h1>HAZARD REGISTER</h1><table><thead><tr><th>HAZARD</th><th>HARM</th><th>CONTROLS</th>"
        "<th>ASSESS</th><th>ANNUAL REVIEW</th></tr></thead><tbody>\n");
    for (int i = 0; i < count; ++i) {
        const ValueMap e = bench_hazards::entry(i);
        // One arg call with all five texts fills the placeholders in a single pass, so a "%2"
        // inside an entry's own text stays as it is; chained calls would replace it. Controls have
        // their CRLF turned into LF first, because escaped() breaks lines at LF alone.
        out += QStringLiteral("<tr><td>%1</td><td>%2</td><td class=\"c\">%3</td><td>%4</td><td>%5</td></tr>\n")
                   .arg(escaped(e.value("Hazard")), escaped(e.value("HarmText")),
                        escaped(e.value("Controls").toStringValue().replace(QStringLiteral("\r\n"), QStringLiteral("\n"))),
                        escaped(e.value("AssessText")), escaped(e.value("AnnualReviewText")));
    }
    out += QStringLiteral("</tbody></table></body></html>\n");
    return out.toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption entriesOption(QStringLiteral("entries"), QStringLiteral("Register entries."),
                                           QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Timed runs of each."),
                                        QStringLiteral("r"), QStringLiteral("5"));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Keep the temporary home."));
    parser.addOptions({entriesOption, runsOption, keepOption});
    parser.process(app);
    // Text that is not a number parses as 0, so "--entries abc" runs with 1 entry, as do zero and
    // negative values.
    const int entries = std::max(1, parser.value(entriesOption).toInt());
    const int runs = std::max(1, parser.value(runsOption).toInt());

    QTemporaryDir home;
    home.setAutoRemove(!parser.isSet(keepOption));
    for (const char *folder : {"data/quillon", "config", "runtime", "tmp", "cache"})
        QDir().mkpath(home.filePath(folder));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString ini = home.filePath("quillon.ini");
    {
        // The inner block closes the file, so its text is on disk before Config::load reads it.
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("[ids]\nid_salt=bench-id-salt-21chars\ndevice_salt=bench-device-salt-20\n");
    }

    // The store as the application leaves it in the user's data folder.
    Ombrel::setConsoleSink([](const QString &) {});
    Config::setGlobal(Config::load(ini));
    const QString folder = home.filePath("data/quillon") + u'/';
    Ombrel::initDefaults(folder, appRecordFactories(), std::make_shared<SQLStorage>(folder + "qvl_data.db"));
    for (int i = 0; i < entries; ++i) {
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Hazard"));
        s->setData(bench_hazards::entry(i));
        // A fixed time keeps the stored entries the same whichever day the benchmark runs.
        s->setCreated(DateTime::local(2024, 3, 5, 9, 0));
        s->write();
    }
    Ombrel::reset();

    const QString page = home.filePath("register.html");
    {
        // Closed at the end of the block too, so that the browser finds the whole page.
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(html(entries));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Neither program should pick up the caller's desktop session or Qt platform choice.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // Both programs get this environment, which points home, data, cache and temporary files into
    // the prepared folder instead of the user's own.
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("TMPDIR", home.filePath("tmp"));
    env.insert("QUILLON_CONFIG", ini);

    const QString oursPdf = home.filePath("ours.pdf");
    const QStringList oursArgs{"export", "--register", "hazard-register", "--out", oursPdf};
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    const QString chromiumPdf = home.filePath("chromium.pdf");
    const QStringList chromiumArgs{"--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                                   "--user-data-dir=" + home.filePath("chromium-profile"),
                                   "--print-to-pdf=" + chromiumPdf, QUrl::fromLocalFile(page).toString()};
    if (chromium.isEmpty())
        std::printf("chromium is missing: scripts/install-deps --bench installs it (apt-get install chromium);"
                    " timing quillon alone\n");

    std::vector<double> oursWall, oursCpu, theirsWall, theirsCpu, ratioWall, ratioCpu;
    // Counts from 0 to runs inclusive: 5 runs make 6 rounds, of which round 0 is dropped.
    for (int run = 0; run <= runs; ++run) {
        const auto ours = timed(QStringLiteral(QUILLON_BINARY), oursArgs, env, oursPdf);
        if (!ours)
            return 1;
        std::optional<Sample> theirs;
        // The assignment happens only when chromium was found; otherwise theirs stays empty and
        // just our times are kept. A failed run ends the program, as no medians are printed from a
        // partial set.
        if (!chromium.isEmpty() && !(theirs = timed(chromium, chromiumArgs, env, chromiumPdf)))
            return 1;
        if (run == 0)
            continue; // warm-up: the file cache, fonts, the data folder settled
        oursWall.push_back(ours->wall);
        oursCpu.push_back(ours->cpu);
        if (theirs) {
            theirsWall.push_back(theirs->wall);
            theirsCpu.push_back(theirs->cpu);
            // Pair by pair, so that a machine slowing down meanwhile moves both.
            ratioWall.push_back(theirs->wall / ours->wall);
            // The floor avoids dividing by zero should the CPU difference read as 0.
            ratioCpu.push_back(theirs->cpu / std::max(ours->cpu, 1e-6));
        }
    }
    std::printf("Hazard register of %d entries, %d runs each after one warm-up, medians:\n", entries, runs);
    // The size is that of the last run's PDF, since each run removes the one before.
    std::printf("  quillon export   wall %7.3f s  cpu %7.3f s  (%lld bytes)\n", median(oursWall), median(oursCpu),
                qint64(QFileInfo(oursPdf).size()));
    if (!theirsWall.empty()) {
        std::printf("  chromium         wall %7.3f s  cpu %7.3f s  (%lld bytes)\n", median(theirsWall),
                    median(theirsCpu), qint64(QFileInfo(chromiumPdf).size()));
        // These are medians of the per-pair ratios, which can differ from the ratio of the medians
        // above. Pairs of 10/1, 30/2 and 12/3 s give ratios 10, 15 and 4, so 10x, while the
        // medians 12 and 2 would give 6x.
        std::printf("  quillon is %.1fx faster in wall time, %.1fx in CPU time (goal >= 10x)\n", median(ratioWall),
                    median(ratioCpu));
    }
    return 0;
}
