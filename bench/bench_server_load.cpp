// The reference server under load, as a separate process on loopback:
// N signed-in clients sync (a signed GET of their changes, and every fifth
// time a small signed update) as fast as the server answers, first alone,
// then while a hostile client (a thread per attack, blocking sockets) keeps
// sending oversized bodies without and with credentials, heads a byte at a
// time, 3 MB HTML conversions (more at once than the server runs) and wrong
// passwords for the whole run; how many of each it sent and how they were
// answered is printed. Printed: requests per second, the honest
// clients' 99th-percentile latency in both runs and their ratio, and the
// server's peak resident memory (VmHWM from /proc; conversion children are
// separate processes and not counted).
//
//   build/bench/bench_server_load [clients=8] [requests per client=600]

#include "ServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by every account that main creates and by login(), so each sign-in made through login()
// uses the right password. The guessing attack sends "guess0", "guess1" and so on, none of which
// equals it.
const QString password = QStringLiteral("bench password 1");

// Request signature: HMAC-SHA1 over the raw body bytes, keyed with the UTF-8 key and written as
// hex. A GET is signed over an empty body. The bytes signed must be exactly the bytes sent, so
// callers build the body once and pass the same array to both.
QByteArray sign(const QString &key, const QByteArray &body)
{
    return QMessageAuthenticationCode::hash(body, key.toUtf8(), QCryptographicHash::Sha1).toHex();
}

// Builds a one-object update. The record ID joins the client index and that client's request
// counter, so client 2's tenth request carries "c2-10" and no two updates in one run share an ID.
// The rest of the text holds no other % sign, which matters because arg() would treat a % followed
// by a digit as a placeholder.
QByteArray updateBody(int client, int n)
{
    return QStringLiteral("{\"metaData\":{\"updateTime\":\"Tue Mar 5 2024 02:30:00 PM\",\"databaseVersion\":\"0\","
                          "\"ombrelVersion\":\"0.1.1\"},\"schemas\":[{\"name\":\"QVLFormSubmission\",\"fields\":["
                          "{\"name\":\"ID\",\"dataType\":\"String\"},{\"name\":\"State\",\"dataType\":\"String\"},"
                          "{\"name\":\"Data\",\"dataType\":\"String\"},{\"name\":\"FormType\",\"dataType\":\"String\"}]}],"
                          "\"objects\":[{\"schema\":\"QVLFormSubmission\",\"data\":{\"0\":\"c%1-%2\",\"1\":\"CREATED\","
                          "\"2\":\"{\\\"Hazard\\\":\\\"Ladder footing\\\"}\",\"3\":\"Hazard\"}}]}")
        .arg(client)
        .arg(n)
        .toUtf8();
}

// Signs in over HTTP and returns the session token, or an empty array when the answer holds none,
// which main treats as fatal for the honest accounts. It blocks in a local event loop until the
// reply finishes, and it has no timeout of its own.
QByteArray login(testsupport::ServerProcess &server, const QString &email)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/ombrel/login/")));
    request.setRawHeader("X-Ombrel-Auth", sign(server.hmacKey(), {}));
    request.setRawHeader("X-Ombrel-Key", server.appKey().toUtf8());
    request.setRawHeader("Authorization", "Basic " + (email + u':' + password).toUtf8().toBase64());
    QNetworkReply *reply = nam.get(request);
    QEventLoop loop;
    // Connecting after get() is early enough, because the reply finishes from the event loop,
    // which does not run before exec().
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    // The reply must go before the function returns: nam is its parent and lives on this stack
    // frame, so a deleteLater() would outlive its owner.
    delete reply;
    const qsizetype at = body.indexOf("\"AuthToken\":\"");
    if (at < 0)
        return {};
    // The searched text, both name quotes, the colon and the opening value quote included, is 13
    // characters long, so the token starts at at + 13 and runs to the next quote.
    const qsizetype from = at + 13;
    return body.mid(from, body.indexOf('"', from) - from);
}

