// The form catalogue with years of records: a form's list (getSorted) and its
// titles (getNiceItems) over 10,000 stored submissions, newest first and by a
// sort key, each right after one record changed (cold) and with no change
// (warm); and the decode of one stored submission of every form.
//
//   build/bench/bench_forms [--benchmark_filter=...]

#include "BenchForms.h"
#include "Config.h"
#include "Json.h"
#include "Ombrel.h"
#include "ProcessMemory.h"
#include "RecordFactories.h"
#include "SQLStorage.h"
#include "all_forms.h"
#include "data_manager.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrel;
using namespace benchforms;

namespace {

constexpr int kRecords = 10000;

struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;
    QList<all_forms::Page> pages;

    Env()
    {
        Ombrel::setConsoleSink([](const QString &) {});
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"},
                                              {"links/regulator", "https://regulator.example.com/notifications"}}));
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(dir.path() + '/', appRecordFactories(), store);
        pages = all_forms::pages();

        storeEmployees();
        DataObjectList records;
        for (const char *type : {"HealthAndSafetyMeetingRecord", "HazardousProductRecord"}) {
            const auto d = form(type);
            for (int i = 0; i < kRecords; ++i)
                records << sample(*d, i);
        }
        Ombrel::writeAll(records);
    }

    std::shared_ptr<const FormDefinition> form(const QString &type) const
    {
        return all_forms::definitionFor(pages, type);
    }
};

Env &env()
{
    static Env e;
    return e;
}

// range(0): 0 newest first (toolbox meetings), 1 by a sort key (hazardous products).
// range(1): 1 cold, 0 warm.
void BM_GetSorted(benchmark::State &state)
{
    const auto d = env().form(state.range(0) ? "HazardousProductRecord" : "HealthAndSafetyMeetingRecord");
    const bool cold = state.range(1);
    d->getSorted();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            touchStore();
            state.ResumeTiming();
        }
        if (d->getSorted().size() != kRecords)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The titles of a whole list, as the list draws them.
void BM_GetNiceItems(benchmark::State &state)
{
    const auto d = env().form(state.range(0) ? "HazardousProductRecord" : "HealthAndSafetyMeetingRecord");
    const SubmissionList list = d->getSorted();
    for (auto _ : state) {
        qsizetype length = 0;
        for (const SubmissionPtr &s : list)
            length += d->getSubmissionTitle(s).size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// One stored submission of one form, from its Data text to the values a display reads.
void BM_Decode(benchmark::State &state, QString formType)
{
    const auto d = env().form(formType);
    std::shared_ptr<const FormDefinition> definition = d;
    if (!definition)
        definition = env().form("Hazard")->defaultEdit;
    const SubmissionPtr stored = sample(*definition, 7);
    const QString dataText = stored->getValue("Data").toText();
    const FieldCodecList codecs = fieldCodecs(definition->allFields());
    state.counters["bytes"] = double(dataText.toUtf8().size());
    for (auto _ : state) {
        auto read = std::make_shared<QVLFormSubmission>(definition->id);
        read->setValue("Data", dataText, false);
        const SubmissionPtr decoded = QVLFormSubmission::fromData(codecs, *read);
        benchmark::DoNotOptimize(decoded->data().size());
    }
}

void registerDecodes()
{
    const QList<all_forms::Page> pages = all_forms::pages();
    QStringList types;
    for (const auto &d : all_forms::definitions(pages)) {
        types << d->id;
        if (d->defaultEdit)
            types << d->defaultEdit->id;
    }
    for (const QString &type : types)
        benchmark::RegisterBenchmark(("BM_Decode/" + type).toStdString().c_str(), BM_Decode, type)
            ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_GetSorted)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"byKey", "cold"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(5);
BENCHMARK(BM_GetNiceItems)->Unit(benchmark::kMillisecond)->ArgName("byKey")->Arg(0)->Arg(1)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    DateTime::keepSystemZone(); // as the application does
    platform::keepFreedMemory();
    QCoreApplication app(argc, argv);
    env(); // the store and its records first, so every benchmark reads the same
    registerDecodes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Ombrel::reset();
    return 0;
}
