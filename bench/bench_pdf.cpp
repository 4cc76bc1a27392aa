// PDF exports at the sizes a business reaches: a hazard register of 1,000
// entries with controls over several lines, and the generic export of 200
// injury reports with three photos each, fetched from a local HTTP server.
// Each prints its pages and pages per second; the application's log is real.
// The register also runs at 10,000 and 50,000 entries (twice each), and the end
// prints, in process CPU time, log on against log off and 50,000 against 10,000.
//
//   build/bench/bench_pdf [--benchmark_filter=...]

#include "BenchHazards.h"
#include "Config.h"
#include "DesktopLogger.h"
#include "Ombrel.h"
#include "ProcessSetup.h"
#include "RecordFactories.h"
#include "SQLStorage.h"
#include "ScriptedHttpServer.h"
#include "all_forms.h"
#include "hazard_register.h"
#include "log_manager.h"
#include "pdf_export.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>

using namespace ombrel;

namespace {

struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;
    std::shared_ptr<DesktopLogger> logger = std::make_shared<DesktopLogger>();

    Env()
    {
        qputenv("TMPDIR", dir.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", dir.path().toLocal8Bit());
        Ombrel::setConsoleSink([](const QString &) {});
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"}}));
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(dir.path() + '/', appRecordFactories(), store);
        logger->setBaseDirectory(dir.filePath("tmp"));
        QCoro::waitFor(logger->init());
        log_manager::setLogger(logger);
    }
};

Env &env()
{
    static Env e;
    return e;
}

int pagesOf(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished();
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    }
    return 0;
}

void report(benchmark::State &state, const QString &pdf)
{
    const int pages = pagesOf(pdf);
    state.counters["pages"] = pages;
    state.counters["pages/s"] = benchmark::Counter(double(pages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["MB"] = QFileInfo(pdf).size() / 1e6;
}

SubmissionPtr decoded(const ValueMap &data)
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Hazard"));
    s->setData(data);
    return s;
}

SubmissionList hazards(int count)
{
    SubmissionList list;
    for (int i = 0; i < count; ++i)
        list << decoded(bench_hazards::entry(i));
    return list;
}

// Process CPU seconds of each register run, fastest iteration, by entries and
// log on (1) or off (0): the ratios are printed at the end, beside their anchors.
std::map<std::pair<int, int>, double> &registerCpu()
{
    static std::map<std::pair<int, int>, double> cpu;
    return cpu;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void printRatio(const char *what, std::pair<int, int> a, std::pair<int, int> b, const char *goal)
{
    const auto &cpu = registerCpu();
    if (!cpu.count(a) || !cpu.count(b))
        return;
    std::printf("%-44s %8.3f s / %8.3f s = %6.2fx  (goal %s)\n", what, cpu.at(a), cpu.at(b), cpu.at(a) / cpu.at(b), goal);
}

// The second argument 0 runs without the application's log, to show its share.
void BM_HazardRegister(benchmark::State &state)
{
    env();
    if (!state.range(1))
        log_manager::setLogger(nullptr);
    const SubmissionList entries = hazards(int(state.range(0)));
    const auto definition = std::make_shared<const FormDefinition>(
        QStringLiteral("Hazard Register"), QStringLiteral("Hazard"), FieldList{}, nullptr, [] { return SubmissionList(); },
        [](SubmissionPtr) { return QString(); }, false);
    QString pdf;
    double best = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        pdf = QCoro::waitFor(hazard_register::getHazardRegisterPDF()->getPDF(entries, definition));
        const double spent = processCpuSeconds() - start;
        best = best > 0 ? std::min(best, spent) : spent;
    }
    registerCpu()[{int(state.range(0)), int(state.range(1))}] = best;
    log_manager::setLogger(env().logger);
    report(state, pdf);
}

// A photo as a phone would send it: 1600 x 1200 JPEG with some detail.
QByteArray photo()
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 1200);
    sky.setColorAt(0, QColor(0x87CEEB));
    sky.setColorAt(1, QColor(0x556B2F));
    p.fillRect(image.rect(), sky);
    QRandomGenerator random(7);
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor::fromRgb(random.generate()));
        p.drawEllipse(QPointF(random.bounded(1600), random.bounded(1200)), random.bounded(80), random.bounded(80));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

void BM_InjuryReportsWithPhotos(benchmark::State &state)
{
    env();
    testsupport::ScriptedHttpServer server;
    server.script({testsupport::ScriptedReply::answer(200, photo(), "image/jpeg")});
    const auto pages = all_forms::pages();
    const auto definition = all_forms::definitionFor(pages, QStringLiteral("InjuryIncidentModel"));
    SubmissionList reports;
    for (int i = 0; i < state.range(0); ++i) {
        ValueMap data{{"BusinessName", "Acme Builders"}, {"ReportDate", "2024-03-05"},
                      {"Location", QStringLiteral("Site %1").arg(i % 20)}, {"AffectedPersonName", "Sam Jones"},
                      {"EventDate", "2024-03-04"}, {"TimeEvent", "14:30"}, {"TypeOfEvent", "Minor"},
                      {"Treatment", "First aid"}, {"Describe", "Slipped on a wet floor near the wash bay and bruised a knee."},
                      {"Weather", "Rain"}, {"Lighting", "Dim"}, {"VehicleTraffic", "Some"}, {"PedestrianTraffic", "Few"},
                      {"ReporterName", "Lee Park"}};
        for (int n = 1; n <= 3; ++n)
            data.insert(QStringLiteral("IncidentPhoto%1").arg(n),
                        Value(ValueMap{{"ID", i * 3 + n},
                                       {"image_url", server.baseUrl() + QStringLiteral("/assets/Uploads/report-%1-photo-%2.jpg").arg(i).arg(n)}}));
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("InjuryIncidentModel"));
        s->setData(data);
        reports << s;
    }
    QString pdf;
    for (auto _ : state)
        pdf = QCoro::waitFor(pdf_export::getPdfFile(reports, definition));
    report(state, pdf);
    state.counters["photos"] = double(server.requests().size()) / state.iterations();
}

BENCHMARK(BM_HazardRegister)->ArgNames({"entries", "log"})->Args({1000, 1})->Args({1000, 0})->Args({100, 1})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Years of records, to show the time grows in step with the entries. Twice
// each, the faster run counted: the first run at a new size also pays for
// growing the process's heap, which would go to whichever case runs first.
BENCHMARK(BM_HazardRegister)->Name("BM_HazardRegisterLarge")->ArgNames({"entries", "log"})->Args({10000, 1})->Args({10000, 0})->Args({50000, 1})->Args({50000, 0})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_InjuryReportsWithPhotos)->Arg(200)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    platform::setUpProcess(); // as the application does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nHazard register, process CPU time of the fastest run:\n");
    printRatio("1,000 entries, log on / log off", {1000, 1}, {1000, 0}, "<= 1.15x");
    printRatio("log on, 50,000 / 10,000 entries", {50000, 1}, {10000, 1}, "<= 5.5x");
    printRatio("log off, 50,000 / 10,000 entries", {50000, 0}, {10000, 0}, "<= 5.5x");
    printRatio("10,000 entries, log on / log off", {10000, 1}, {10000, 0}, "<= 1.15x");
    printRatio("50,000 entries, log on / log off", {50000, 1}, {50000, 0}, "<= 1.15x");
    log_manager::setLogger(nullptr);
    Ombrel::reset();
    return 0;
}
