// uses-server
// The reference server against hostile and careless clients: oversized and
// malformed requests, invalid data sets, idle connections, password guessing.
// Every loop here is bounded and stops by itself.

#include "ServerProcess.h"
#include "WireHelpers.h"
#include "WireSubmissions.h"

#include <QEventLoop>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTcpSocket>
#include <sys/socket.h>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using testsupport::ServerProcess;

namespace {

using namespace testsupport::wire;

// What is kept of a network reply once wait() has read it, so that a test need not hold the
// QNetworkReply. The status stays 0 when no HTTP answer came, as after a time-out or a refused
// connection, and then equals no expected status.
struct Reply
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray retryAfter;

    Json json() const { return parse(body); }
    // Text for a failure message. The body is cut to 300 bytes so that a large answer does not
    // flood the log.
    QByteArray describe() const { return QByteArray::number(status) + ' ' + body.left(300); }
};

// Blocks in a nested event loop until the reply has finished, then copies what the tests look at.
// Other requests go on meanwhile, which the tests with several replies at once rely on. The reply
// is handed over: it is scheduled for deletion here, so the caller must not use the pointer
// afterwards.
Reply wait(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not send its signal again, so entering the loop for
    // it would never return. This happens when several replies are collected one after the other.
    if (!reply->isFinished())
        loop.exec();
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    r.retryAfter = reply->rawHeader("Retry-After");
    reply->deleteLater();
    return r;
}

// The submissions here carry a Processed flag at position 5.
Json processedSchema()
{
    // The added field comes after those at positions 0 to 4, which is why submission() writes its
    // value under "5".
    return submissionSchema(Json::array({field("Processed", "Bool")}));
}

// Under processedSchema() unless told otherwise.
Json dataSet(const Json &objects)
{
    // The qualified name is needed: inside this namespace the plain name finds this one-argument
    // function first and hides the one that takes the schemas.
    return testsupport::wire::dataSet(objects, Json::array({processedSchema()}));
}

// Builds one record whose values are keyed by the position of their field in the schema, written
// as text: "0" is the ID, "1" the State, "4" the Created date and "5" the Processed flag. `data`
// is stored as a plain string, even where a test puts JSON text into it. Tests that need an
// invalid record change one of these positions afterwards.
Json submission(const std::string &id, const std::string &data)
{
    Json entry = Json::object();
    entry["schema"] = "QVLFormSubmission";
    entry["data"] = Json::object();
    entry["data"]["0"] = id;
    entry["data"]["1"] = "CREATED";
    entry["data"]["2"] = data;
    entry["data"]["3"] = "Hazard";
    entry["data"]["4"] = "Tue Mar 5 2024 02:30:00 PM";
    entry["data"]["5"] = false;
    return entry;
}

// What a raw exchange on one connection gave: the bytes received and whether
// the server closed the connection within the wait.
struct RawExchange
{
    QByteArray received;
    bool closed = false;

    int status() const
    {
        // Takes the second word of the first line: "HTTP/1.1 404 Not Found" gives 404. With
        // nothing received there is just one empty word, and the result is -1. When a connection
        // carried several answers, this is the status of the first one.
        const QList<QByteArray> line = received.left(received.indexOf("\r\n")).split(' ');
        return line.size() >= 2 ? line[1].toInt() : -1;
    }
};

} // namespace

// Drives a real server process from outside and checks what it answers, stores and writes to disk.
// initTestCase() starts one server that many tests share; tests that need other limits start their
// own. Well-formed requests go through send() and the network manager, while raw() writes exact
// bytes to a socket where framing, pipelining or closing matters. Tests on the shared server use
// accounts of their own, so that one test's records do not change another's count.
class TestServerHardening : public QObject
{
    Q_OBJECT

private:
    // The values for the headers that send() can set. A null value leaves its header out
    // altogether, which is how a test asks for a request without a token or without credentials.
    struct Headers
    {
        QByteArray appKey;
        QByteArray hmac;
        QByteArray token;
        QByteArray authorization;
    };

    // Sends one request to the shared server and blocks until it is answered. The signature is
    // taken as given and not computed here, so a test can alter it first; signedFor() makes the
    // right one.
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body, const Headers &h,
               const QList<QPair<QByteArray, QByteArray>> &extra = {})
    {
        QNetworkRequest request(QUrl(m_server.baseUrl() + path));
        // A transfer that makes no progress for a minute is aborted and shows up as status 0, so a
        // silent server fails the test instead of hanging it.
        request.setTransferTimeout(60000);
        if (!h.hmac.isNull())
            request.setRawHeader("X-Ombrel-Auth", h.hmac);
        if (!h.appKey.isNull())
            request.setRawHeader("X-Ombrel-Key", h.appKey);
        if (!h.token.isNull())
            request.setRawHeader("Ombrel-Auth-Token", h.token);
        if (!h.authorization.isNull())
            request.setRawHeader("Authorization", h.authorization);
        for (const auto &[name, value] : extra)
            request.setRawHeader(name, value);
        return wait(m_nam.sendCustomRequest(request, method, body));
    }

    // The signature covers exactly the bytes of `body`, so the same bytes must be sent afterwards.
    // A GET is signed over an empty body. A token or authorization left null is not sent.
    Headers signedFor(const QByteArray &body, const QByteArray &token, const QByteArray &authorization = {})
    {
        return {m_server.appKey().toUtf8(), sign(m_server.hmacKey().toUtf8(), body), token, authorization};
    }

    Reply get(const QString &path, const QByteArray &token) { return send("GET", path, {}, signedFor({}, token)); }

    Reply post(const QString &path, const QByteArray &body, const QByteArray &token)
    {
        return send("POST", path, body, signedFor(body, token));
    }

    // Signs in with Basic credentials and no token. It returns the whole reply, because several
    // tests want to see the refusal; login() reduces it to the token.
    Reply loginReply(const QString &email, const QString &password)
    {
        return send("GET", QStringLiteral("/ombrel/login/"), {}, signedFor({}, {}, basicHeader(email, password)));
    }

    // Returns an empty token for each status but 200 and also when the answer holds no AuthToken,
    // so callers need to check just for emptiness.
    QByteArray login(const QString &email, const QString &password)
    {
        const Reply r = loginReply(email, password);
        return r.status == 200 ? QByteArray::fromStdString(r.json().value("AuthToken", std::string())) : QByteArray();
    }

    // Adds the account with the common password and signs it in at once. An empty result means
    // that one of the two steps failed. Tests that run once per row often keep the result in a
    // static variable, so that the rows share one account and one token.
    QByteArray newAccount(const QString &email)
    {
        return m_server.addAccount(email, m_password).isEmpty() ? QByteArray() : login(email, m_password);
    }

    // Counts through the server's export and not through a sync, so the number does not depend on
    // the request under test. An account that does not exist gives an empty document and therefore
    // also 0; where that difference matters, the export itself must be checked.
    int storedRecords(const QString &email)
    {
        return int(m_server.exportAccount(email).object().value(QStringLiteral("records")).toArray().size());
    }

    // Writes `request` on a fresh connection (in pieces of `chunk` bytes when
    // given, so a slow sender can be played), then reads until the server
    // closes or `waitMs` passes without news.
    // `halfClose`: the client ends its sending side once the request is out.
    RawExchange raw(const QByteArray &request, int waitMs = 10000, bool halfClose = false)
    {
        const QUrl url(m_server.baseUrl());
        QTcpSocket socket;
        socket.connectToHost(url.host(), quint16(url.port()));
        RawExchange out;
        // Without a connection the result keeps its defaults: status -1 and not closed, so the
        // checks on it fail.
        if (!socket.waitForConnected(10000))
            return out;
        socket.write(request);
        socket.flush();
        if (halfClose) {
            // The bytes must have left Qt's buffer before the sending side is shut, or the request
            // would be cut short. The system call is used because disconnectFromHost() would close
            // both directions, and the answer could not be read any more.
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(waitMs)) {
            }
            ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
        }
        // Reading stops at the close or after `waitMs` of silence. A request that leaves the
        // connection open therefore costs the full wait, which is why many callers add a last
        // request with "Connection: close".
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(waitMs))
            out.received += socket.readAll();
        // Bytes that came in together with the close are still in the buffer when the loop ends,
        // so they are fetched once more.
        out.received += socket.readAll();
        out.closed = socket.state() != QAbstractSocket::ConnectedState;
        return out;
    }

    // The head of a signed request for `path` with the given extra header lines.
    QByteArray head(const QByteArray &method, const QByteArray &path, const QByteArray &token,
                    const QByteArray &extraLines, const QByteArray &signedBody = {})
    {
        // Each of the extra lines must bring its own line end; the blank line that ends the head
        // is added here, the body is not. `signedBody` serves for the signature alone. For a
        // chunked request it is the plain body, without the size lines around it.
        QByteArray h = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        h += "X-Ombrel-Key: " + m_server.appKey().toUtf8() + "\r\n";
        h += "X-Ombrel-Auth: " + sign(m_server.hmacKey().toUtf8(), signedBody) + "\r\n";
        if (!token.isEmpty())
            h += "Ombrel-Auth-Token: " + token + "\r\n";
        return h + extraLines + "\r\n";
    }

    ServerProcess m_server;
    QNetworkAccessManager m_nam;
    // Shared by the accounts of all tests here. Whoever changes an account's password must sign in
    // with the new one afterwards, as the password test does.
    const QString m_password = QStringLiteral("correct horse 7");

