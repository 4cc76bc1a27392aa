// The object store with years of records: append, read back and count 10,000
// submissions of realistic size, beside a bare SQLite loop that inserts the
// same rows in one transaction (the floor).
//
//   build/bench/bench_store [--benchmark_filter=...]

#include "Config.h"
#include "DataObject.h"
#include "Json.h"
#include "Ombrel.h"
#include "SQLStorage.h"
#include "StorageFormat.h"

#include "BenchRecords.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace ombrel;
using benchrecords::Submission;

namespace {

constexpr int kRecords = 10000;

DataObjectList makeSubmissions() { return benchrecords::makeSubmissions(kRecords); }

struct BareRow
{
    QByteArray id, state, formType, data, created;
    double latitude, longitude;
};

struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;
    DataObjectList records;
    std::vector<BareRow> bareRows;

    Env()
    {
        open(); // records need their class registered
        records = makeSubmissions();
        for (const DataObjectPtr &r : records)
            bareRows.push_back({r->id().toUtf8(), r->rawValue("State")->toText().toUtf8(),
                                r->rawValue("FormType")->toText().toUtf8(), r->rawValue("Data")->toText().toUtf8(),
                                StorageFormat::formatDate(r->rawValue("Created")->toDateTime()).toUtf8(),
                                r->rawValue("Latitude")->toDouble(), r->rawValue("Longitude")->toDouble()});
    }

    void open()
    {
        Ombrel::reset();
        Ombrel::setConsoleSink([](const QString &) {});
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"}}));
        QFile::remove(dir.filePath("qvl_data.db"));
        QFile::remove(dir.filePath("prefs.dat"));
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(dir.path() + '/', {{"QVLFormSubmission", [] { return std::make_shared<Submission>(); }}},
                             store);
    }
    void fill() { Ombrel::writeInternal(DataSet(records, {Ombrel::getSchema("QVLFormSubmission")})); }
};

Env &env()
{
    static Env e;
    return e;
}

void BM_Append(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        env().open();
        state.ResumeTiming();
        env().fill();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The floor: the same rows, bound by hand, in one transaction.
void BM_BareSqliteLoop(benchmark::State &state)
{
    const std::vector<BareRow> &rows = env().bareRows;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = env().dir.filePath("bare.db");
        QFile::remove(path);
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE s (ID TEXT PRIMARY KEY, State TEXT, FormType TEXT, Data TEXT, Created TEXT, "
                     "Submitted INTEGER, Latitude REAL, Longitude REAL)",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO s VALUES (?,?,?,?,?,?,?,?)", -1, &stmt, nullptr);
        for (const BareRow &r : rows) {
            sqlite3_bind_text(stmt, 1, r.id.constData(), int(r.id.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, r.state.constData(), int(r.state.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, r.formType.constData(), int(r.formType.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 4, r.data.constData(), int(r.data.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 5, r.created.constData(), int(r.created.size()), SQLITE_STATIC);
            sqlite3_bind_int64(stmt, 6, 1);
            sqlite3_bind_double(stmt, 7, r.latitude);
            sqlite3_bind_double(stmt, 8, r.longitude);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ReadAll(benchmark::State &state)
{
    env().open();
    env().fill();
    for (auto _ : state) {
        const DataObjectList all = Query("QVLFormSubmission").all();
        if (all.size() != kRecords)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ReadOneByForm(benchmark::State &state)
{
    env().open();
    env().fill();
    for (auto _ : state) {
        DataObjectPtr newest = Query("QVLFormSubmission")
                                   .where("FormType")
                                   .equalTo("HealthAndSafetyMeetingRecord")
                                   .sortBy("Created", Query::Sort::DECENDING)
                                   .first();
        benchmark::DoNotOptimize(newest);
    }
}

void BM_Count(benchmark::State &state)
{
    env().open();
    env().fill();
    for (auto _ : state) {
        const qint64 n = Ombrel::count(Query("QVLFormSubmission").where("FormType").equalTo("HealthAndSafetyMeetingRecord"));
        if (n != kRecords)
            state.SkipWithError("wrong count");
    }
}

BENCHMARK(BM_BareSqliteLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadOneByForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