// Reads one kB figure from the process's status file. A line such as "VmHWM:   204800 kB" is cut
// after the field name, trimmed and split at the space, which gives 204800. The result is -1 when
// the file cannot be opened or the field is absent. The process must still be running, so main
// asks before the server goes away.
qint64 peakRssKb(qint64 pid, const char *field = "VmHWM:")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf(field);
    if (at < 0)
        return -1;
    const qsizetype from = at + qsizetype(qstrlen(field));
    return text.mid(from, text.indexOf('\n', at) - from).trimmed().split(' ').first().toLongLong();
}

// One honest device: one request at a time, the next as soon as the last is answered.
struct Honest
{
    int index = 0;
    QByteArray token;
    QNetworkAccessManager nam;
    int left = 0;
    int sent = 0;
    int failures = 0;
    // Only answers to GETs move this on. An update's answer leaves it alone, so the next sync
    // still asks from the last version a sync returned.
    QByteArray version = "0"; // the database version reached, as a device keeps it
    // One clock is enough because a client has a single request in flight; next() restarts it just
    // before each send.
    QElapsedTimer clock;
    // Shared by all clients of a run without a lock: every reply is handled on the one thread that
    // runs the event loop in runHonest().
    std::vector<double> *latencies = nullptr;
    std::function<void()> done;
    QString base;
    QString appKey;
    QString hmacKey;

    // Sends one request and, from its finished handler, calls itself for the following one. The
    // stack does not grow, since each send returns to the event loop first. With left at 600 it
    // sends 600 requests, 120 of them updates (numbers 5, 10, ... 600), and the 601st call reports
    // done instead.
    void next()
    {
        if (left-- <= 0) {
            done();
            return;
        }
        const bool update = ++sent % 5 == 0;
        const QString path = update            ? QStringLiteral("/ombrel/update")
                             : version == "0" ? QStringLiteral("/ombrel/sync/")
                                              : QStringLiteral("/ombrel/sync/%1/").arg(QString::fromLatin1(version));
        QNetworkRequest request(QUrl(base + path));
        const QByteArray body = update ? updateBody(index, sent) : QByteArray();
        request.setRawHeader("X-Ombrel-Auth", sign(hmacKey, body));
        request.setRawHeader("X-Ombrel-Key", appKey.toUtf8());
        request.setRawHeader("Ombrel-Auth-Token", token);
        clock.start();
        QNetworkReply *reply = update ? nam.sendCustomRequest(request, "POST", body) : nam.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            // Taken first, so that reading and parsing the answer do not count. Failed requests
            // are timed as well, so a run with failures has their latencies in its percentiles.
            latencies->push_back(double(clock.nsecsElapsed()) / 1e6);
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                ++failures;
            const QByteArray body = reply->readAll();
            const qsizetype at = body.indexOf("\"databaseVersion\":\"");
            if (at >= 0 && reply->operation() == QNetworkAccessManager::GetOperation) {
                // The quoted name with its colon and opening quote is 19 characters long, and the
                // version is what follows up to the next quote.
                const qsizetype from = at + 19;
                version = body.mid(from, body.indexOf('"', from) - from);
            }
            // The reply is still emitting its signal here, so it may be deleted only once control
            // is back in the event loop.
            reply->deleteLater();
            next();
        });
    }
};

struct RunResult
{
    double seconds = 0;
    int requests = 0;
    int failures = 0;
    double p50 = 0;
    double p99 = 0;
};

