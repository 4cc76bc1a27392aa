// The object store with years of records: a merge of received records, an
// append, and reading one form type back, each beside its floor in plain
// SQLite (a prepared insert loop in one transaction; a SELECT stepping the
// rows), at 10,000 and 50,000 submissions.
//
//   build/bench/bench_store                  Google Benchmark cases, then the table
//   build/bench/bench_store --benchmark_filter=X   those cases only
//   build/bench/bench_store --table          the table only
//   perf record -g build/bench/bench_store --profile=read   (or merge, append)
//
// The table times each path and its floor as interleaved pairs in this one
// process (floor, path, floor, path, ...) and takes medians, so that whatever
// else the machine does lands on both alike.

#include "Config.h"
#include "DataObject.h"
#include "Json.h"
#include "Ombrel.h"
#include "ProcessSetup.h"
#include "SQLStorage.h"
#include "StorageFormat.h"

#include "BenchRecords.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <sqlite3.h>

using namespace ombrel;
using benchrecords::Submission;

namespace {

constexpr int kRecords = 10000;
// Both read paths filter on this value and the checks expect all records back, so what
// makeSubmissions() builds has to carry it.
const QString kFormType = QStringLiteral("HealthAndSafetyMeetingRecord");

struct Env;
Env &env();

// A record's values already converted to UTF-8, so that the floor times SQLite and not the
// conversion. The insert binds pointers into these arrays, so a row must stay unchanged until its
// step is done.
struct BareRow
{
    QByteArray id, state, formType, data, created;
    double latitude, longitude;
};

// `count` submissions, each created a minute after the one before (a store
// holds years of distinct times, not one), in `state`.
DataObjectList makeRecords(int count, const QString &state)
{
    env(); // the class must be registered
    DataObjectList records = benchrecords::makeSubmissions(count);
    const DateTime first = DateTime::local(2021, 3, 5, 9, 30);
    for (int i = 0; i < count; ++i) {
        records[i]->setValue("State", state, false);
        // The factor is widened before multiplying: from record 35,792 on, i * 60000 no longer
        // fits in 32 bits, and the larger table goes up to 49,999. Record 0 is at 09:30, record 1
        // at 09:31.
        records[i]->setValue("Created", DateTime::fromMSecsSinceEpoch(first.toMSecsSinceEpoch() + qint64(i) * 60000), false);
    }
    return records;
}

// Does all conversion ahead of the timed part, with the date in the store's own text format, so
// that the floor writes the same text for it.
std::vector<BareRow> bareRowsOf(const DataObjectList &records)
{
    std::vector<BareRow> rows;
    rows.reserve(size_t(records.size()));
    for (const DataObjectPtr &r : records)
        rows.push_back({r->id().toUtf8(), r->rawValue("State")->toText().toUtf8(),
                        r->rawValue("FormType")->toText().toUtf8(), r->rawValue("Data")->toText().toUtf8(),
                        StorageFormat::formatDate(r->rawValue("Created")->toDateTime()).toUtf8(),
                        r->rawValue("Latitude")->toDouble(), r->rawValue("Longitude")->toDouble()});
    return rows;
}

// The process-wide test bed: a temporary directory, the store in it and the global Ombrel state
// set up around that store. Calling open() again replaces the store with an empty one, so anything
// written before is gone.
struct Env
{
    // Declared before the store so that it is destroyed after it, and this reference to the
    // database is dropped before the directory is removed.
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;

    Env() { open(); } // records need their class registered

    QString storePath() const { return dir.filePath("qvl_data.db"); }

