// The search page's search over 10,000 stored submissions of five forms,
// headless: a keystroke once each submission's lower-cased JSON text is kept
// (warm), the first keystroke of a newly opened page (the texts made, the
// form lists already read), the first keystroke after the store changed
// (a record of another form written, or one of the searched submissions
// stored again, as an edit does), the first keystroke of a page opened after
// such an edit, and beside them a plain scan of the same texts. Prints how
// many times the plain scan the warm search takes.
//
//   build/bench/bench_search [--benchmark_filter=...]

#include "BenchForms.h"
#include "Config.h"
#include "ProcessSetup.h"
#include "RecordFactories.h"
#include "SQLStorage.h"
#include "SubmissionSearch.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace ombrel;
using namespace benchforms;

namespace {

constexpr int kRecords = 10000;
const char *const kForms[] = {"HealthAndSafetyMeetingRecord", "HazardousProductRecord", "Hazard", "EmergencyDrill",
                              "JobSafetyAnalysis"};
// range(0) of the searches: a rare text, and one in every submission.
const QString kTexts[] = {QStringLiteral("entry 42 at"), QStringLiteral("harbour")};

struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;
    QList<std::shared_ptr<const FormDefinition>> definitions;
    QStringList texts; // the searched texts, for the plain scan

    Env()
    {
        Ombrel::setConsoleSink([](const QString &) {});
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"},
                                              {"links/regulator", "https://regulator.example.com/notifications"}}));
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(dir.path() + '/', appRecordFactories(), store);
        const QList<all_forms::Page> pages = all_forms::pages();
        definitions = all_forms::definitions(pages);

        storeEmployees();
        DataObjectList records;
        const int each = kRecords / int(std::size(kForms));
        for (const char *type : kForms) {
            const auto d = all_forms::definitionFor(pages, QLatin1String(type));
            for (int i = 0; i < each; ++i)
                records << sample(*d, i);
        }
        Ombrel::writeAll(records);

        for (const auto &d : std::as_const(definitions)) {
            for (const SubmissionPtr &s : d->getSorted())
                texts << SubmissionSearch::searchText(*s);
        }
    }
};

Env &env()
{
    static Env e;
    return e;
}

void check(benchmark::State &state, qsizetype found)
{
    if (found == 0 || (state.range(0) == 1 && found < kRecords))
        state.SkipWithError("wrong count");
}

void BM_SearchWarm(benchmark::State &state)
{
    SubmissionSearch search(env().definitions);
    search.search(QStringLiteral("x"));
    for (auto _ : state)
        check(state, search.search(kTexts[state.range(0)]).size());
}

// A new page each time, the form lists as the store last left them.
void BM_SearchFirst(benchmark::State &state)
{
    for (const auto &d : std::as_const(env().definitions))
        d->getSorted();
    for (auto _ : state) {
        SubmissionSearch search(env().definitions);
        check(state, search.search(kTexts[state.range(0)]).size());
    }
}

// One of the searched submissions stored again with other values, as an edit does.
void editOne()
{
    static int edits = 0;
    const int each = kRecords / int(std::size(kForms));
    const int which = (edits * 7919) % each;
    const auto d = all_forms::definitionFor(all_forms::pages(), QLatin1String(kForms[edits % std::size(kForms)]));
    const SubmissionPtr changed = sample(*d, which + ++edits);
    changed->setValue("ID", QStringLiteral("%1-%2").arg(d->id).arg(which), false);
    changed->write();
}

// range(1): 0 a record of another form written, 1 a searched submission edited.
void BM_SearchAfterStoreChange(benchmark::State &state)
{
    SubmissionSearch search(env().definitions);
    search.search(QStringLiteral("x"));
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(1))
            editOne();
        else
            touchStore();
        state.ResumeTiming();
        check(state, search.search(kTexts[state.range(0)]).size());
    }
}

// The page opened anew after an edit: its first keystroke.
void BM_SearchNewPageAfterEdit(benchmark::State &state)
{
    SubmissionSearch(env().definitions).search(QStringLiteral("x"));
    for (auto _ : state) {
        state.PauseTiming();
        editOne();
        state.ResumeTiming();
        SubmissionSearch search(env().definitions);
        check(state, search.search(kTexts[state.range(0)]).size());
    }
}

void BM_PlainScan(benchmark::State &state)
{
    const QStringList &texts = env().texts;
    for (auto _ : state) {
        const QString wanted = kTexts[state.range(0)].toLower();
        qsizetype found = 0;
        for (const QString &t : texts)
            found += t.contains(wanted);
        check(state, found);
    }
}

BENCHMARK(BM_SearchWarm)->Unit(benchmark::kMillisecond)->ArgName("common")->Arg(0)->Arg(1);
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond)->ArgName("common")->Arg(0)->Arg(1);
BENCHMARK(BM_SearchFirst)->Unit(benchmark::kMillisecond)->ArgName("common")->Arg(0)->Arg(1)->Iterations(5);
BENCHMARK(BM_SearchAfterStoreChange)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"common", "edit"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(5);
BENCHMARK(BM_SearchNewPageAfterEdit)->Unit(benchmark::kMillisecond)->ArgName("common")->Arg(0)->Arg(1)->Iterations(5);

// The console report, keeping each run's time for the ratios printed after it.
class Reporter : public benchmark::ConsoleReporter
{
public:
    QHash<QString, double> ms;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (!r.error_occurred && r.iterations > 0)
                ms.insert(QString::fromStdString(r.benchmark_name()),
                          r.real_accumulated_time * 1000.0 / double(r.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    platform::setUpProcess(); // as the application does
    QCoreApplication app(argc, argv);
    env(); // the store and its records first, so every benchmark reads the same
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d submissions, %lld searched texts\n", kRecords, qlonglong(env().texts.size()));
    for (const char *arg : {"common:0", "common:1"}) {
        const double warm = reporter.ms.value(QStringLiteral("BM_SearchWarm/%1").arg(QLatin1String(arg)));
        const double plain = reporter.ms.value(QStringLiteral("BM_PlainScan/%1").arg(QLatin1String(arg)));
        if (warm > 0 && plain > 0)
            std::printf("%s: warm search %.2f ms, plain scan %.2f ms, ratio %.2f\n", arg, warm, plain, warm / plain);
    }
    benchmark::Shutdown();
    Ombrel::reset();
    return 0;
}
