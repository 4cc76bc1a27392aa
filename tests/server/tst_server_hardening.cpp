// uses-server
// The reference server against hostile and careless clients: oversized and
// malformed requests, invalid data sets, idle connections, password guessing.
// Every loop here is bounded and stops by itself.

#include "ServerProcess.h"

#include <QEventLoop>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QtTest>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using testsupport::ServerProcess;

namespace {

QByteArray sign(const QByteArray &hmacKey, const QByteArray &body)
{
    return QMessageAuthenticationCode::hash(body, hmacKey, QCryptographicHash::Sha1).toHex();
}

QByteArray basicHeader(const QString &user, const QString &password)
{
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

QByteArray bytes(const Json &value)
{
    return QByteArray::fromStdString(value.dump());
}

Json parse(const QByteArray &body)
{
    return Json::parse(body.cbegin(), body.cend(), nullptr, false);
}

struct Reply
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray retryAfter;

    Json json() const { return parse(body); }
    QByteArray describe() const { return QByteArray::number(status) + ' ' + body.left(300); }
};

Reply wait(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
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

Json field(const char *name, const char *type)
{
    Json f = Json::object();
    f["name"] = name;
    f["dataType"] = type;
    return f;
}

// A submission schema written by hand: ID, State, Data, FormType, Created, Processed.
Json submissionSchema()
{
    Json schema = Json::object();
    schema["name"] = "QVLFormSubmission";
    schema["fields"] = Json::array({field("ID", "String"), field("State", "String"), field("Data", "String"),
                                    field("FormType", "String"), field("Created", "Date"),
                                    field("Processed", "Bool")});
    return schema;
}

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

Json dataSet(const Json &objects, Json schemas = Json::array({submissionSchema()}))
{
    Json set = Json::object();
    set["metaData"] = Json::object();
    set["metaData"]["updateTime"] = "Tue Mar 5 2024 02:30:00 PM";
    set["metaData"]["databaseVersion"] = "0";
    set["metaData"]["ombrelVersion"] = "0.1.1";
    set["schemas"] = std::move(schemas);
    set["objects"] = objects;
    return set;
}

// What a raw exchange on one connection gave: the bytes received and whether
// the server closed the connection within the wait.
struct RawExchange
{
    QByteArray received;
    bool closed = false;

    int status() const
    {
        const QList<QByteArray> line = received.left(received.indexOf("\r\n")).split(' ');
        return line.size() >= 2 ? line[1].toInt() : -1;
    }
};

} // namespace

class TestServerHardening : public QObject
{
    Q_OBJECT

private:
    struct Headers
    {
        QByteArray appKey;
        QByteArray hmac;
        QByteArray token;
        QByteArray authorization;
    };

    Reply send(const QByteArray &method, const QString &path, const QByteArray &body, const Headers &h,
               const QList<QPair<QByteArray, QByteArray>> &extra = {})
    {
        QNetworkRequest request(QUrl(m_server.baseUrl() + path));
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

    Headers signedFor(const QByteArray &body, const QByteArray &token, const QByteArray &authorization = {})
    {
        return {m_server.appKey().toUtf8(), sign(m_server.hmacKey().toUtf8(), body), token, authorization};
    }

    Reply get(const QString &path, const QByteArray &token) { return send("GET", path, {}, signedFor({}, token)); }

    Reply post(const QString &path, const QByteArray &body, const QByteArray &token)
    {
        return send("POST", path, body, signedFor(body, token));
    }

    Reply loginReply(const QString &email, const QString &password)
    {
        return send("GET", QStringLiteral("/ombrel/login/"), {}, signedFor({}, {}, basicHeader(email, password)));
    }

    QByteArray login(const QString &email, const QString &password)
    {
        const Reply r = loginReply(email, password);
        return r.status == 200 ? QByteArray::fromStdString(r.json().value("AuthToken", std::string())) : QByteArray();
    }

    QByteArray newAccount(const QString &email)
    {
        return m_server.addAccount(email, m_password).isEmpty() ? QByteArray() : login(email, m_password);
    }

    int storedRecords(const QString &email)
    {
        return int(m_server.exportAccount(email).object().value(QStringLiteral("records")).toArray().size());
    }

    // Writes `request` on a fresh connection (in pieces of `chunk` bytes when
    // given, so a slow sender can be played), then reads until the server
    // closes or `waitMs` passes without news.
    RawExchange raw(const QByteArray &request, int waitMs = 10000)
    {
        const QUrl url(m_server.baseUrl());
        QTcpSocket socket;
        socket.connectToHost(url.host(), quint16(url.port()));
        RawExchange out;
        if (!socket.waitForConnected(10000))
            return out;
        socket.write(request);
        socket.flush();
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(waitMs))
            out.received += socket.readAll();
        out.received += socket.readAll();
        out.closed = socket.state() != QAbstractSocket::ConnectedState;
        return out;
    }

    ServerProcess m_server;
    QNetworkAccessManager m_nam;
    const QString m_password = QStringLiteral("correct horse 7");

private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.lastError())); }

    void jsonAnswersDeclareUtf8()
    {
        const QString email = QStringLiteral("charset@example.com");
        const QByteArray token = newAccount(email);
        QVERIFY2(!token.isEmpty(), qPrintable(m_server.lastError()));
        const QByteArray body = bytes(dataSet(Json::array({submission("u1", "{\"Site\":\"Ōtaki depot\"}")})));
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
    }

    void invalidDataSetsStoreNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("why");
        const Json valid = dataSet(Json::array({submission("v1", "{}"), submission("v2", "{}")}));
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
        QTest::newRow("schema without ID")
            << with([](Json &s) { s["schemas"][0]["fields"].erase(0); }) << QByteArray("\"ID\"");
        QTest::newRow("schema without State")
            << with([](Json &s) { s["schemas"][0]["fields"].erase(1); }) << QByteArray("\"State\"");
        QTest::newRow("schema with no fields")
            << with([](Json &s) { s["schemas"][0]["fields"] = Json::array(); }) << QByteArray("\"ID\"");
        QTest::newRow("whole number as text") << with([](Json &s) {
            s["schemas"][0]["fields"].push_back(field("LegacyID", "Int"));
            s["objects"][1]["data"]["6"] = "12";
        }) << QByteArray("\"LegacyID\"");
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
        if (variant == QLatin1String("upper-case"))
            h.hmac = h.hmac.toUpper();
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
        Json schema = submissionSchema();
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
        QVERIFY(body.size() < 2 * 1024 * 1024);
        const Reply r = post(QStringLiteral("/ombrel/update"), body, token);
        QVERIFY2(r.status == 200, r.describe());
        QCOMPARE(storedRecords(email), 20000);

        QFile status(QStringLiteral("/proc/%1/status").arg(m_server.pid()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("VmHWM:");
        QVERIFY(at >= 0);
        const qint64 peakKb = text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ').first().toLongLong();
        QVERIFY2(peakKb < 200 * 1024, QByteArray::number(peakKb) + " kB at the peak");
    }
};

QTEST_MAIN(TestServerHardening)
#include "tst_server_hardening.moc"