private slots:
    void initTestCase()
    {
        // The upload limit of 64 KiB does not bound updates or conversions: later tests send both
        // far larger bodies and expect status 200. Conversion is kept closed to strangers, which
        // the 401 rows of the conversion tests depend on.
        ServerProcess::Options options{.maxUploadBytes = 64 * 1024, .openConversion = false};
        // The bounds are under test here, not the time-out: a conversion of
        // 20,000 rows takes some 12 s of processor time at low priority, far
        // longer on a busy machine, and many times longer with the sanitizers.
#ifdef QUILLON_SANITIZED_BUILD
        options.extraArguments = QStringList{"--conversion-timeout", "600"};
#else
        options.extraArguments = QStringList{"--conversion-timeout", "300"};
#endif
        // When this fails, Qt Test runs none of the test slots, so they need not check that the
        // shared server is up.
        QVERIFY2(m_server.start(options), qPrintable(m_server.lastError()));
    }

    void jsonAnswersDeclareUtf8()
    {
        const QString email = QStringLiteral("charset@example.com");
        const QByteArray token = newAccount(email);
        QVERIFY2(!token.isEmpty(), qPrintable(m_server.lastError()));
        const QByteArray body = bytes(dataSet(Json::array({submission("u1", "{\"Site\":\"Ōtaki depot\"}")})));
        // A braced list is evaluated from left to right, so the update has been stored before the
        // sync reads it back. The last call names an unknown method, so that an error answer is
        // checked for the same content type.
        const QList<Reply> answers{loginReply(email, m_password), post(QStringLiteral("/ombrel/update"), body, token),
                                   get(QStringLiteral("/ombrel/sync/"), token),
                                   post(QStringLiteral("/ombrel/remoteProcedureCall"), "{\"method\":\"x\"}", token)};
        for (const Reply &r : answers) {
            QVERIFY2(r.json().is_object(), r.describe());
            QCOMPARE(r.contentType, QByteArray("application/json; charset=utf-8"));
        }
        QVERIFY(answers[2].body.contains("Ōtaki depot"));
    }

    void importReadsAPipeToItsEnd()
    {
        const QString email = QStringLiteral("pipe@example.com");
        QVERIFY(!m_server.addAccount(email, m_password).isEmpty());
        Json objects = Json::array();
        for (int i = 0; i < 3000; ++i)
            objects.push_back(submission("p" + std::to_string(i), std::string(100, 'x')));
        const QByteArray set = bytes(dataSet(objects));
        QVERIFY(set.size() > 300 * 1024); // several pipe buffers
        QVERIFY2(m_server.importDataSet(email, set), qPrintable(m_server.lastError()));
        QCOMPARE(storedRecords(email), 3000);

        // A set whose values would take far more memory than its bytes.
        Json many = dataSet(Json::array({submission("m1", "{}")}));
        // Each zero takes two bytes in the text, so the set is about 4.2 MB, while a parsed value
        // takes several times as much. The refusal must mention JSON, and the 3000 records
        // imported before must remain.
        many["objects"][0]["data"]["2"] = Json(std::vector<int>(2'100'000, 0));
        QVERIFY(!m_server.importDataSet(email, bytes(many)));
        QVERIFY2(m_server.lastError().contains(QLatin1String("JSON")), qPrintable(m_server.lastError()));
        QCOMPARE(storedRecords(email), 3000);
    }

    void invalidDataSetsStoreNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("why");
        const Json valid = dataSet(Json::array({submission("v1", "{}"), submission("v2", "{}")}));
        // Each row starts from a fresh copy of the valid set and changes it in one place, so the
        // expected message can have just one cause. Most changes to values go into the second
        // record: the first one is valid, and storing it before noticing the second would show in
        // the count.
        auto with = [&](const std::function<void(Json &)> &change) {
            Json set = valid;
            change(set);
            return bytes(set);
        };
        QTest::newRow("date that is no date")
            << with([](Json &s) { s["objects"][1]["data"]["4"] = "yesterday"; }) << QByteArray("\"Created\"");
        QTest::newRow("date as a number")
            << with([](Json &s) { s["objects"][1]["data"]["4"] = 1709602200; }) << QByteArray("\"Created\"");
        QTest::newRow("boolean as text")
            << with([](Json &s) { s["objects"][1]["data"]["5"] = "yes"; }) << QByteArray("\"Processed\"");
        QTest::newRow("unparsable updateTime")
            << with([](Json &s) { s["metaData"]["updateTime"] = "soon"; }) << QByteArray("updateTime");
        // Fields are removed by position: 0 is the ID and 1 the State. Removing one also shifts
        // those behind it, so values no longer match their fields, yet the answer must name the
        // missing field.
        QTest::newRow("schema without ID")
            << with([](Json &s) { s["schemas"][0]["fields"].erase(0); }) << QByteArray("\"ID\"");
        QTest::newRow("schema without State")
            << with([](Json &s) { s["schemas"][0]["fields"].erase(1); }) << QByteArray("\"State\"");
        QTest::newRow("schema with no fields")
            << with([](Json &s) { s["schemas"][0]["fields"] = Json::array(); }) << QByteArray("\"ID\"");
        // The new field lands at position 6, right after Processed at 5, so its value is written
        // under "6".
        QTest::newRow("whole number as text") << with([](Json &s) {
            s["schemas"][0]["fields"].push_back(field("LegacyID", "Int"));
            s["objects"][1]["data"]["6"] = "12";
        }) << QByteArray("\"LegacyID\"");
        // One object with 20,000 keys. The text is small, but the refusal is expected from the
        // reading of the JSON, before any field is looked at by name.
        Json wide = Json::object();
        for (int i = 0; i < 20000; ++i)
            wide[std::to_string(i)] = 0;
        QTest::newRow("object too wide to read")
            << with([&](Json &s) { s["objects"][1]["data"]["2"] = wide; }) << QByteArray("JSON");

    }

    void invalidDataSetsStoreNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, why);
        // Static, so all rows use one account. Since not one of them may store anything, the count
        // has to be 0 after each row, not just at the end.
        static const QString email = QStringLiteral("invalid@example.com");
        static const QByteArray token = newAccount(email);
        QVERIFY(!token.isEmpty());
        const Reply r = post(QStringLiteral("/ombrel/update"), body, token);
        QVERIFY2(r.status == 400 && r.body.contains(why), r.describe());
        QCOMPARE(storedRecords(email), 0);
    }

    void updateTakesOnlyTheExactSignatureAndAToken_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("status");
        QTest::newRow("signed as the application signs") << "token" << 200;
        QTest::newRow("upper-case signature") << "upper-case" << 403;
        QTest::newRow("Basic credentials") << "basic" << 401;
        QTest::newRow("Basic credentials beside a token") << "basic+token" << 401;
    }

    void updateTakesOnlyTheExactSignatureAndAToken()
    {
        QFETCH(QString, variant);
        QFETCH(int, status);
        const QString email = QStringLiteral("exact-%1@example.com").arg(QTest::currentDataTag()).replace(u' ', u'-');
        const QByteArray token = newAccount(email);
        QVERIFY(!token.isEmpty());
        const QByteArray body = bytes(dataSet(Json::array({submission("e1", "{}")})));
        Headers h = signedFor(body, token);
        // The letters change and the value they spell does not, so this row passes only while the
        // signature is compared as text, case included.
        if (variant == QLatin1String("upper-case"))
            h.hmac = h.hmac.toUpper();
        // The prefix fits both "basic" and "basic+token". The next step drops the token for the
        // first alone, so the second sends both and must still be refused: a valid token does not
        // make up for credentials in this place.
        if (variant.startsWith(QLatin1String("basic")))
            h.authorization = basicHeader(email, m_password);
        if (variant == QLatin1String("basic"))
            h.token = QByteArray();
        const Reply r = send("POST", QStringLiteral("/ombrel/update"), body, h);
        QVERIFY2(r.status == status, r.describe());
        QCOMPARE(storedRecords(email), status == 200 ? 1 : 0);
    }

    // A schema of many fields and many records that name only their ID: the
    // server's memory follows the body's size, not fields times records.
    void wideSchemaManyRecordsStaysSmall()
    {
        const QString email = QStringLiteral("wide@example.com");
        const QByteArray token = newAccount(email);
        QVERIFY(!token.isEmpty());
        // Over 2,000 fields times 20,000 records is more than 40 million places. At 16 bytes each,
        // a full table would need over 600 MB, while the limit checked below is 200 MB, so filling
        // in the absent values cannot pass.
        Json schema = processedSchema();
        for (int i = 0; i < 2000; ++i)
            schema["fields"].push_back(field(("Extra" + std::to_string(i)).c_str(), "String"));
        Json objects = Json::array();
        for (int i = 0; i < 20000; ++i) {
            Json entry = Json::object();
            entry["schema"] = "QVLFormSubmission";
            entry["data"] = Json::object({{"0", "w" + std::to_string(i)}});
            objects.push_back(entry);
        }
        const QByteArray body = bytes(dataSet(objects, Json::array({schema})));
        // Keeps the test meaningful: the body has to stay small for the memory to be out of
        // proportion to it.
        QVERIFY(body.size() < 2 * 1024 * 1024);
        const Reply r = post(QStringLiteral("/ombrel/update"), body, token);
        QVERIFY2(r.status == 200, r.describe());
        QCOMPARE(storedRecords(email), 20000);

        // Linux reports a process's highest resident memory as VmHWM. It counts from the start of
        // the server, so what earlier tests made it use is included as well.
        QFile status(QStringLiteral("/proc/%1/status").arg(m_server.pid()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("VmHWM:");
        QVERIFY(at >= 0);
        // The line reads like "VmHWM:   123456 kB". Six characters skip the label, the text up to
        // the line end is trimmed, and the first word is the number in kB.
        const qint64 peakKb = text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ').first().toLongLong();
#ifdef QUILLON_SANITIZED_BUILD
        // Comes after the checks on the answer and the count, so a sanitized build still makes
        // those.
        QSKIP("AddressSanitizer's shadow memory and quarantine hide what the server itself holds");
#endif
        QVERIFY2(peakKb < 200 * 1024, QByteArray::number(peakKb) + " kB at the peak");
    }

    // Bodies are refused from what the head says, or from the running count of
    // a chunked body, and the refusal comes before the body has been sent.
    void bodiesAreRefusedBeforeTheyArrive_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("status");
        const QByteArray huge = "Content-Length: 1610612736\r\n";
        const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
        // The rows also settle which check comes first: without credentials even an enormous body
        // gets 401 and not 413. The size is judged only for someone who is signed in.
        QTest::newRow("update, no credentials, 1.5 GiB declared") << QByteArray("/ombrel/update") << false << huge << 401;
        QTest::newRow("update, no credentials, chunked") << QByteArray("/ombrel/update") << false << chunked << 401;
        QTest::newRow("update, signed in, 1.5 GiB declared") << QByteArray("/ombrel/update") << true << huge << 413;
        QTest::newRow("update, signed in, endless chunks") << QByteArray("/ombrel/update") << true << chunked << 413;
        QTest::newRow("call, signed in, endless chunks")
            << QByteArray("/ombrel/remoteProcedureCall") << true << chunked << 413;
        QTest::newRow("conversion, no credentials, 1.5 GiB declared")
            << QByteArray("/forms/chromium/convert/html") << false << huge << 401;
        QTest::newRow("conversion, signed in, endless chunks")
            << QByteArray("/forms/chromium/convert/html") << true << chunked << 413;
        // Ten bytes are far below any size limit. They are refused because this path takes no body
        // at all.
        QTest::newRow("sync with a body") << QByteArray("/ombrel/sync/") << true << QByteArray("Content-Length: 10\r\n")
                                          << 413;
    }

    void bodiesAreRefusedBeforeTheyArrive()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, lines);
        QFETCH(int, status);
        static const QByteArray token = newAccount(QStringLiteral("bodies@example.com"));
        QVERIFY(!token.isEmpty());

        const QUrl url(m_server.baseUrl());
        QTcpSocket socket;
        socket.connectToHost(url.host(), quint16(url.port()));
        QVERIFY(socket.waitForConnected(10000));
        const QByteArray method = path.startsWith("/ombrel/sync") ? "GET" : "POST";
        // No body is passed for signing, so the signature would not match what follows. The
        // expected statuses can come only from the head or the size, not from a check over the
        // finished body.
        socket.write(head(method, path, signedIn ? token : QByteArray(), lines));
        // Send body bytes until the server answers: at most 64 MiB, far below
        // what was declared, and far above any limit.
        const QByteArray piece(64 * 1024, 'x');
        // The size line is hexadecimal: 65536 bytes are announced as "10000". No chunk of size
        // zero is ever sent, so the body has no end of its own.
        const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        const bool isChunked = lines.contains("chunked");
        QByteArray received;
        // 1024 rounds of 64 KiB make the 64 MiB. Each round waits at most 100 ms, so a server that
        // never answers ends the loop after less than two minutes.
        for (int i = 0; i < 1024 && !received.contains("\r\n\r\n"); ++i) {
            // At most about 1 MiB is left waiting in the socket. Without this test the buffer
            // would grow with each round once the server stops reading.
            if (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() < 1024 * 1024)
                socket.write(isChunked ? chunk : piece);
            socket.waitForBytesWritten(50);
            socket.waitForReadyRead(50);
            received += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
        }
        received += socket.readAll();
        // Built just to reuse status(). The closed flag is filled in and not observed here; the
        // check for the Connection header stands in for it.
        const RawExchange answer{received, true};
        QVERIFY2(answer.status() == status, received.left(300).constData());
        QVERIFY(received.contains("Connection: close"));
        QVERIFY(m_server.isRunning());
    }

    // The conversion of a signed-in account: by token, or by the account's
    // credentials in the configured address, which the client's network
    // stack sends when the server asks for them.
    void conversionNeedsASignedInAccount_data()
    {
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<int>("status");
        QTest::newRow("none") << "none" << 401;
        QTest::newRow("unknown token") << "bad-token" << 401;
        QTest::newRow("token") << "token" << 200;
        QTest::newRow("credentials in the address") << "url" << 200;
        QTest::newRow("wrong password in the address") << "bad-url" << 401;
    }

    void conversionNeedsASignedInAccount()
    {
        QFETCH(QString, credentials);
        QFETCH(int, status);
        static const QString email = QStringLiteral("converter@example.com");
        static const QByteArray token = newAccount(email);
        QVERIFY(!token.isEmpty());
        QUrl url(m_server.baseUrl() + QStringLiteral("/forms/chromium/convert/html"));
        // Both "url" and "bad-url" end this way; only the first gets the right password. The
        // credentials go into the address and not into a header, so they are sent after the server
        // has answered with a challenge.
        if (credentials.endsWith(QLatin1String("url"))) {
            url.setUserName(email);
            url.setPassword(credentials == QLatin1String("url") ? m_password : QStringLiteral("guess"));
        }
        QNetworkRequest request(url);
        request.setTransferTimeout(60000);
        // Neither the application key nor a signature is set. This path asks for the account
        // alone, unlike the ones under /ombrel/.
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=XyZ");
        if (credentials == QLatin1String("token"))
            request.setRawHeader("Ombrel-Auth-Token", token);
        if (credentials == QLatin1String("bad-token"))
            request.setRawHeader("Ombrel-Auth-Token", QByteArray(64, 'a'));
        const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"index.html\"\r\n\r\n"
                                "<p>Site induction</p>\r\n--XyZ--\r\n";
        QNetworkAccessManager fresh; // no credentials remembered from another row
        const Reply r = wait(fresh.post(request, body));
        QVERIFY2(r.status == status, r.describe());
        if (status == 200)
            QVERIFY(r.body.startsWith("%PDF-"));
    }

    // Conversions run beside other requests: a sync is answered while slow
    // conversions are still running, and conversions beyond the limit are
    // told to come back later.
    void conversionsRunBesideSyncsAndAreBounded()
    {
        // One account sends all the requests, so the limit seen below is not a matter of different
        // users.
        static const QByteArray token = newAccount(QStringLiteral("busy-converter@example.com"));
        QVERIFY(!token.isEmpty());
        QByteArray table = "<table>";
        for (int i = 0; i < 20000; ++i)
            table += "<tr><td>row " + QByteArray::number(i) + "</td><td>ladder checked</td></tr>";
        table += "</table>";
        const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"index.html\"\r\n\r\n"
                                + table + "\r\n--XyZ--\r\n";
        // Four stay below the six connections that Qt opens to one host, so the sync gets a
        // connection of its own and does not queue behind the conversions in the client.
        QList<QNetworkReply *> conversions;
        for (int i = 0; i < 4; ++i) {
            QNetworkRequest request(QUrl(m_server.baseUrl() + QStringLiteral("/forms/chromium/convert/html")));
            // As long as the server lets a conversion run: nothing arrives before the PDF.
            request.setTransferTimeout(600000);
            request.setRawHeader("Content-Type", "multipart/form-data; boundary=XyZ");
            request.setRawHeader("Ombrel-Auth-Token", token);
            conversions << m_nam.post(request, body);
        }
        // Let the conversions start before the sync is asked for.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(conversions.cbegin(), conversions.cend(),
                                             [](QNetworkReply *r) { return r->isFinished(); }),
                                 60000);
        // At least one of the four has finished by now, which shows that the server has taken them
        // up. Asking earlier could let the sync slip in before the conversions began, and the test
        // would prove nothing.
        const Reply sync = get(QStringLiteral("/ombrel/sync/"), token);
        QCOMPARE(sync.status, 200);
        // Counted right after the sync, before wait() gives the others more time. If none is left
        // running, the sync may simply have waited for them, so the test fails instead of passing
        // by luck.
        const int stillRunning = int(std::count_if(conversions.cbegin(), conversions.cend(),
                                                   [](QNetworkReply *r) { return !r->isFinished(); }));
        QVERIFY2(stillRunning > 0, "every conversion ended before the sync was answered");
        QList<Reply> answers;
        for (QNetworkReply *r : conversions)
            answers << wait(r);
        const int busy = int(std::count_if(answers.cbegin(), answers.cend(), [](const Reply &r) {
            return r.status == 503 && r.retryAfter.toInt() > 0;
        }));
        const int converted = int(std::count_if(answers.cbegin(), answers.cend(), [](const Reply &r) {
            return r.status == 200 && r.body.startsWith("%PDF-");
        }));
        // The two counts must add up to four. A conversion that timed out, or was refused without
        // a positive Retry-After, falls into neither and is noticed.
        QVERIFY2(busy >= 1 && converted >= 1 && busy + converted == 4,
                 qPrintable(QStringLiteral("%1 busy, %2 converted").arg(busy).arg(converted)));
    }

    void oneAddressCannotTakeEveryConnection()
    {
        ServerProcess limited;
        QVERIFY2(limited.start({.extraArguments = {"--max-connections-per-address", "1"}}),
                 qPrintable(limited.lastError()));
        const QUrl url(limited.baseUrl());
        auto open = [&](QTcpSocket &socket, const char *from) {
            if (!socket.bind(QHostAddress(QString::fromLatin1(from))))
                return false;
            socket.connectToHost(url.host(), quint16(url.port()));
            return socket.waitForConnected(10000);
        };
        // Waits for the end of the head, at most 50 times 200 ms, which is ten seconds. The
        // request does not ask for a close, so an accepted connection stays open and keeps its
        // place, as `first` must for the second one to be refused.
        auto answer = [](QTcpSocket &socket) {
            socket.write("GET /ombrel/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray got;
            for (int i = 0; i < 50 && !got.contains("\r\n\r\n"); ++i) {
                socket.waitForReadyRead(200);
                got += socket.readAll();
            }
            return got;
        };
        QTcpSocket first, second, elsewhere;
        QVERIFY(open(first, "127.0.0.1"));
        QVERIFY(answer(first).startsWith("HTTP/1.1 404")); // counted by now
        QVERIFY(open(second, "127.0.0.1"));
        const QByteArray refused = answer(second);
        QVERIFY2(refused.startsWith("HTTP/1.1 503") && refused.contains("Retry-After"), refused.constData());
        QVERIFY(open(elsewhere, "127.0.0.2"));
        QVERIFY(answer(elsewhere).startsWith("HTTP/1.1 404"));
    }

    void passwordGuessingIsSlowedThenMadeToWait()
    {
        ServerProcess guarded;
        // Three failures are allowed and the pause is two seconds, short enough for the test to
        // sit it out.
        QVERIFY2(guarded.start({.extraArguments = {"--sign-in-failures", "3", "--lockout", "2"}}),
                 qPrintable(guarded.lastError()));
        const QString email = QStringLiteral("guarded@example.com");
        const QString other = QStringLiteral("neighbour@example.com");
        QVERIFY(!guarded.addAccount(email, m_password).isEmpty());
        QVERIFY(!guarded.addAccount(other, m_password).isEmpty());
        // Does what loginReply() does, but for this server with its own keys. The network manager
        // connects from the usual local address, so these attempts share one source.
        auto attempt = [&](const QString &who, const QString &password) {
            QNetworkRequest request(QUrl(guarded.baseUrl() + QStringLiteral("/ombrel/login/")));
            request.setTransferTimeout(60000);
            request.setRawHeader("X-Ombrel-Key", guarded.appKey().toUtf8());
            request.setRawHeader("X-Ombrel-Auth", sign(guarded.hmacKey().toUtf8(), {}));
            request.setRawHeader("Authorization", basicHeader(who, password));
            return wait(m_nam.get(request));
        };

        for (int i = 0; i < 3; ++i)
            QCOMPARE(attempt(email, QStringLiteral("guess %1").arg(i)).status, 401);
        // The fourth attempt has the right password and is refused all the same. A 200 here would
        // tell a guesser which try was right.
        const Reply locked = attempt(email, m_password); // right, but too late
        QVERIFY2(locked.status == 429, locked.describe());
        const int pause = locked.retryAfter.toInt();
        QVERIFY2(pause >= 1 && pause <= 2, locked.retryAfter.constData());
        QCOMPARE(attempt(other, m_password).status, 200); // another account is not held up
        {
            // The owner at another address signs in at once: a stranger's
            // guesses never lock the account.
            QTcpSocket owner;
            // The network manager cannot choose its source address, so this request is written by
            // hand on a bound socket.
            QVERIFY(owner.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
            const QUrl url(guarded.baseUrl());
            owner.connectToHost(url.host(), quint16(url.port()));
            QVERIFY(owner.waitForConnected(10000));
            owner.write("GET /ombrel/login/ HTTP/1.1\r\nHost: " + url.authority().toUtf8() + "\r\nX-Ombrel-Key: "
                        + guarded.appKey().toUtf8() + "\r\nX-Ombrel-Auth: " + sign(guarded.hmacKey().toUtf8(), {})
                        + "\r\nAuthorization: " + basicHeader(email, m_password) + "\r\nConnection: close\r\n\r\n");
            QByteArray got;
            while (owner.state() == QAbstractSocket::ConnectedState && owner.waitForReadyRead(10000))
                got += owner.readAll();
            got += owner.readAll();
            QVERIFY2(got.startsWith("HTTP/1.1 200") && got.contains("\"ok\""), got.left(300).constData());
        }

        // Waits as long as the server itself asked for plus 300 ms, for example 2300 ms for an
        // answer of 2. A client that obeys Retry-After must then get in.
        QTest::qWait(pause * 1000 + 300);
        const Reply after = attempt(email, m_password);
        QVERIFY2(after.status == 200 && after.json().value("status", "") == "ok", after.describe());
    }

    // The store, uploads and log archives hold members' records: nobody but
    // the server's own user reads them, even when it is started with a umask
    // that lets everyone.
    void writtenFilesAreTheOwnersOnly()
    {
        // The mask belongs to the whole process and is inherited by the server started below. With
        // 0 nothing is taken away, so the modes found later are those the server set itself. The
        // guard is declared before the server and runs when the test ends early, too, so other
        // tests get the former mask back.
        const mode_t previous = ::umask(0);
        const auto restore = qScopeGuard([previous] { ::umask(previous); });
        ServerProcess open;
        // A folder left readable by an earlier version is narrowed.
        QVERIFY(QDir().mkpath(open.filesDir()));
        // Qt gives each of owner, user, group and others a hexadecimal digit, so this is 0755:
        // open for reading to everyone. The server must bring it to 0700 when it starts.
        QVERIFY(QFile::setPermissions(open.filesDir(), QFileDevice::Permissions(0x7755)));
        QVERIFY2(open.start(), qPrintable(open.lastError()));
        const QString email = QStringLiteral("private@example.com");
        QVERIFY2(!open.addAccount(email, m_password).isEmpty(), qPrintable(open.lastError()));
        // An empty body makes a GET, any other a POST, and the signature is made over the same
        // bytes. A separate helper is needed because send() talks to the shared server.
        auto request = [&](const QString &path, const QByteArray &body, const QByteArray &token,
                           const QByteArray &authorization) {
            QNetworkRequest r(QUrl(open.baseUrl() + path));
            r.setTransferTimeout(60000);
            r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            r.setRawHeader("X-Ombrel-Key", open.appKey().toUtf8());
            r.setRawHeader("X-Ombrel-Auth", sign(open.hmacKey().toUtf8(), body));
            if (!token.isEmpty())
                r.setRawHeader("Ombrel-Auth-Token", token);
            if (!authorization.isEmpty())
                r.setRawHeader("Authorization", authorization);
            return wait(body.isEmpty() ? m_nam.get(r) : m_nam.post(r, body));
        };
        const Reply signedIn = request(QStringLiteral("/ombrel/login/"), {}, {}, basicHeader(email, m_password));
        QVERIFY2(signedIn.status == 200, signedIn.describe());
        const QByteArray token = QByteArray::fromStdString(signedIn.json().value("AuthToken", std::string()));
        auto upload = [&](const char *method, const char *extension) {
            Json call = Json::object();
            call["method"] = method;
            call["data"] = Json::object({{"file_ext", extension},
                                         {"file_data", QByteArray("PK\x03\x04 contents").toBase64().toStdString()}});
            return request(QStringLiteral("/ombrel/remoteProcedureCall"), bytes(call), token, {});
        };
        const Reply file = upload("upload_file", "pdf");
        QVERIFY2(file.status == 200 && file.json().value("status", "") == "success", file.describe());
        const Reply log = upload("upload_log_file", "zip");
        QVERIFY2(log.status == 200 && log.json().value("status", "") == "success", log.describe());

        const QDir files(open.filesDir());
        const QStringList logs = QDir(files.filePath(QStringLiteral("logs"))).entryList(QDir::Files);
        // The name of the stored log is taken from the folder and not from the answer. Exactly one
        // entry must be there, which also makes first() below valid.
        QCOMPARE(logs.size(), 1);
        // The -wal and -shm files belong to SQLite and can hold recent records. They exist while
        // the database is in use, so the modes are read with the server still running.
        const QList<QPair<QString, int>> expected{
            {open.dbPath(), 0600},
            {open.dbPath() + QStringLiteral("-wal"), 0600},
            {open.dbPath() + QStringLiteral("-shm"), 0600},
            {files.path(), 0700},
            {files.filePath(QString::fromStdString(file.json().at("result").at("Filename").get<std::string>())), 0600},
            {files.filePath(QStringLiteral("logs")), 0700},
            {files.filePath(QStringLiteral("logs/") + logs.first()), 0600},
        };
        for (const auto &[path, mode] : expected) {
            struct stat st;
            QVERIFY2(::stat(QFile::encodeName(path).constData(), &st) == 0, qPrintable(path));
            // The mask drops the file type and keeps the permission bits with the set-user,
            // set-group and sticky bits. The comparison is for equality, so a mode that is too
            // narrow fails as well. The message prints it in octal.
            QVERIFY2(int(st.st_mode & 07777) == mode,
                     qPrintable(QStringLiteral("%1 has mode %2").arg(path).arg(st.st_mode & 07777, 0, 8)));
        }
    }

    // Behind a trusted proxy, the clients it names are throttled each on its
    // own; from anyone else the forwarding headers change nothing.
    void forwardedClientsAreThrottledApart()
    {
        ServerProcess proxied;
        QVERIFY2(proxied.start({.extraArguments = {"--trusted-proxy", "127.0.0.1", "--sign-in-failures", "2"}}),
                 qPrintable(proxied.lastError()));
        const QString email = QStringLiteral("proxied@example.com");
        QVERIFY(!proxied.addAccount(email, m_password).isEmpty());
        const QUrl url(proxied.baseUrl());
        // Signs in from a chosen source address with forwarding lines of the caller's choice, each
        // ending in its own line end. When binding or connecting fails it returns plain words,
        // which match no expected status and show up in the comparison.
        auto signIn = [&](const char *from, const QString &password, const QByteArray &forwarding) {
            QTcpSocket socket;
            if (!socket.bind(QHostAddress(QString::fromLatin1(from))))
                return QByteArray("cannot bind");
            socket.connectToHost(url.host(), quint16(url.port()));
            if (!socket.waitForConnected(10000))
                return QByteArray("cannot connect");
            socket.write("GET /ombrel/login/ HTTP/1.1\r\nHost: " + url.authority().toUtf8() + "\r\nX-Ombrel-Key: "
                         + proxied.appKey().toUtf8() + "\r\nX-Ombrel-Auth: " + sign(proxied.hmacKey().toUtf8(), {})
                         + "\r\nAuthorization: " + basicHeader(email, password) + "\r\n" + forwarding
                         + "Connection: close\r\n\r\n");
            QByteArray got;
            while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
                got += socket.readAll();
            return got + socket.readAll();
        };
        // The first 12 bytes hold the version and the status, as in "HTTP/1.1 401".
        auto status = [](const QByteArray &got) { return got.left(12); };

        // An untrusted peer forging the header is still counted as itself.
        for (const char *forged : {"203.0.113.1", "203.0.113.2"})
            QCOMPARE(status(signIn("127.0.0.2", QStringLiteral("guess"),
                                   "X-Forwarded-For: " + QByteArray(forged) + "\r\n")),
                     QByteArray("HTTP/1.1 401"));
        // Both failures named a different address, and this attempt names a third. If the header
        // were believed, each would have its own count and the right password would give 200; 429
        // shows that all three were counted for 127.0.0.2.
        QCOMPARE(status(signIn("127.0.0.2", m_password, "X-Forwarded-For: 203.0.113.3\r\n")),
                 QByteArray("HTTP/1.1 429"));

        // Through the proxy: client A guesses and waits, B and the proxy itself do not.
        const QByteArray clientA = "X-Forwarded-For: 198.51.100.7, 203.0.113.10\r\n";
        // The client is the entry nearest to the proxy, 203.0.113.10. The one to its left is
        // merely what that client claimed. Two failures use up what this server allows.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(status(signIn("127.0.0.1", QStringLiteral("guess %1").arg(i), clientA)),
                     QByteArray("HTTP/1.1 401"));
        const QByteArray held = signIn("127.0.0.1", m_password, clientA);
        QVERIFY2(held.startsWith("HTTP/1.1 429") && held.contains("Retry-After"), held.left(300).constData());
        // The same client, now named by the other header and with a port. It must still wait, so
        // the count follows the address alone and not the way it was written.
        QCOMPARE(status(signIn("127.0.0.1", m_password, "Forwarded: for=\"203.0.113.10:5000\"\r\n")),
                 QByteArray("HTTP/1.1 429"));
        for (const QByteArray &other : {QByteArray("X-Forwarded-For: 203.0.113.10, 203.0.113.11\r\n"),
                                        QByteArray("Forwarded: for=203.0.113.12;proto=https\r\n"), QByteArray()}) {
            const QByteArray got = signIn("127.0.0.1", m_password, other);
            QVERIFY2(got.startsWith("HTTP/1.1 200") && got.contains("\"ok\""), got.left(300).constData());
        }
    }

    void trustedProxyMustBeAnAddressOrNetwork_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("name") << "proxy.example";
        QTest::newRow("partial") << "10.1";
        QTest::newRow("prefix") << "10.0.0.0/33";
    }

    void trustedProxyMustBeAnAddressOrNetwork()
    {
        QFETCH(QString, value);
        // A valid proxy stands before the bad value, so the refusal shows that each occurrence of
        // the option is checked and not just the first. A tool that accepted the value would start
        // serving, and runTool() would end it after a minute with exit code -1.
        const Tool t = runTool({"serve", "--db", m_server.dbPath(), "--config", m_server.configPath(),
                                "--trusted-proxy", "127.0.0.1", "--trusted-proxy", value},
                               {});
        QCOMPARE(t.exitCode, 2);
        QVERIFY2(t.err.contains("--trusted-proxy"), t.err.constData());
    }

    // Password checks run off the event loop: a signed-in account's sync is
    // answered while other sign-ins still wait for their hash.
    void signInsDoNotHoldUpSyncs()
    {
        const QString email = QStringLiteral("busy-signer@example.com");
        QVERIFY(!m_server.addAccount(email, m_password).isEmpty());
        static const QByteArray token = newAccount(QStringLiteral("quiet-syncer@example.com"));
        QVERIFY(!token.isEmpty());
        QList<QNetworkReply *> logins;
        // Six requests take up all the connections that Qt opens to one host. The sync below can
        // be sent only once one of them has finished, which is what the wait after this loop is
        // for.
        for (int i = 0; i < 6; ++i) {
            QNetworkRequest request(QUrl(m_server.baseUrl() + QStringLiteral("/ombrel/login/")));
            request.setTransferTimeout(60000);
            request.setRawHeader("X-Ombrel-Key", m_server.appKey().toUtf8());
            request.setRawHeader("X-Ombrel-Auth", sign(m_server.hmacKey().toUtf8(), {}));
            request.setRawHeader("Authorization", basicHeader(email, m_password));
            logins << m_nam.get(request);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(logins.cbegin(), logins.cend(),
                                             [](QNetworkReply *r) { return r->isFinished(); }),
                                 30000);
        QCOMPARE(get(QStringLiteral("/ombrel/sync/"), token).status, 200);
        // With a sign-in still open after the sync has been answered, the sync cannot have waited
        // for all of them. This has to come before wait(), which lets the rest finish.
        QVERIFY(std::any_of(logins.cbegin(), logins.cend(), [](QNetworkReply *r) { return !r->isFinished(); }));
        for (QNetworkReply *r : logins)
            QCOMPARE(wait(r).status, 200);
    }

