// The submission manager's reads with years of records (10,000 stored
// submissions), beside the store's bare read of the same rows, and the
// employee-link repair over 2,000 submissions and 200 employees. Ends with a
// table at 10,000 and 50,000: the first read after the store changed beside a
// plain SELECT of the same rows (medians of interleaved pairs), and the read
// after one record changed.
//
//   build/bench/bench_data [--benchmark_filter=...]

#include "BenchRecords.h"
#include "Config.h"
#include "Ombrel.h"
#include "ProcessSetup.h"
#include "RecordFactories.h"
#include "SQLStorage.h"
#include "data_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace ombrel;

namespace {

struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;

    void open()
    {
        Ombrel::reset();
        Ombrel::setConsoleSink([](const QString &) {});
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"}}));
        QFile::remove(dir.filePath("qvl_data.db"));
        QFile::remove(dir.filePath("prefs.dat"));
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(dir.path() + '/', appRecordFactories(), store);
    }

    // `meetings` meeting records naming employees, plus `employees` employee records.
    void fill(int meetings, int employees)
    {
        open();
        DataObjectList records;
        const DataObjectList shaped = benchrecords::makeSubmissions(meetings);
        for (int i = 0; i < meetings; ++i) {
            auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
            const DataObjectPtr &from = shaped[i];
            s->setValue("ID", from->id(), false);
            s->setValue("State", "SYNCED", false);
            ValueMap data = Json::parseValue(from->rawValue("Data")->toText().toUtf8()).toMap();
            data.insert("Employee", Value(QStringLiteral("Employee %1").arg(i % qMax(1, employees))));
            s->setValue("Data", QString::fromUtf8(Json::dumpValue(Value(data))), false);
            s->setValue("Created", DateTime::local(2020 + i % 5, 1 + i % 12, 1 + i % 28, 9), false);
            records << s;
        }
        for (int e = 0; e < employees; ++e) {
            auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Employee"));
            s->setValue("ID", QStringLiteral("emp%1").arg(e), false);
            s->setValue("State", "SYNCED", false);
            s->setValue("Data", QStringLiteral("{\"Name\":\"Employee %1\",\"Phone\":\"021 %1\"}").arg(e), false);
            s->setValue("Created", DateTime::local(2019, 1, 1), false);
            records << s;
        }
        Ombrel::writeInternal(DataSet(records, {Ombrel::getSchema("QVLFormSubmission")}));
    }
};

Env &env()
{
    static Env e;
    return e;
}

void BM_StoreReadAll(benchmark::State &state)
{
    env().fill(10000, 200);
    for (auto _ : state) {
        const qsizetype n = Query("QVLFormSubmission").where("FormType").equalTo("HealthAndSafetyMeetingRecord").all().size();
        if (n != 10000)
            state.SkipWithError("wrong count");
    }
}

// One record changes: what the reads keep follows it.
void touchStore()
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Unrelated"));
    s->write();
}

// cold: the first read after one record changed; warm: the reads after it. The
// summary at the end times a read after every record changed.
void BM_GetAllSubmissions(benchmark::State &state)
{
    env().fill(10000, 200);
    const bool cold = state.range(0);
    data_manager::getAllSubmissions("HealthAndSafetyMeetingRecord");
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            touchStore();
            state.ResumeTiming();
        }
        if (data_manager::getAllSubmissions("HealthAndSafetyMeetingRecord").size() != 10000)
            state.SkipWithError("wrong count");
    }
}

void BM_GetEmployees(benchmark::State &state)
{
    env().fill(10000, 200);
    const bool cold = state.range(0);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            touchStore();
            state.ResumeTiming();
        }
        if (data_manager::getEmployees().size() != 200)
            state.SkipWithError("wrong count");
    }
}

// A suggestion list: the distinct values of one key over every submission of a form.
void BM_GetField(benchmark::State &state)
{
    env().fill(10000, 200);
    const bool cold = state.range(0);
    data_manager::getField("HealthAndSafetyMeetingRecord", "Location");
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            touchStore();
            state.ResumeTiming();
        }
        if (data_manager::getField("HealthAndSafetyMeetingRecord", "Location").size() != 50)
            state.SkipWithError("wrong count");
    }
}

