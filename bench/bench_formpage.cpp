// Opening a form page over years of records: 10,000 toolbox meetings in the
// store, the page built and shown until its list is on screen, with the
// store's reads warm (opened before) and cold (the store just changed), and
// the first page opened after a start: a new process each time, set up as
// the application sets itself up, that opens the same store and then the
// page (its time is the child's own measure, from the page's construction
// to its first frame with the list).
//
//   build/bench/bench_formpage [--benchmark_filter=...]
//   build/bench/bench_formpage --first-open=FOLDER   (one start; prints ms)

#include "BenchForms.h"
#include "Config.h"
#include "FormPage.h"
#include "Ombrel.h"
#include "ProcessSetup.h"
#include "RecordFactories.h"
#include "SQLStorage.h"
#include "SubmissionPage.h"
#include "Theme.h"
#include "all_forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>

using namespace ombrel;

namespace {

constexpr int kRecords = 10000;
const char *const kFirstOpen = "--first-open=";

// The store in `folder` opened as the application opens it.
std::shared_ptr<SQLStorage> openStore(const QString &folder)
{
    Ombrel::setConsoleSink([](const QString &) {});
    Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                          {"ids/device_salt", "bench-device-salt-20"}}));
    auto store = std::make_shared<SQLStorage>(folder + "/qvl_data.db");
    Ombrel::initDefaults(folder + '/', appRecordFactories(), store);
    return store;
}

// The page built and shown until its list is on screen; false when it never
// loads. `shown`, when given, gets the milliseconds until then (the page's
// destruction after it left out).
bool openPage(const std::shared_ptr<const FormDefinition> &definition, double *shown = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    FormPage page(definition);
    page.resize(1024, 700);
    page.show();
    QSignalSpy loaded(page.list(), &SubmissionPage::loaded);
    if (!loaded.wait(30000))
        return false;
    // Layout and the first paint of the list.
    benchmark::DoNotOptimize(page.grab().width());
    if (shown)
        *shown = double(clock.nsecsElapsed()) / 1e6;
    return page.list()->submissions().size() == kRecords;
}

struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;
    std::shared_ptr<const FormDefinition> meeting;

    Env()
    {
        store = openStore(dir.path());
        benchforms::storeEmployees();
        meeting = all_forms::definitionFor(all_forms::pages(), QStringLiteral("HealthAndSafetyMeetingRecord"));
        DataObjectList records;
        for (int i = 0; i < kRecords; ++i)
            records << benchforms::sample(*meeting, i);
        Ombrel::writeAll(records);
    }
};

Env &env()
{
    static Env e;
    return e;
}

// range(0): 1 cold (the store changed just before), 0 warm.
void BM_OpenFormPage(benchmark::State &state)
{
    const bool cold = state.range(0);
    env().meeting->getSorted();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            benchforms::touchStore();
            state.ResumeTiming();
        }
        if (!openPage(env().meeting)) {
            state.SkipWithError("the list never loaded, or with the wrong count");
            return;
        }
    }
}

std::vector<double> &firstOpens()
{
    static std::vector<double> ms;
    return ms;
}

// Each iteration a new process: the first page opened after a start.
void BM_FirstOpenAfterStart(benchmark::State &state)
{
    const QString program = QCoreApplication::applicationFilePath();
    const QString folder = env().dir.path();
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, {QLatin1String(kFirstOpen) + folder});
        bool ok = false;
        const double ms = child.waitForFinished(60000) && child.exitCode() == 0
                              ? QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble(&ok)
                              : 0;
        if (!ok) {
            state.SkipWithError("the child did not open the page");
            return;
        }
        firstOpens().push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

BENCHMARK(BM_OpenFormPage)->Unit(benchmark::kMillisecond)->ArgName("cold")->Arg(0)->Arg(1)->Iterations(10);
BENCHMARK(BM_FirstOpenAfterStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// One start, as the application makes it: the store opened, the catalogue
// built as the home page builds it, then the first page; prints its time.
int firstOpen(int argc, char **argv, const QString &folder)
{
    QApplication app(argc, argv);
    Theme::apply(app);
    const auto store = openStore(folder);
    const auto meeting = all_forms::definitionFor(all_forms::pages(), QStringLiteral("HealthAndSafetyMeetingRecord"));
    double ms = 0;
    const bool opened = openPage(meeting, &ms);
    Ombrel::reset();
    if (!opened)
        return 1;
    std::printf("%.3f\n", ms);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    platform::setUpProcess(); // as the application does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2 && qstrncmp(argv[1], kFirstOpen, qstrlen(kFirstOpen)) == 0)
        return firstOpen(argc, argv, QString::fromLocal8Bit(argv[1] + qstrlen(kFirstOpen)));
    QApplication app(argc, argv);
    env();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::vector<double> ms = firstOpens(); !ms.empty()) {
        std::printf("\nfirst open after a start, each start in turn (ms):");
        for (double each : ms)
            std::printf(" %.1f", each);
        std::sort(ms.begin(), ms.end());
        std::printf("\nfirst open after a start, %zu starts: min %.1f ms, median %.1f ms, max %.1f ms\n", ms.size(),
                    ms.front(), ms[ms.size() / 2], ms.back());
    }
    Ombrel::reset();
    return 0;
}
