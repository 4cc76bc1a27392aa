// The form catalogue with years of records: a form's list (getSorted) and its
// titles (getNiceItems) over 10,000 stored submissions, newest first and by a
// sort key, each right after a record of another form changed (cold) and with
// no change (warm); the list right after one of its own submissions changed
// (its date and sort key), over 10,000 and 50,000; and the decode of one
// stored submission of every form.
//
//   build/bench/bench_forms [--benchmark_filter=...]

#include "BenchForms.h"
#include "Config.h"
#include "Json.h"
#include "Ombrel.h"
#include "ProcessSetup.h"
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

    // Stores more submissions of the form until it has `count`.
    void grow(const QString &type, int count)
    {
        int &have = stored[type];
        if (have == 0)
            have = kRecords;
        const auto d = form(type);
        DataObjectList records;
        for (; have < count; ++have)
            records << sample(*d, have);
        if (!records.isEmpty())
            Ombrel::writeAll(records);
    }

    QHash<QString, int> stored;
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

// range(0) as above; range(1): the form's stored submissions. Each time one
// of them is stored again with another date and sort key, as an edit does.
void BM_SortedAfterOneChange(benchmark::State &state)
{
    const auto d = env().form(state.range(0) ? "HazardousProductRecord" : "HealthAndSafetyMeetingRecord");
    const int count = int(state.range(1));
    env().grow(d->id, count);
    d->getSorted();
    int edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int which = (edit * 7919) % count;
        const SubmissionPtr changed = sample(*d, which + ++edit);
        changed->setValue("ID", QStringLiteral("%1-%2").arg(d->id).arg(which), false);
        changed->write();
        state.ResumeTiming();
        if (d->getSorted().size() != count)
            state.SkipWithError("wrong count");
    }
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
BENCHMARK(BM_SortedAfterOneChange)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"byKey", "records"})
    ->Args({0, kRecords})
    ->Args({1, kRecords})
    ->Args({0, 5 * kRecords})
    ->Args({1, 5 * kRecords})
    ->Iterations(20);
BENCHMARK(BM_GetNiceItems)->Unit(benchmark::kMillisecond)->ArgName("byKey")->Arg(0)->Arg(1)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    platform::setUpProcess(); // as the application does
    QCoreApplication app(argc, argv);
    env(); // the store and its records first, so every benchmark reads the same
    registerDecodes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Ombrel::reset();
    return 0;
}