// The count of changes waiting to upload, taken again after every store
// change while the home screen is open: 10,000 synced records, 10 waiting.
void BM_WaitingCount(benchmark::State &state)
{
    env().fill(10000, 200);
    for (int i = 0; i < 10; ++i) {
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
        s->setData(ValueMap{{"Topic", Value(QStringLiteral("waiting %1").arg(i))}});
        s->write();
    }
    for (auto _ : state) {
        if (Ombrel::countUpdated() != 10)
            state.SkipWithError("wrong count");
    }
}

// A title or PDF row naming the employee stored by the picker (the last of
// 200 employees, by its record ID), among 10,000 records.
void BM_EmployeeNameByID(benchmark::State &state)
{
    env().fill(10000, 200);
    const ValueMap data{{"EmployeeID", Value(QStringLiteral("emp199"))}};
    for (auto _ : state) {
        if (data_manager::getEmployeeName(data) != QLatin1String("Employee 199"))
            state.SkipWithError("wrong name");
    }
}

void BM_FixMembersEntries(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        env().fill(2000, 200);
        state.ResumeTiming();
        data_manager::fixMembersEntries();
    }
}

BENCHMARK(BM_StoreReadAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetAllSubmissions)->Unit(benchmark::kMillisecond)->ArgName("cold")->Arg(1)->Arg(0)->Iterations(3);
BENCHMARK(BM_GetEmployees)->Unit(benchmark::kMillisecond)->ArgName("cold")->Arg(1)->Arg(0)->Iterations(3);
BENCHMARK(BM_GetField)->Unit(benchmark::kMillisecond)->ArgName("cold")->Arg(1)->Arg(0)->Iterations(3);
BENCHMARK(BM_WaitingCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmployeeNameByID)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixMembersEntries)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- the summary table ---------------------------------------------------------

template<typename F>
double millis(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The floor: the same rows stepped by hand, every column's text read.
qsizetype plainSelect(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"QVLFormSubmission\" WHERE \"FormType\" = ?", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, "HealthAndSafetyMeetingRecord", -1, SQLITE_STATIC);
    qsizetype rows = 0;
    size_t bytes = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_text(stmt, c))
                bytes += size_t(sqlite3_column_bytes(stmt, c));
        }
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(bytes);
    return rows;
}

struct Figures
{
    double select, cold, oneChange;
};

Figures measure(int n)
{
    env().fill(n, 200);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(env().dir.filePath("qvl_data.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QString type = QStringLiteral("HealthAndSafetyMeetingRecord");
    std::vector<double> select, cold, oneChange;
    for (int pair = 0; pair < 5; ++pair) {
        select.push_back(millis([&] {
            if (plainSelect(db) != n)
                std::abort();
        }));
        // Opening another store file counts as a change to every record.
        { SQLStorage elsewhere(env().dir.filePath("elsewhere.db")); }
        cold.push_back(millis([&] {
            if (data_manager::getAllSubmissions(type).size() != n)
                std::abort();
        }));
    }
    const SubmissionList all = data_manager::getAllSubmissions(type);
    for (int i = 0; i < 5; ++i) {
        const SubmissionPtr s = all[i * 7]->copy();
        s->data().insert("Location", Value(QStringLiteral("Moved to site %1").arg(i)));
        s->write();
        oneChange.push_back(millis([&] {
            if (data_manager::getAllSubmissions(type).size() != n)
                std::abort();
        }));
    }
    sqlite3_close(db);
    return {median(select), median(cold), median(oneChange)};
}

void printSummary()
{
    const Figures small = measure(10000);
    const Figures large = measure(50000);
    std::printf("\nSubmission reads, medians of 5 (ms)\n");
    std::printf("%-46s %9s %9s %7s %8s\n", "path", "10,000", "50,000", "50k/10k", "goal");
    std::printf("%-46s %9.1f %9.1f %7.2f %8s\n", "plain SELECT of the rows (anchor)", small.select, large.select,
                large.select / small.select, "");
    std::printf("%-46s %9.1f %9.1f %7.2f %8s\n", "first getAllSubmissions after a store change", small.cold,
                large.cold, large.cold / small.cold, "<= 5.5");
    std::printf("%-46s %9.2f %9.2f %7s %8s\n", "  ratio to the anchor", small.cold / small.select,
                large.cold / large.select, "", "<= 4");
    std::printf("%-46s %9.2f %9.2f %7.2f %8s\n", "read again after one record changed", small.oneChange,
                large.oneChange, large.oneChange / small.oneChange, "<= 10ms");
}

} // namespace

int main(int argc, char **argv)
{
    platform::setUpProcess(); // as the application does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    Ombrel::reset();
    return 0;
}