// Drives one client per token on the calling thread and returns when the last has finished. It
// needs at least one token and a positive perClient: otherwise nothing would be left to quit the
// loop, as a quit() before exec() has no effect.
RunResult runHonest(testsupport::ServerProcess &server, const std::vector<QByteArray> &tokens, int perClient)
{
    std::vector<double> latencies;
    // Held by pointer because each client's reply handlers capture its address, which has to stay
    // put while the vector grows, and because a QNetworkAccessManager cannot be moved.
    std::vector<std::unique_ptr<Honest>> clients;
    int running = int(tokens.size());
    QEventLoop loop;
    for (size_t i = 0; i < tokens.size(); ++i) {
        auto c = std::make_unique<Honest>();
        c->index = int(i);
        c->token = tokens[i];
        c->left = perClient;
        c->latencies = &latencies;
        c->base = server.baseUrl();
        c->appKey = server.appKey();
        c->hmacKey = server.hmacKey();
        // Captures locals of this function by reference, which holds because exec() keeps the
        // frame alive until the last client has called it.
        c->done = [&] {
            if (--running == 0)
                loop.quit();
        };
        clients.push_back(std::move(c));
    }
    QElapsedTimer wall;
    wall.start();
    for (auto &c : clients)
        c->next();
    loop.exec();
    RunResult r;
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    r.requests = int(latencies.size());
    for (auto &c : clients)
        r.failures += c->failures;
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // Percentiles are picked from the sorted list by index, without interpolation. With 4,800
        // samples p50 is element 2400 and p99 is element 4752; the min() keeps the index inside
        // the list.
        r.p50 = latencies[latencies.size() / 2];
        r.p99 = latencies[std::min(latencies.size() - 1, size_t(double(latencies.size()) * 0.99))];
    }
    return r;
}

// What one kind of attack sent, and how each was answered.
struct AttackCount
{
    const char *name;
    // Atomic, and the map has a lock, because several conversion threads record into the same
    // counter object at once.
    std::atomic<int> sent{0};
    std::mutex lock;
    std::map<QByteArray, int> answers; // status code, or why there was none
    const std::atomic<bool> *stopped = nullptr;

    AttackCount(const char *n, const std::atomic<bool> *stop) : name(n), stopped(stop) {}
    // Files an answer under its status code: in "HTTP/1.1 401 ..." the code is the three
    // characters from index 9, hence the minimum length of 12. An answer with no status line is
    // told apart by the stop flag. While the run goes on, that group also takes in connections
    // that could not be made and waits that ran out.
    void record(const QByteArray &answer)
    {
        ++sent;
        QByteArray status = answer.startsWith("HTTP/1.") && answer.size() >= 12 ? answer.mid(9, 3) : QByteArray();
        if (status.isEmpty())
            status = *stopped ? "still going at the end" : "closed unanswered";
        std::lock_guard<std::mutex> guard(lock);
        ++answers[status];
    }
    std::string summary()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::string text;
        for (const auto &[status, n] : answers)
            text += (text.empty() ? "" : ", ") + status.toStdString() + " x" + std::to_string(n);
        return text.empty() ? std::string("none") : text;
    }
};

// Hostile clients, one thread per attack, each kept going for the whole run
// with blocking sockets; answers are read, never waited on for long.
struct Hostile
{
    QString host;
    quint16 port = 0;
    QByteArray appKey;
    QByteArray hmacKey;
    QByteArray token;
    // Set by main and polled by every attack thread between short waits; it is the one thing that
    // ends run(). The counters below keep a pointer to it, so they must not outlive this object.
    std::atomic<bool> stop{false};
    AttackCount oversized{"oversized body, no credentials", &stop};
    AttackCount endless{"endless chunked body, signed in", &stop};
    AttackCount slowHead{"head sent a byte at a time", &stop};
    AttackCount converts{"3 MB HTML conversion", &stop};
    AttackCount guesses{"wrong password", &stop};

    // Ends without a line break, so callers start each further header with one and close the head
    // themselves with the blank line. The signature is that of an empty body.
    QByteArray signedHead(const QByteArray &requestLine) const
    {
        return requestLine + "\r\nHost: x\r\nX-Ombrel-Key: " + appKey + "\r\nX-Ombrel-Auth: "
               + sign(QString::fromUtf8(hmacKey), {});
    }