private:
    // What a run of the server's command line left behind. The exit code stays -1 when the program
    // did not start, did not finish in time or crashed, so no expected code matches by accident.
    struct Tool
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // Runs the program once and blocks until it ends. `input` is what a person would type at its
    // prompts, one line for each answer.
    Tool runTool(const QStringList &arguments, const QByteArray &input)
    {
        QProcess p;
        p.start(QStringLiteral(QUILLON_SERVER_BINARY), arguments);
        Tool t;
        if (!p.waitForStarted(10000))
            return t;
        p.write(input);
        // Closing the channel gives the program an end of input. Without it, a prompt that wants
        // more than was written would wait until the time-out.
        p.closeWriteChannel();
        // A program that hangs is killed and waited for, so that it does not outlive the test. Its
        // output is not collected.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
            return t;
        }
        t.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        t.out = p.readAllStandardOutput();
        t.err = p.readAllStandardError();
        return t;
    }

private slots:
    void passwordChangeIsConfirmedAndEndsSignIns()
    {
        const QString email = QStringLiteral("change@example.com");
        const QByteArray token = newAccount(email);
        QVERIFY(!token.isEmpty());
        const QStringList args{"set-password", "--db", m_server.dbPath(), "--email", email};
        const QString fresh = QStringLiteral("battery staple 9");

        // The second line does not repeat the first. The command must end with code 1, and the
        // sign-in that follows shows that the former password was left in place.
        const Tool unconfirmed = runTool(args, fresh.toUtf8() + "\nsomething else\n");
        QCOMPARE(unconfirmed.exitCode, 1);
        QVERIFY(unconfirmed.err.contains("not confirmed"));
        QCOMPARE(loginReply(email, m_password).status, 200);

        const Tool changed = runTool(args, fresh.toUtf8() + '\n' + fresh.toUtf8() + '\n');
        QVERIFY2(changed.exitCode == 0, changed.err.constData());
        QVERIFY(changed.err.contains("administration: password changed"));
        // The new password must not be echoed into the program's messages.
        QVERIFY(!changed.err.contains(fresh.toUtf8()));
        QCOMPARE(loginReply(email, m_password).status, 401);
        // The token was issued before the change and is refused as well, so a changed password
        // also ends the sign-ins already made. The server runs all the while and must notice what
        // the separate process did to its database.
        QCOMPARE(get(QStringLiteral("/ombrel/sync/"), token).status, 401);
        QCOMPARE(loginReply(email, fresh).status, 200);

        // With --yes one line is enough, as no repetition is asked for. This also gives the
        // account the common password again.
        QCOMPARE(runTool(args + QStringList{"--yes"}, m_password.toUtf8() + '\n').exitCode, 0);
        QCOMPARE(loginReply(email, m_password).status, 200);
    }

    void accountDeletionIsConfirmedAndTakesEverything()
    {
        const QString email = QStringLiteral("leaving@example.com");
        const QByteArray token = newAccount(email);
        QVERIFY(!token.isEmpty());
        QCOMPARE(post(QStringLiteral("/ombrel/update"), bytes(dataSet(Json::array({submission("gone1", "{}")}))), token)
                     .status,
                 200);
        Json upload = Json::object();
        upload["method"] = "upload_file";
        upload["data"] = Json::object({{"file_ext", "pdf"}, {"file_data", QByteArray("%PDF-1.4").toBase64().toStdString()}});
        const Reply uploaded = post(QStringLiteral("/ombrel/remoteProcedureCall"), bytes(upload), token);
        QVERIFY2(uploaded.status == 200, uploaded.describe());
        const QString fileName = QString::fromStdString(uploaded.json().at("result").at("Filename").get<std::string>());
        QVERIFY(QFile::exists(QDir(m_server.filesDir()).filePath(fileName)));

        const QStringList args{"delete-account", "--db", m_server.dbPath(), "--email", email, "--files",
                               m_server.filesDir()};
        // The confirmation is the account's own address typed once more. Another address ends the
        // command with code 1, and the record stored above must still be there.
        const Tool unconfirmed = runTool(args, "someone@example.com\n");
        QCOMPARE(unconfirmed.exitCode, 1);
        QCOMPARE(storedRecords(email), 1);

        const Tool deleted = runTool(args, email.toUpper().toUtf8() + '\n');
        QVERIFY2(deleted.exitCode == 0, deleted.err.constData());
        QVERIFY(deleted.err.contains("administration: account deleted"));
        QVERIFY(!QFile::exists(QDir(m_server.filesDir()).filePath(fileName)));
        // Asks for a null document and not for a count: storedRecords() gives 0 for an empty
        // account too and could not tell whether this one is gone.
        QVERIFY(m_server.exportAccount(email).isNull());
        QCOMPARE(get(QStringLiteral("/ombrel/sync/"), token).status, 401);
        QCOMPARE(loginReply(email, m_password).status, 401);
        // The address can be used again, from nothing.
        QVERIFY(!newAccount(email).isEmpty());
        QCOMPARE(storedRecords(email), 0);
    }

    void serveHelpNamesEveryOption()
    {
        const Tool help = runTool({"serve", "--help"}, {});
        QCOMPARE(help.exitCode, 0);
        // The space after the name matters: without it, --max-connections would be found inside
        // --max-connections-per-address and could be missing unnoticed.
        for (const char *option : {"--db", "--config", "--address", "--port", "--tls-cert", "--tls-key", "--files",
                                   "--token-lifetime", "--max-upload-bytes", "--public-url", "--max-connections",
                                   "--max-connections-per-address",
                                   "--idle-timeout", "--head-timeout", "--request-timeout", "--max-buffered-bytes",
                                   "--max-conversions", "--conversion-timeout", "--sign-in-failures", "--lockout",
                                   "--trusted-proxy", "--conversion-without-sign-in"})
            QVERIFY2(help.out.contains(QByteArray(option) + ' '), option);
        QVERIFY(!help.out.contains("add-account:"));
    }

    void malformedRequestsGet400AndAreClosed_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray host = "Host: 127.0.0.1\r\n";
        // A start without key, signature or token. The rows expect a complaint about the framing
        // and not 401 or 403, so the form of a request is judged before the sender. Each row adds
        // its own lines and the blank line that ends the head.
        const QByteArray post = "POST /ombrel/update HTTP/1.1\r\n" + host;
        QTest::newRow("no version") << QByteArray("GET /ombrel/sync/\r\n\r\n") << 400;
        QTest::newRow("unknown version") << QByteArray("GET /ombrel/sync/ HTTP/2.0\r\n" + host + "\r\n") << 505;
        QTest::newRow("not a target") << QByteArray("GET ombrel HTTP/1.1\r\n" + host + "\r\n") << 400;
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\n" + host + "Host 1\r\n\r\n") << 400;
        // Each header alone would set the body's end in a different place, after three bytes or
        // after the last chunk. No choice is made between them; the request is refused.
        QTest::newRow("length and chunked") << post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" << 400;
        // 1e3 is a number to many converters, but a length may consist of digits only.
        QTest::newRow("length not a number") << post + "Content-Length: 1e3\r\n\r\n" << 400;
        QTest::newRow("two different lengths") << post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n" << 400;
        QTest::newRow("unknown coding") << post + "Transfer-Encoding: gzip\r\n\r\n" << 501;
        QTest::newRow("head too large") << ("GET / HTTP/1.1\r\n" + host + "X-Pad: " + QByteArray(40000, 'a') + "\r\n\r\n")
                                        << 431;
        // Framing is read exactly: control characters are not trimmed away.
        QTest::newRow("length ending in a vertical tab") << post + "Content-Length: 5\v\r\n\r\nabcde" << 400;
        QTest::newRow("coding after a vertical tab") << post + "Transfer-Encoding: \vchunked\r\n\r\n" << 400;
        QTest::newRow("coding ending in a form feed") << post + "Transfer-Encoding: chunked\f\r\n\r\n" << 400;
        QTest::newRow("chunked, then identity") << post + "Transfer-Encoding: chunked, identity\r\n\r\n" << 400;
        // Read to the connection's end by the library, as chunked by a proxy.
        QTest::newRow("coding with white space after it")
            << post + "Transfer-Encoding: chunked \r\n\r\n5\r\nabcde\r\n0\r\n\r\n" << 400;
        // Refused before its body was read, the answer still arrives.
        QTest::newRow("unknown coding before a body")
            << post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + QByteArray(256 * 1024, 'z') << 501;
        QTest::newRow("chunked twice") << post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       << 400;
        QTest::newRow("a coding on HTTP/1.0")
            << QByteArray("POST /ombrel/update HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << 400;
        // Host: exactly one, and a host.
        QTest::newRow("no Host") << QByteArray("GET /ombrel/nothing HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("two Hosts") << QByteArray("GET /ombrel/nothing HTTP/1.1\r\n" + host + host + "\r\n") << 400;
        QTest::newRow("Host that is not a host") << QByteArray("GET /ombrel/nothing HTTP/1.1\r\nHost: a b/c\r\n\r\n")
                                                 << 400;
        // This head is larger than the one that gets 431 above, but here the target itself is at
        // fault, and that has its own status.
        QTest::newRow("target too long") << ("GET /" + QByteArray(64 * 1024, 'a') + " HTTP/1.1\r\n" + host + "\r\n")
                                         << 414;
    }

    void malformedRequestsGet400AndAreClosed()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // raw() returns as soon as the server closes. The close is part of the expected answer:
        // once the framing is in doubt, nobody can say where a next request would begin.
        const RawExchange r = raw(request);
        QVERIFY2(r.status() == status, r.received.left(200).constData());
        QVERIFY(r.received.contains("Connection: close"));
        QVERIFY(r.closed);
    }

    void malformedChunksGet400()
    {
        static const QByteArray token = newAccount(QStringLiteral("chunks@example.com"));
        const QByteArray body = bytes(dataSet(Json::array({submission("c1", "{}")})));
        const QByteArray lines = "Transfer-Encoding: chunked\r\n";
        // A well-formed chunked body is read and stored.
        const QByteArray good = head("POST", "/ombrel/update", token, lines, body) + QByteArray::number(body.size(), 16)
                                + "\r\n" + body + "\r\n0\r\n\r\n";
        // The second request asks for a close, so raw() need not sit out its wait. status() reads
        // the first answer, the one to the update. The signature was made over the body without
        // its size lines, so it is checked against the decoded bytes.
        QCOMPARE(raw(good + "GET /ombrel/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").status(), 200);
        QCOMPARE(storedRecords(QStringLiteral("chunks@example.com")), 1);
        // Leading zeros are allowed, whatever their number.
        const QByteArray zeros = head("POST", "/ombrel/update", token, lines, body) + QByteArray(20, '0')
                                 + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
        QCOMPARE(raw(zeros + "GET /ombrel/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").status(),
                 200);
        // A coding list that is more than "chunked" would be framed two ways
        // (as chunked here, to the connection's end by some readers): refused.
        for (const QByteArray &codings : {QByteArray("chunked, "), QByteArray("identity, chunked")}) {
            // Key, signature, token and chunks are all as in the accepted request above; only the
            // list of codings differs, so the refusal can have no other cause. One list ends in an
            // empty element, the other puts a coding in front.
            const RawExchange r = raw(head("POST", "/ombrel/update", token, "Transfer-Encoding: " + codings + "\r\n", body)
                                      + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n");
            QVERIFY2(r.status() == 400 && r.closed, r.received.left(200).constData());
        }
        // A lone LF may end a size line, and an extension is skipped whatever
        // it holds: the chunk's size, and so the framing, is read one way.
        for (const QByteArray &sizeLineEnd : {QByteArray("\n"), QByteArray(";ext=a\0b\r\n", 10)}) {
            // The length of 10 given with the second text keeps its zero byte, where a plain
            // literal would end. The 404 for the request that follows shows that the next head was
            // found in the right place.
            const RawExchange r = raw(head("POST", "/ombrel/update", token, lines, body)
                                      + QByteArray::number(body.size(), 16) + sizeLineEnd + body + "\r\n0\r\n\r\n"
                                      + "GET /ombrel/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            QVERIFY2(r.status() == 200 && r.received.contains("HTTP/1.1 404 "), r.received.left(300).constData());
        }
        // These are no digits at all, data longer than its size, a size beyond 64 bits, a prefix
        // and signs that common number converters accept, and a line break inside an extension. In
        // the second, "fgh" stands where the line end after five bytes belongs.
        for (const QByteArray &bad :
             {QByteArray("zz\r\n"), QByteArray("5\r\nabcdefgh\r\n"), QByteArray("ffffffffffffffffff\r\n"),
              QByteArray("0x5\r\nabcde\r\n"), QByteArray("+5\r\nabcde\r\n"), QByteArray("-0\r\n\r\n"),
              QByteArray("5;ext=a\nb\r\nabcde\r\n")}) {
            const RawExchange r = raw(head("POST", "/ombrel/update", token, lines, body) + bad);
            // Both are fitting refusals: a size too large to hold may be called malformed or too
            // big. The close is required either way.
            QVERIFY2(r.status() == 400 || r.status() == 413, r.received.left(200).constData());
            QVERIFY(r.closed);
        }
    }

    // HEAD answers as GET would, with the content's length but no content, so
    // a request behind it on the same connection is read right.
    void headIsAnsweredLikeGetWithoutContent_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("sync") << QByteArray("/ombrel/sync/") << 200;
        QTest::newRow("sign-in") << QByteArray("/ombrel/login/") << 200;
        QTest::newRow("file") << QByteArray("/files/0123456789abcdef0123456789abcdef.pdf") << 200;
        QTest::newRow("unknown") << QByteArray("/ombrel/nothing") << 404;
    }
    void headIsAnsweredLikeGetWithoutContent()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        static const QByteArray token = newAccount(QStringLiteral("head@example.com"));
        QVERIFY(QDir().mkpath(m_server.filesDir()));
        // The file is put straight into the server's folder, so no upload is needed. It has nine
        // bytes, which gives the answer a known, non-zero length.
        QFile file(QDir(m_server.filesDir()).filePath("0123456789abcdef0123456789abcdef.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0);
        file.close();
        const QByteArray login = "Authorization: " + basicHeader("head@example.com", m_password) + "\r\n";
        // The sign-in path gets Basic credentials and no token, the others the token alone. The
        // same choice is used for GET and HEAD, so the two answers can be compared.
        const QByteArray extra = path == "/ombrel/login/" ? login : QByteArray();
        const QByteArray by = path == "/ombrel/login/" ? QByteArray() : token;
        const RawExchange get = raw(head("GET", path, by, extra + "Connection: close\r\n"));
        QCOMPARE(get.status(), status);
        // Four bytes skip the blank line that ends the head. Whatever comes after it is content.
        const qsizetype getHeadEnd = get.received.indexOf("\r\n\r\n") + 4;
        QVERIFY(get.received.size() > getHeadEnd); // GET carries content

        // Two requests go out on one connection. The second names an unknown path, so its answer
        // has another status than a successful first one and is easy to recognise.
        const RawExchange both = raw(head("HEAD", path, by, extra) + head("GET", "/ombrel/nothing", {}, "Connection: close\r\n"));
        QCOMPARE(both.status(), status);
        const qsizetype headEnd = both.received.indexOf("\r\n\r\n") + 4;
        const QByteArray answerHead = both.received.left(headEnd);
        QVERIFY2(answerHead.contains("Content-Length: ") && !answerHead.contains("Content-Length: 0\r\n"),
                 answerHead.constData());
        // "Content-Length: " has 16 characters, so 20 take in the number's start as well. For the
        // nine-byte file that is the 9 and the line end. The sync and sign-in answers are checked
        // just for a length that is not zero.
        if (path.startsWith("/files/") || status == 404)
            QCOMPARE(answerHead.mid(answerHead.indexOf("Content-Length: ")).left(20),
                     get.received.mid(get.received.indexOf("Content-Length: ")).left(20));
        // The next bytes are the next answer, not content.
        QVERIFY2(both.received.mid(headEnd).startsWith("HTTP/1.1 404 "), both.received.constData());
        QVERIFY(both.closed);
    }

    // What a request may say that is not wrong: an absolute target, Expect
    // from HTTP/1.0 (which waits for no interim answer), "close" anywhere in
    // Connection.
    void unusualButValidRequests()
    {
        static const QByteArray token = newAccount(QStringLiteral("unusual@example.com"));
        const QUrl url(m_server.baseUrl());
        const RawExchange absolute = raw(head("GET", "http://" + url.authority().toUtf8() + "/ombrel/sync/", token,
                                              "Connection: close\r\n"));
        QVERIFY2(absolute.status() == 200, absolute.received.left(200).constData());

        const QByteArray body = "{}";
        // An HTTP/1.0 request may come without a Host header. The body is sent along at once, and
        // an interim "100 Continue" in front of the answer would be something such a client does
        // not understand.
        const RawExchange old = raw("POST /ombrel/nothing HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"
                                    + body);
        QVERIFY2(!old.received.contains("100 Continue") && old.status() == 404, old.received.left(200).constData());

        const RawExchange closing = raw(head("GET", "/ombrel/sync/", token, "Connection: close, keep-alive\r\n")
                                        + head("GET", "/ombrel/sync/", token, {}));
        // The second request is complete and valid, but it follows one that asked for a close. Two
        // answers here would mean that "keep-alive" had outweighed "close".
        QCOMPARE(closing.received.count("HTTP/1.1 200 OK"), 1);
        QVERIFY(closing.received.contains("Connection: close"));
        QVERIFY(closing.closed);

        // What a recipient may accept, read one way: an obsolete folded line
        // joined with spaces, a lone LF ending a line.
        const RawExchange folded =
            raw("GET /ombrel/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a\r\n  b\r\nConnection: close\r\n\r\n");
        QVERIFY2(folded.status() == 404 && folded.closed, folded.received.left(200).constData());
        const RawExchange bare = raw("GET /ombrel/nothing HTTP/1.1\nHost: 127.0.0.1\nConnection: close\n\n");
        QVERIFY2(bare.status() == 404 && bare.closed, bare.received.left(200).constData());
    }

    // A client that ends its sending side after a whole request still learns
    // that its change arrived.
    void halfClosedClientGetsItsAnswer()
    {
        static const QByteArray token = newAccount(QStringLiteral("halfclosed@example.com"));
        const QByteArray body = bytes(dataSet(Json::array({submission("h1", "{}")})));
        // The last argument makes raw() shut its sending side after the body. The server then sees
        // an end of input while it still owes an answer; it must neither drop the request nor
        // leave the connection open.
        const RawExchange r = raw(head("POST", "/ombrel/update", token, "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body) + body,
                                  10000, true);
        QVERIFY2(r.status() == 200 && r.closed, r.received.left(200).constData());
        QCOMPARE(storedRecords(QStringLiteral("halfclosed@example.com")), 1);
    }

    void connectionCloseIsHonoured()
    {
        static const QByteArray token = newAccount(QStringLiteral("close@example.com"));
        const QByteArray sync = head("GET", "/ombrel/sync/", token, {});
        // Two requests on one kept-alive connection, the second asking to close.
        const RawExchange both = raw(sync + head("GET", "/ombrel/sync/", token, "Connection: close\r\n"));
        QCOMPARE(both.received.count("HTTP/1.1 200 OK"), 2);
        // Just one of the two answers may announce the close, and the next check finds it behind
        // the last status line. The first answer must not carry it, since the connection goes on.
        QCOMPARE(both.received.count("Connection: close"), 1);
        QVERIFY(both.received.lastIndexOf("Connection: close") > both.received.lastIndexOf("HTTP/1.1 200 OK"));
        QVERIFY(both.closed);
    }

    // A server with short time-outs and few connections: idle and slow
    // clients are dropped, extra connections refused.
    void slowAndIdleConnectionsAreClosed()
    {
        ServerProcess strict;
        // Three places, one second for idle connections and for heads, two seconds for whole
        // requests. The three sockets below fill the places exactly.
        QVERIFY2(strict.start({.extraArguments = {"--idle-timeout", "1", "--head-timeout", "1", "--request-timeout",
                                                  "2", "--max-connections", "3"},
                               .openConversion = false}),
                 qPrintable(strict.lastError()));
        const QUrl url(strict.baseUrl());
        auto connect = [&](QTcpSocket &socket) {
            socket.connectToHost(url.host(), quint16(url.port()));
            return socket.waitForConnected(10000);
        };
        // Collects what arrives until the server closes, for at most 100 times 200 ms. After those
        // 20 seconds it gives up, and the checks on the socket states below would then fail.
        auto readToClose = [](QTcpSocket &socket) {
            QByteArray got;
            for (int i = 0; i < 100 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
                socket.waitForReadyRead(200);
                got += socket.readAll();
            }
            return got + socket.readAll();
        };

        // Each of the three stops in another phase: nothing sent, a head cut in the middle of a
        // line, and a whole head with one byte of the hundred announced. Each phase has its own
        // time limit.
        QTcpSocket idle, slowHead, slowBody;
        QVERIFY(connect(idle) && connect(slowHead) && connect(slowBody));
        slowHead.write("GET /ombrel/sync/ HTTP/1.1\r\nHost: 1");
        // A head the server accepts, then a body that never comes.
        slowBody.write("POST /ombrel/remoteProcedureCall HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Ombrel-Key: " + strict.appKey().toUtf8()
                       + "\r\nX-Ombrel-Auth: 0\r\nAuthorization: " + basicHeader("a@b.c", "x")
                       + "\r\nContent-Length: 100\r\n\r\n{");
        // The bytes must be on their way before the next step. If they stayed in the client's
        // buffer, all three connections would look idle to the server.
        QVERIFY(slowHead.waitForBytesWritten(5000) && slowBody.waitForBytesWritten(5000));
        QTcpSocket extra;
        QVERIFY(connect(extra));
        // The fourth client sends nothing and is answered all the same, so the refusal comes on
        // connecting. This has to be tried at once, while the other three still hold their places.
        const QByteArray refused = readToClose(extra);
        QVERIFY2(refused.startsWith("HTTP/1.1 503") && refused.contains("Retry-After: "), refused.constData());

        QVERIFY(readToClose(idle).isEmpty()); // idle: closed without a word
        const QByteArray slowHeadAnswer = readToClose(slowHead);
        QVERIFY2(slowHeadAnswer.startsWith("HTTP/1.1 408"), slowHeadAnswer.constData());
        // Signature and credentials of this request are made up, yet 408 is expected and not 401
        // or 403: the missing body is what ends it.
        const QByteArray slowAnswer = readToClose(slowBody);
        QVERIFY2(slowAnswer.startsWith("HTTP/1.1 408"), slowAnswer.constData());
        for (QTcpSocket *s : {&idle, &slowHead, &slowBody})
            QCOMPARE(s->state(), QAbstractSocket::UnconnectedState);

        QTcpSocket after; // room again
        QVERIFY(connect(after));
        after.write("GET /ombrel/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        // An ordinary answer shows that connections closed by a time-out no longer count towards
        // the limit.
        QVERIFY(readToClose(after).startsWith("HTTP/1.1 404"));
    }
};

// Creates an application object, which the network manager and the event loops in wait() need.
QTEST_MAIN(TestServerHardening)
#include "tst_server_hardening.moc"