    // A new, empty store.
    void open()
    {
        // The old store is let go and Ombrel reset before the files are removed and a new store is
        // made at the same path. open() must not call env(), because its first run happens while
        // env()'s static is still being constructed.
        store.reset();
        Ombrel::reset();
        // Swallows console messages, so they neither mix with the results nor cost output time.
        Ombrel::setConsoleSink([](const QString &) {});
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"}}));
        QFile::remove(storePath());
        QFile::remove(dir.filePath("prefs.dat"));
        store = std::make_shared<SQLStorage>(storePath());
        Ombrel::initDefaults(dir.path() + '/', {{"QVLFormSubmission", [] { return std::make_shared<Submission>(); }}},
                             store);
        // A store in use has its tables (tombstones' too), as the floor has its own.
        Ombrel::deleteObjects({});
    }
    // Looks up the schema by name, so it works only once open() has registered the class.
    static DataSet setOf(const DataObjectList &records)
    {
        return DataSet(records, {Ombrel::getSchema("QVLFormSubmission")});
    }
};

// Built on first use, which opens the first store. The reference stays valid across later open()
// calls, as these change the contents and not the object.
Env &env()
{
    static Env e;
    return e;
}

// ---- the paths and their floors --------------------------------------------

void append(const DataObjectList &records)
{
    Ombrel::writeInternal(Env::setOf(records));
}

// Hands the records over as an update received from elsewhere. The result says whether it was
// accepted, so that callers can report a failure that would otherwise pass for a fast merge.
bool merge(const DataObjectList &records)
{
    DataSet received = Env::setOf(records);
    received.metaData.databaseVersion = 42;
    return Ombrel::processUpdate(received).status == Status::SUCCESS;
}

// The same rows, bound by hand from ready UTF-8, in one transaction into a
// new file. `before` and `after` run untimed.
template<typename Timer>
void bareInsert(const std::vector<BareRow> &rows, Timer &timer)
{
    const QString path = env().dir.filePath("bare.db");
    QFile::remove(path);
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE s (ID TEXT PRIMARY KEY, State TEXT, FormType TEXT, Data TEXT, Created TEXT, "
                 "Submitted INTEGER, Latitude REAL, Longitude REAL)",
                 nullptr, nullptr, nullptr);
    // Creating the file and the table stays outside the timing, as env().open() does for the
    // store. Preparing the statement and the COMMIT are inside, so the floor includes getting the
    // transaction written.
    timer.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO s VALUES (?,?,?,?,?,?,?,?)", -1, &stmt, nullptr);
    for (const BareRow &r : rows) {
        // SQLITE_STATIC makes SQLite use the row's bytes in place without copying. That holds
        // because the rows outlive the loop and each binding is replaced before the next step.
        sqlite3_bind_text(stmt, 1, r.id.constData(), int(r.id.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, r.state.constData(), int(r.state.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, r.formType.constData(), int(r.formType.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 4, r.data.constData(), int(r.data.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 5, r.created.constData(), int(r.created.size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 6, 1);
        sqlite3_bind_double(stmt, 7, r.latitude);
        sqlite3_bind_double(stmt, 8, r.longitude);
        sqlite3_step(stmt);
        // A statement that has been stepped takes no new bindings until it is reset.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    timer.stop();
    sqlite3_close(db);
}

// The floor of a read: the store's own rows of one form type, every column's text touched.
qint64 plainSelect(const QString &path)
{
    sqlite3 *db = nullptr;
    // A second, read-only connection to the store's file. Opening it and preparing the statement
    // are part of the time the callers measure, unlike in bareInsert().
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"QVLFormSubmission\" WHERE \"FormType\" = ?", -1, &stmt, nullptr);
    const QByteArray formType = kFormType.toUtf8();
    sqlite3_bind_text(stmt, 1, formType.constData(), int(formType.size()), SQLITE_STATIC);
    qint64 bytes = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const unsigned char *text = sqlite3_column_text(stmt, c);
            // Adding the length and the first byte makes the text really be fetched and read:
            // "CREATED" adds 7 + 67 = 74. A NULL column adds 0, and an empty text has its
            // terminator as first byte, so it adds 0 too. The text is asked for before the length,
            // so that the length is that of the converted text.
            bytes += text ? sqlite3_column_bytes(stmt, c) + text[0] : 0;
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return bytes;
}

// Uses the same filter as plainSelect(), so both go through the same rows; here they come back as
// objects.
DataObjectList storeRead()
{
    return Query("QVLFormSubmission").where("FormType").equalTo(kFormType).all();
}

// ---- Google Benchmark cases (10,000 records) --------------------------------

struct GbTimer
{
    benchmark::State &state;
    void start() { state.ResumeTiming(); }
    void stop() { state.PauseTiming(); }
};

// Built once and shared by the cases. The records are kept across open() calls, which replace the
// store but not these objects.
const DataObjectList &created10k()
{
    static const DataObjectList records = makeRecords(kRecords, "CREATED");
    return records;
}

void BM_BareSqliteLoop(benchmark::State &state)
{
    const std::vector<BareRow> rows = bareRowsOf(created10k());
    GbTimer timer{state};
    for (auto _ : state) {
        // Pause and resume have to alternate. Timing is paused here, resumed and paused again by
        // the timer inside bareInsert(), and resumed below, because the loop expects a running
        // clock when the iteration ends.
        state.PauseTiming();
        bareInsert(rows, timer);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Append(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration appends to an empty store; without this the second one would meet the
        // same IDs again.
        env().open();
        state.ResumeTiming();
        append(created10k());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Reads without a filter. The store is filled once, as reading leaves it unchanged. The list is
// destroyed inside the iteration, so freeing the objects counts here, whereas the table's read
// stops its timer before that.
void BM_ReadAll(benchmark::State &state)
{
    env().open();
    append(created10k());
    for (auto _ : state) {
        const DataObjectList all = Query("QVLFormSubmission").all();
        if (all.size() != kRecords)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// All 10,000 records match the filter and each has its own creation time, so there is exactly one
// newest to find.
void BM_ReadOneByForm(benchmark::State &state)
{
    env().open();
    append(created10k());
    for (auto _ : state) {
        DataObjectPtr newest = Query("QVLFormSubmission")
                                   .where("FormType")
                                   .equalTo(kFormType)
                                   .sortBy("Created", Query::Sort::DECENDING)
                                   .first();
        benchmark::DoNotOptimize(newest);
    }
}

void BM_Count(benchmark::State &state)
{
    env().open();
    append(created10k());
    for (auto _ : state) {
        const qint64 n = Ombrel::count(Query("QVLFormSubmission").where("FormType").equalTo(kFormType));
        if (n != kRecords)
            state.SkipWithError("wrong count");
    }
}

// The first three cases handle all records in each iteration and are held to five; for the other
// two the library picks the count.
BENCHMARK(BM_BareSqliteLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadOneByForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count)->Unit(benchmark::kMillisecond);

// ---- interleaved pairs --------------------------------------------------------

double cpuMs()
{
    // Counts CPU time of all threads in the process but not time spent waiting, for example for
    // the disk. A large gap to the wall time therefore points to waiting. 1 s and 500,000,000 ns
    // give 1500 ms.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double wallMs()
{
    // The steady clock does not jump when the system time is set; only differences between two
    // readings mean anything.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times what runs between start() and stop().
struct PairTimer
{
    // stop() overwrites rather than adds, so a timer holds its last start/stop pair, and zeros if
    // it was not used.
    double wall0 = 0, cpu0 = 0, wall = 0, cpu = 0;
    void start()
    {
        wall0 = wallMs();
        cpu0 = cpuMs();
    }
    void stop()
    {
        wall = wallMs() - wall0;
        cpu = cpuMs() - cpu0;
    }
};

// Takes a copy, since sorting must not disturb the caller's list. Seven values give the fourth
// smallest, four give the mean of the middle two. The list must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Medians in milliseconds, each taken on its own, so the wall and CPU figures of one side may come
// from different rounds.
struct Figures
{
    double anchorWall, anchorCpu, subjectWall, subjectCpu;
};

// `anchor` and `subject` each time one run with the timer they are given.
template<typename Anchor, typename Subject>
Figures pairs(int rounds, Anchor anchor, Subject subject)
{
    std::vector<double> aw, ac, sw, sc;
    for (int i = 0; i < rounds; ++i) {
        // New timers each round, with the anchor directly before its subject, so that a slow spell
        // of the machine tends to touch both. rounds must be at least 1, or median() gets an empty
        // list.
        PairTimer a, s;
        anchor(a);
        subject(s);
        aw.push_back(a.wall);
        ac.push_back(a.cpu);
        sw.push_back(s.wall);
        sc.push_back(s.cpu);
    }
    return {median(aw), median(ac), median(sw), median(sc)};
}

void runTable()
{
    struct Row
    {
        const char *path;
        int size;
        double goal;
        Figures f;
    };
    std::vector<Row> table;
    // Works because the sizes run upwards: the row for 10,000 is printed, and its time stored,
    // before the row for 50,000 with the same path looks it up.
    std::map<std::string, double> at10k; // subject wall by path

    for (const int size : {10000, 50000}) {
        const int rounds = size > 10000 ? 5 : 7;
        std::fprintf(stderr, "making %d records...\n", size);
        const DataObjectList created = makeRecords(size, "CREATED");
        const DataObjectList synced = makeRecords(size, "SYNCED");
        const std::vector<BareRow> bare = bareRowsOf(created);
        auto bareAnchor = [&](PairTimer &t) { bareInsert(bare, t); };

        // Filled once for all read rounds. These have to come before the merge and append rounds,
        // which replace the store with an empty one.
        env().open();
        append(created);
        const QString path = env().storePath();
        table.push_back({"read one form type", size, 3.0, pairs(rounds, [&](PairTimer &t) {
                             t.start();
                             benchmark::DoNotOptimize(plainSelect(path));
                             t.stop();
                         }, [&](PairTimer &t) {
                             t.start();
                             const DataObjectList all = storeRead();
                             t.stop();
                             // Checked after the timer has stopped. A wrong count is reported on
                             // stderr and the row is still printed, so stderr has to be read along
                             // with the table.
                             if (all.size() != size)
                                 std::fprintf(stderr, "read %lld of %d\n", qlonglong(all.size()), size);
                         })});

        table.push_back({"merge (processUpdate)", size, 1.3, pairs(rounds, bareAnchor, [&](PairTimer &t) {
                             // Untimed, and needed every round so that the merge goes into an
                             // empty store, as the floor goes into a new file.
                             env().open();
                             t.start();
                             const bool ok = merge(synced);
                             t.stop();
                             if (!ok)
                                 std::fprintf(stderr, "merge failed\n");
                         })});
        table.push_back({"append (writeInternal)", size, 1.3, pairs(rounds, bareAnchor, [&](PairTimer &t) {
                             env().open();
                             t.start();
                             append(created);
                             t.stop();
                         })});
    }

    std::printf("\n%-24s %6s %20s %20s %12s %6s %9s\n", "path", "size", "anchor ms wall/cpu",
                "subject ms wall/cpu", "ratio w/cpu", "goal", "50k/10k");
    for (const Row &r : table) {
        // A ratio of medians: 26 ms against a floor of 20 ms gives 1.30, just at the goal for
        // merge and append.
        const double ratioWall = r.f.subjectWall / r.f.anchorWall;
        const double ratioCpu = r.f.subjectCpu / r.f.anchorCpu;
        // Stays empty for the smaller size. For the larger one, 210 ms after 40 ms prints 5.25x,
        // where five times the records would ideally take five times as long.
        char growth[16] = "";
        if (r.size == 10000)
            at10k[r.path] = r.f.subjectWall;
        else
            std::snprintf(growth, sizeof growth, "%.2fx", r.f.subjectWall / at10k[r.path]);
        std::printf("%-24s %6d %9.1f /%8.1f %9.1f /%8.1f %5.2f /%5.2f %5.1fx %9s\n", r.path, r.size,
                    r.f.anchorWall, r.f.anchorCpu, r.f.subjectWall, r.f.subjectCpu, ratioWall, ratioCpu, r.goal,
                    growth);
    }
    std::printf("goal: ratio at most the goal; 50k/10k at most 5.5x (linear)\n");
}

} // namespace

// For perf: one path, 10,000 records, many times over.
void profile(const QByteArray &path)
{
    const DataObjectList created = makeRecords(kRecords, "CREATED");
    const DataObjectList synced = makeRecords(kRecords, "SYNCED");
    env().open();
    append(created);
    for (int i = 0; i < 20; ++i) {
        if (path == "read") {
            // The floor runs next to the store's read, so one profile shows the cost of both.
            benchmark::DoNotOptimize(plainSelect(env().storePath()));
            benchmark::DoNotOptimize(storeRead());
            continue;
        }
        // Opening the store is repeated for each write round and so shows up in the profile too.
        // Any path other than read and merge, a misspelt one included, runs append.
        env().open();
        if (path == "merge")
            merge(synced);
        else
            append(created);
    }
}

int main(int argc, char **argv)
{
    platform::setUpProcess(); // as the application does
    QCoreApplication app(argc, argv);
    if (argc == 2 && QByteArray(argv[1]).startsWith("--profile=")) {
        // The option's name with its equals sign is 10 characters long, so "--profile=read" leaves
        // "read". This mode and --table are recognised only as the sole argument.
        profile(QByteArray(argv[1]).mid(10)); // read, merge or append
        return 0;
    }
    if (argc == 2 && QByteArray(argv[1]) == "--table") {
        runTable();
        return 0;
    }
    bool filtered = false;
    // Looked for before Initialize(), which removes the options it recognises from argv. With a
    // filter given, the table is left out.
    for (int i = 1; i < argc; ++i)
        filtered = filtered || QByteArray(argv[i]).startsWith("--benchmark_filter");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!filtered)
        runTable();
    return 0;
}