    // Sends `head`, then `piece` again and again (up to `maxBytes`) until the
    // server answers or closes; then waits at most `waitMs` for the answer.
    QByteArray exchange(const QByteArray &head, const QByteArray &piece, qint64 maxBytes, int waitMs)
    {
        QTcpSocket s;
        s.connectToHost(host, port);
        if (!s.waitForConnected(5000))
            return {};
        s.write(head);
        QByteArray got;
        qint64 written = 0;
        while (!stop && s.state() == QAbstractSocket::ConnectedState && written < maxBytes
               && !got.contains("\r\n\r\n")) {
            // QTcpSocket buffers without a limit, so more is queued only while under 4 MiB wait.
            // Otherwise a server that stops reading would make this process hold everything up to
            // maxBytes. The written count is of bytes queued, not of bytes the server took.
            if (s.bytesToWrite() < 4 * 1024 * 1024) {
                s.write(piece);
                written += piece.size();
            }
            s.waitForBytesWritten(20);
            // A very short look for an answer between pieces, so that a refusal sent before the
            // body is complete ends the sending at once.
            if (s.waitForReadyRead(1))
                got += s.readAll();
        }
        QElapsedTimer t;
        t.start();
        // The blank line after the response head is enough, since only the status is recorded.
        // Callers with an empty piece and maxBytes 0 skip the loop above, and their whole request
        // goes out during these waits. Waiting in slices of 200 ms lets a stop be noticed long
        // before a 60-second limit.
        while (!got.contains("\r\n\r\n") && s.state() == QAbstractSocket::ConnectedState && t.elapsed() < waitMs
               && !stop) {
            s.waitForReadyRead(200);
            got += s.readAll();
        }
        // An answer that came with the server's end of the connection is
        // still in the socket's buffer.
        return got + s.readAll();
    }

    // A request head trickled in a byte every 100 ms, as slow-head attacks do.
    QByteArray trickle()
    {
        QTcpSocket s;
        s.connectToHost(host, port);
        if (!s.waitForConnected(5000))
            return {};
        // The padding makes the head over 4,096 bytes long, so at about ten bytes a second it
        // would take nearly seven minutes to complete. The server therefore faces an unfinished
        // head unless it gives up on the connection first.
        const QByteArray head = signedHead("GET /ombrel/sync/ HTTP/1.1") + "\r\nX-Padding: "
                                + QByteArray(4096, 'p') + "\r\n\r\n";
        QByteArray got;
        for (qsizetype i = 0; i < head.size() && !stop && s.state() == QAbstractSocket::ConnectedState; ++i) {
            s.write(head.mid(i, 1));
            s.waitForBytesWritten(100);
            if (s.waitForReadyRead(100))
                got += s.readAll();
            if (got.contains("\r\n\r\n"))
                break;
        }
        got += s.readAll();
        return got;
    }

    // Starts four single attack threads and conversionThreads more, then blocks until stop is set
    // and all have ended. The joins also keep the locals below alive, since the threads read them
    // by reference.
    void run(const QByteArray &html, int conversionThreads)
    {
        const QByteArray mb(1024 * 1024, 'x');
        // One chunk in HTTP chunked coding: the size in hex, the data, a line break. For 1 MiB the
        // size line reads "100000". The closing zero-length chunk is not sent, so the body stays
        // unfinished even when all 64 pieces have gone out.
        const QByteArray chunk = QByteArray::number(mb.size(), 16) + "\r\n" + mb + "\r\n";
        const QByteArray multipart = "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"index.html\"\r\n\r\n"
                                     + html + "\r\n--XyZ--\r\n";
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            while (!stop) // 1.5 GiB announced, nothing to sign in with
                oversized.record(exchange("POST /ombrel/update HTTP/1.1\r\nHost: x\r\nContent-Length: 1610612736\r\n\r\n",
                                          mb, 64 * mb.size(), 3000));
        });
        threads.emplace_back([&] {
            while (!stop)
                endless.record(exchange(signedHead("POST /ombrel/update HTTP/1.1") + "\r\nOmbrel-Auth-Token: " + token
                                            + "\r\nTransfer-Encoding: chunked\r\n\r\n",
                                        chunk, 64 * mb.size(), 3000));
        });
        threads.emplace_back([&] {
            while (!stop)
                slowHead.record(trickle());
        });
        for (int i = 0; i < conversionThreads; ++i)
            threads.emplace_back([&] {
                while (!stop)
                    converts.record(exchange("POST /forms/chromium/convert/html HTTP/1.1\r\nHost: x\r\nOmbrel-Auth-Token: "
                                                 + token + "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                                                 "Content-Length: " + QByteArray::number(multipart.size()) + "\r\n\r\n"
                                                 + multipart,
                                             {}, 0, 60000));
            });
        threads.emplace_back([&] {
            for (int round = 0; !stop; ++round)
                guesses.record(exchange(signedHead("GET /ombrel/login/ HTTP/1.1") + "\r\nAuthorization: Basic "
                                            + QByteArray("victim@bench.example:guess" + QByteArray::number(round))
                                                  .toBase64()
                                            + "\r\n\r\n",
                                        {}, 0, 10000));
        });
        for (auto &t : threads)
            t.join();
    }

    void report()
    {
        for (AttackCount *c : {&oversized, &endless, &slowHead, &converts, &guesses})
            std::printf("  %-34s sent %4d: %s\n", c->name, c->sent.load(), c->summary().c_str());
    }
};

