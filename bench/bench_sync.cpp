// Synchronisation with years of records, against the reference server as a
// separate process on loopback:
//  - a full first sync of 10,000 records, beside the time the server alone
//    needs to produce that data set (a bare signed GET, body read, nothing merged);
//  - a post of 10,000 pending records, beside the time the server alone needs
//    to accept the same data set (a bare signed POST of bytes made beforehand).
// The difference is the client's share: collecting, serialising, parsing, merging.
//
//   build/bench/bench_sync [--benchmark_filter=...]

#include "BenchRecords.h"
#include "Config.h"
#include "NetworkUpdate.h"
#include "Ombrel.h"
#include "ProcessSetup.h"
#include "SQLStorage.h"
#include "ServerProcess.h"
#include "SimpleNetworkUpdate.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrel;
using benchrecords::Submission;

namespace {

constexpr int kRecords = 10000;
const QString syncAccount = QStringLiteral("sync@bench.example");
const QString postAccount = QStringLiteral("post@bench.example");
const QString password = QStringLiteral("bench password");

// One server process and one client set-up shared by the benchmarks in this program. Members are
// destroyed in reverse order of declaration, so nam and the store go before the temporary
// directory and the server they use.
struct World
{
    testsupport::ServerProcess server;
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;
    // Numbers the generated data sets: the first gets the prefix "b0-", the next "b1-", so records
    // made for one iteration don't carry the prefix of an earlier one.
    int batch = 0;
    // Stays false when the server doesn't start or when the first log-in or post fails; a
    // benchmark must check it before using anything else here.
    bool ready = false;

    World()
    {
        if (!server.start()) {
            qWarning("server: %s", qPrintable(server.lastError()));
            return;
        }
        server.addAccount(syncAccount, password);
        server.addAccount(postAccount, password);
        Ombrel::setConsoleSink([](const QString &) {});
        // The address and keys come from the running server, so this has to follow a successful
        // start() and the creation of the accounts.
        Config::setGlobal(Config::fromValues({{"sync/base_url", server.baseUrl()},
                                              {"sync/app_key", server.appKey()},
                                              {"sync/hmac_key", server.hmacKey()},
                                              {"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"}}));
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(dir.path() + '/', {{"QVLFormSubmission", [] { return std::make_shared<Submission>(); }}},
                             store);
        // The account to fetch from holds exactly kRecords records.
        ready = logIn(syncAccount) && post(freshRecords());
    }

    // Blocks until the coroutine ends. The session is global to Ombrel, so logging in here also
    // decides whose account later updates and posts use.
    bool logIn(const QString &account)
    {
        return QCoro::waitFor(Ombrel::logIn(account, password)).ok();
    }

    DataObjectList freshRecords() { return benchrecords::makeSubmissions(kRecords, QStringLiteral("b%1-").arg(batch++)); }

    // Writes the records to the local store first, since postUpdate() takes no records itself and
    // sends what is pending there.
    bool post(const DataObjectList &records)
    {
        Ombrel::writeInternal(DataSet(records, {Ombrel::getSchema("QVLFormSubmission")}));
        return QCoro::waitFor(Ombrel::postUpdate()).ok();
    }

    // A signed request of our own, with the headers the updater would send.
    QByteArray raw(const QString &path, const std::optional<QByteArray> &body)
    {
        Ombrel::networkUpdater()->setAppKeys({Ombrel::appKey(), Ombrel::hmacKey(), Ombrel::getDeviceID(), QString()});
        QNetworkRequest request(QUrl(server.baseUrl() + path));
        // The headers depend on the body, as the server computes its signature over the received
        // bytes. A GET is therefore signed over an empty array.
        for (const auto &[name, value] : SimpleNetworkUpdate::headersFor(body.value_or(QByteArray())))
            request.setRawHeader(name, value);
        QNetworkReply *reply = body ? nam.sendCustomRequest(request, "POST", *body) : nam.get(request);
        // The reply finishes through the event loop, so a local loop turns the request into a
        // blocking call. Connecting after sending is fine, because nothing is delivered before
        // exec().
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QByteArray answer = reply->readAll();
        delete reply;
        // A failed connection has no status attribute, which reads as 0, and ends up here like a
        // refusal. Callers see only an empty array, so a 200 with an empty body counts as a
        // failure too.
        return code == 200 ? answer : QByteArray();
    }

