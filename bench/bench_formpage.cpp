// Opening a form page over years of records: 10,000 toolbox meetings in the
// store, the page built and shown until its list is on screen, with the
// store's reads warm (opened before) and cold (the store just changed).
//
//   build/bench/bench_formpage [--benchmark_filter=...]

#include "BenchForms.h"
#include "Config.h"
#include "FormPage.h"
#include "Ombrel.h"
#include "RecordFactories.h"
#include "SQLStorage.h"
#include "SubmissionPage.h"
#include "all_forms.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

constexpr int kRecords = 10000;

struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;
    std::shared_ptr<const FormDefinition> meeting;

    Env()
    {
        Ombrel::setConsoleSink([](const QString &) {});
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"}}));
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(dir.path() + '/', appRecordFactories(), store);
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
        FormPage page(env().meeting);
        page.resize(1024, 700);
        page.show();
        QSignalSpy loaded(page.list(), &SubmissionPage::loaded);
        if (!loaded.wait(30000)) {
            state.SkipWithError("the list never loaded");
            return;
        }
        // Layout and the first paint of the list.
        benchmark::DoNotOptimize(page.grab().width());
        if (page.list()->submissions().size() != kRecords)
            state.SkipWithError("wrong count");
    }
}

BENCHMARK(BM_OpenFormPage)->Unit(benchmark::kMillisecond)->ArgName("cold")->Arg(0)->Arg(1)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    env();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Ombrel::reset();
    return 0;
}