void print(const char *label, const RunResult &r)
{
    std::printf("%-22s %6d requests in %6.2f s = %7.1f req/s   p50 %7.2f ms   p99 %7.2f ms   failures %d\n", label,
                r.requests, r.seconds, r.requests / r.seconds, r.p50, r.p99, r.failures);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one client and ten requests each, whatever the arguments say; text that is not a
    // number counts as 0 and is raised to the minimum. runHonest() relies on both being positive.
    const int clients = argc > 1 ? qMax(1, atoi(argv[1])) : 8;
    const int perClient = argc > 2 ? qMax(10, atoi(argv[2])) : 600;

    testsupport::ServerProcess server;
    if (!server.start({.openConversion = false})) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    std::vector<QByteArray> tokens;
    for (int i = 0; i < clients; ++i) {
        const QString email = QStringLiteral("honest%1@bench.example").arg(i);
        server.addAccount(email, password);
        tokens.push_back(login(server, email));
        if (tokens.back().isEmpty()) {
            std::fprintf(stderr, "cannot sign in %s\n", qPrintable(email));
            return 1;
        }
    }
    server.addAccount(QStringLiteral("victim@bench.example"), password);
    server.addAccount(QStringLiteral("hostile@bench.example"), password);
    const QByteArray hostileToken = login(server, QStringLiteral("hostile@bench.example"));

    std::printf("%d honest clients, %d requests each (every fifth an update)\n", clients, perClient);
    runHonest(server, tokens, 100); // warm-up
    const RunResult quiet = runHonest(server, tokens, perClient);
    print("quiet", quiet);

    QByteArray html = "<table>";
    while (html.size() < 3 * 1024 * 1024)
        html += "<tr><td>Ladder footing checked</td><td>Site 14</td><td>Ōtaki depot</td></tr>";
    html += "</table>";
    const QUrl url(server.baseUrl());
    Hostile hostile;
    hostile.host = url.host();
    hostile.port = quint16(url.port());
    hostile.appKey = server.appKey().toUtf8();
    hostile.hmacKey = server.hmacKey().toUtf8();
    hostile.token = hostileToken;
    // One more conversion at a time than the server runs, so that some are refused as busy.
    std::thread attacker([&] { hostile.run(html, 3); });
    // The attack threads start on their own time, so the honest run waits for them; otherwise its
    // first requests would meet a server still at rest.
    QThread::msleep(500); // every attack under way
    const RunResult attacked = runHonest(server, tokens, perClient);
    // Set only after the honest run is over, so the attacks cover all of it. The join then makes
    // the counts final before report() reads them.
    hostile.stop = true;
    attacker.join();
    print("with a hostile client", attacked);
    std::printf("hostile requests, by attack, and the answers they got:\n");
    hostile.report();
    // Above 1 means slower under attack: 12 ms against 8 ms prints 1.50x.
    std::printf("honest p99 under attack / quiet: %.2fx (goal: within 2x)\n", attacked.p99 / quiet.p99);
    // The peak is for the server's whole life so far, warm-up and quiet run included, while VmRSS
    // is what it holds at this moment. The figures are in kB, so 204800 prints as 200.0 MB.
    std::printf("server peak resident memory: %.1f MB (goal: under 200 MB); now %.1f MB\n",
                double(peakRssKb(server.pid())) / 1024, double(peakRssKb(server.pid(), "VmRSS:")) / 1024);
    return 0;
}