    QNetworkAccessManager nam;
};

std::unique_ptr<World> g_world;

// Built on first use, within the first benchmark that runs, so its start-up and first post of
// 10,000 records fall outside the timed loops.
World &world()
{
    if (!g_world)
        g_world = std::make_unique<World>();
    return *g_world;
}

// Logs in again because another benchmark may have left the post account signed in.
void BM_FirstSync(benchmark::State &state)
{
    World &w = world();
    if (!w.ready || !w.logIn(syncAccount))
        return state.SkipWithError("no server");
    for (auto _ : state) {
        state.PauseTiming();
        // Empties the local store off the clock; without it the second iteration would no longer
        // be a first sync.
        Ombrel::clearData(true);
        state.ResumeTiming();
        if (!QCoro::waitFor(Ombrel::update()).ok())
            state.SkipWithError("update failed");
    }
    // The store is cleared before each iteration, so this checks the last fetch only. It relies on
    // posts from the other benchmarks going to postAccount, which keeps this account at kRecords.
    if (Ombrel::count(Query("QVLFormSubmission")) != kRecords)
        state.SkipWithError("wrong number of records fetched");
}

void BM_ServerProducesSync(benchmark::State &state)
{
    World &w = world();
    if (!w.ready || !w.logIn(syncAccount))
        return state.SkipWithError("no server");
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray body = w.raw(QStringLiteral("/ombrel/sync/"), std::nullopt);
        if (body.isEmpty())
            state.SkipWithError("sync failed");
        bytes = body.size();
    }
    // Size of the last answer in units of a million bytes: 2,500,000 bytes shows as 2.5.
    state.counters["MB"] = double(bytes) / 1e6;
}

void BM_PostPending(benchmark::State &state)
{
    World &w = world();
    if (!w.ready || !w.logIn(postAccount))
        return state.SkipWithError("no server");
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing, generating and storing stay off the clock; collecting the pending records,
        // serialising and sending them are timed.
        Ombrel::clearData(true);
        Ombrel::writeInternal(DataSet(w.freshRecords(), {Ombrel::getSchema("QVLFormSubmission")}));
        state.ResumeTiming();
        if (!QCoro::waitFor(Ombrel::postUpdate()).ok())
            state.SkipWithError("post failed");
    }
    // A post can report success and still leave records marked as changed, so the pending set is
    // checked as well.
    if (!Ombrel::getUpdated().objects.isEmpty())
        state.SkipWithError("records left pending");
}

void BM_ServerAcceptsPost(benchmark::State &state)
{
    World &w = world();
    if (!w.ready || !w.logIn(postAccount))
        return state.SkipWithError("no server");
    for (auto _ : state) {
        state.PauseTiming();
        // Serialised before the clock resumes, which leaves the request, its signing and the
        // server's work in the measured time.
        const QByteArray body = Ombrel::serilize(DataSet(w.freshRecords(), {Ombrel::getSchema("QVLFormSubmission")}));
        state.ResumeTiming();
        if (w.raw(QStringLiteral("/ombrel/update"), body).isEmpty())
            state.SkipWithError("post refused");
    }
}

// The iteration count is fixed, so a plain run sends 3 x 10,000 records in each of the two post
// benchmarks, 60,000 in all, to postAccount.
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServerProducesSync)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PostPending)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServerAcceptsPost)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    platform::setUpProcess(); // as the application does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset(); // the server process and sockets go before the application object
    Ombrel::reset();
    return 0;
}
