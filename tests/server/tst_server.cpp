// The reference sync server as a real process, spoken to over HTTP(S) the way
// the application speaks to it: every request signed here from the documented
// rules, every data set written here by hand.

#include "ServerProcess.h"
#include "WireHelpers.h"
#include "WireSubmissions.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QtTest>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using testsupport::ServerProcess;

namespace nlohmann {
// Readable QCOMPARE failures for JSON values.
inline char *toString(const ordered_json &value)
{
    // QtTest frees the returned text with delete[], so it has to be a qstrdup copy; the dumped
    // string itself ends with this statement.
    return qstrdup(value.dump().c_str());
}
} // namespace nlohmann

namespace {

// Compared byte for byte in the refusal rows, curly details included: a changed word or apostrophe
// fails them.
const QByteArray refusal = "That username / password isn't recognised";
// The start of a token that still waits for its second factor, as it stands in compact JSON. It is
// searched for in the raw body, so added white space around the colon would break the match.
const QByteArray twoFactorMarker = "\"AuthToken\":\"2fa_";

using namespace testsupport::wire;

// What remains of a finished request, copied out so that it outlives the QNetworkReply. A status
// of 0 means that no HTTP answer arrived, and `error` then tells why.
struct Reply
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    Json json() const { return parse(body); }
    // For failure messages: auth tokens never reach the test output.
    QByteArray describe() const
    {
        // Matches the key together with its whole quoted value, so the replacement leaves the rest
        // of the answer readable.
        static const QRegularExpression token(QStringLiteral("\"AuthToken\":\"[^\"]*\""));
        // The first 400 bytes bound the message even when the body is a PDF or a large data set.
        QString text = QString::fromUtf8(body.left(400));
        text.replace(token, QStringLiteral("\"AuthToken\":\"(hidden)\""));
        return QByteArray::number(status) + ' ' + text.toUtf8();
    }
};

// Turns an asynchronous request into a blocking one by running a local event loop until it
// finishes. It takes over the reply and schedules its deletion, so callers must not touch the
// pointer afterwards.
Reply wait(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, and the loop would then
    // never end.
    if (!reply->isFinished())
        loop.exec();
    Reply r;
    // Without a status line the attribute is invalid and converts to 0, which the plain HTTP check
    // in httpsWithTheTestCertificate() relies on.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    r.error = reply->error();
    // Deletion comes after everything has been copied, and is deferred because the reply belongs
    // to the event loop's current work.
    reply->deleteLater();
    return r;
}

// A status line from a raw request, for paths that a URL class would tidy up.
int rawStatus(const QString &baseUrl, const QByteArray &path)
{
    // Only host and port go through QUrl. The path is written into the request line as it is, so
    // "..", "%2e" and double slashes reach the server unchanged.
    const QUrl url(baseUrl);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(10000))
        return -1;
    // The request carries no key, signature or token, since uploaded files are fetched without
    // them.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray received;
    // The status line may arrive in pieces, so reading goes on until its line end, or until ten
    // seconds pass without data.
    while (!received.contains("\r\n") && socket.waitForReadyRead(10000))
        received += socket.readAll();
    const QList<QByteArray> statusLine = received.left(received.indexOf("\r\n")).split(' ');
    // "HTTP/1.1 404 Not Found" splits into words of which the second is the status. Fewer than two
    // words give -1, which equals no expected status.
    return statusLine.size() >= 2 ? statusLine[1].toInt() : -1;
}

// Builds one record by hand. The keys are positions in the plain submission schema: 0 is ID, 1
// State, 2 Data, 3 FormType and 4 Created, as recordsOf() shows when the record comes back.
Json submission(const QString &id, const QString &data, const char *state = "CREATED")
{
    Json d = Json::object();
    d["0"] = id.toStdString();
    d["1"] = state;
    d["2"] = data.toStdString();
    d["3"] = "Hazard";
    d["4"] = "Tue Mar 5 2024 02:30:00 PM";
    Json entry = Json::object();
    entry["schema"] = "QVLFormSubmission";
    entry["data"] = d;
    return entry;
}

// The form in which a deletion travels: the ID and the state DELETED, with the other positions
// left out.
Json placeholder(const QString &id)
{
    Json entry = Json::object();
    entry["schema"] = "QVLFormSubmission";
    entry["data"] = Json::object();
    entry["data"]["0"] = id.toStdString();
    entry["data"]["1"] = "DELETED";
    return entry;
}

// Under the plain submission schema unless told otherwise.
Json dataSet(const Json &objects)
{
    // The qualified name picks the helper that takes the schemas too. Tests that need other
    // schemas call that one directly.
    return testsupport::wire::dataSet(objects, Json::array({submissionSchema()}));
}

// The records of a received data set by ID, each as {field name: value},
// decoded through the schema that the data set itself carries.
QMap<QString, Json> recordsOf(const Json &set)
{
    // A QMap keeps its keys sorted, so tests can compare keys() with a fixed list whatever order
    // the server sent the records in.
    QMap<QString, Json> out;
    for (const Json &entry : set.at("objects")) {
        const Json *schema = nullptr;
        for (const Json &s : set.at("schemas")) {
            // Schemas are matched by name, and with two of the same name the later one is used.
            if (s.at("name") == entry.at("schema"))
                schema = &s;
        }
        // A record whose schema is not carried cannot be decoded. The whole result is then empty,
        // so a test that expects records fails instead of passing on part of them.
        if (!schema)
            return {};
        Json record = Json::object();
        // Stored beside the fields under a name of its own, so it counts towards a record's size:
        // a deletion has three members, not two.
        record["class"] = entry.at("schema");
        // Positions become names through the schema: key "2" is the entry at index 2, which for a
        // submission is Data. A position outside the schema makes at() throw.
        for (auto it = entry.at("data").begin(); it != entry.at("data").end(); ++it)
            record[schema->at("fields").at(std::stoul(it.key())).at("name").get<std::string>()] = it.value();
        // Records without an ID share the empty key, and a repeated ID keeps only the last record.
        out.insert(QString::fromStdString(record.value("ID", std::string())), record);
    }
    return out;
}

// Gives a null string for anything that is not JSON text, so a wrong type ends as a failed
// comparison and not as an exception.
QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// One server process serves nearly all the tests, and they keep apart by each using accounts of
// their own. Tests that need other settings start a second process. QtTest runs the slots in the
// order of declaration, and a few of them depend on it, as noted there.
class TestServer : public QObject
{
    Q_OBJECT

private:
    // The headers that a test may set, leave out or falsify one by one. A null member is not sent
    // at all. The order matters, since signedFor() and some tests fill the struct by position.
    struct Headers
    {
        QByteArray appKey;
        QByteArray hmac;
        QByteArray token;
        QByteArray authorization;
        QByteArray idempotencyKey;
    };

    // The one path by which the signed API calls go out. It sends just the headers it is given,
    // correct or not, and goes to the shared server unless `base` names another.
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body, const Headers &h,
               const QString &base = {})
    {
        QNetworkRequest request(QUrl((base.isEmpty() ? m_server.baseUrl() : base) + path));
        // Ends a stalled transfer after 60 seconds. Without it wait() could block the whole run.
        request.setTransferTimeout(60000);
        // The test is for null and not for empty, so a header with an empty value could still be
        // sent.
        if (!h.hmac.isNull())
            request.setRawHeader("X-Ombrel-Auth", h.hmac);
        if (!h.appKey.isNull())
            request.setRawHeader("X-Ombrel-Key", h.appKey);
        if (!h.token.isNull())
            request.setRawHeader("Ombrel-Auth-Token", h.token);
        if (!h.authorization.isNull())
            request.setRawHeader("Authorization", h.authorization);
        if (!h.idempotencyKey.isNull())
            request.setRawHeader("Idempotency-Key", h.idempotencyKey);
        // Only POST requests carry a JSON body, so only they declare the type.
        if (method == "POST")
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        return wait(m_nam.sendCustomRequest(request, method, body));
    }

    // Signed like the application signs: key, HMAC of the body, then token or Basic.
    Headers signedFor(const QByteArray &body, const QByteArray &token, const QByteArray &authorization = {})
    {
        // Filled by position, with the idempotency key left null. The signature covers the body
        // alone, so path, token and other headers can change without a new one.
        return {m_server.appKey().toUtf8(), sign(m_server.hmacKey().toUtf8(), body), token, authorization};
    }

    Reply get(const QString &path, const QByteArray &token)
    {
        // A GET has no body, but it is signed all the same, over zero bytes.
        return send("GET", path, {}, signedFor({}, token));
    }

    Reply post(const QString &path, const QByteArray &body, const QByteArray &token)
    {
        // The bytes signed must be exactly the bytes sent. Serializing the JSON a second time for
        // either use could break the signature.
        return send("POST", path, body, signedFor(body, token));
    }

    Reply loginReply(const QString &email, const QString &password)
    {
        // Logging in uses Basic credentials in place of a token; key and signature are still
        // needed.
        return send("GET", QStringLiteral("/ombrel/login/"), {}, signedFor({}, {}, basicHeader(email, password)));
    }

    // Gives an empty token when the login is refused or the answer names none, so the caller's
    // next request fails with 401.
    QByteArray login(const QString &email, const QString &password)
    {
        const Reply r = loginReply(email, password);
        if (r.status != 200)
            return {};
        return QByteArray::fromStdString(r.json().value("AuthToken", std::string()));
    }

    // A fresh account for one test, signed in.
    QByteArray newAccount(const QString &email, QString *memberId = nullptr)
    {
        // All the accounts share m_password, so a later login needs only the address.
        const QString id = m_server.addAccount(email, m_password);
        if (memberId)
            *memberId = id;
        // An empty result means that the account was not created or could not sign in;
        // m_server.lastError() may tell more.
        return id.isEmpty() ? QByteArray() : login(email, m_password);
    }

    // These calls share one path, and the method's name inside the signed body picks the action.
    // Failures can therefore come as status 200 with "error" in the JSON, so tests look at both.
    Reply rpc(const QByteArray &token, const char *method, const Json &data)
    {
        Json call = Json::object();
        call["method"] = method;
        call["data"] = data;
        return post(QStringLiteral("/ombrel/remoteProcedureCall"), bytes(call), token);
    }

    // The conversion call of a signed-in account.
    QNetworkRequest conversionRequest()
    {
        // Initialized by the first call only: the account is created once, and later rows and
        // tests reuse its token.
        static const QByteArray token = newAccount(QStringLiteral("converts@example.com"));
        QNetworkRequest request(QUrl(m_server.baseUrl() + QStringLiteral("/forms/chromium/convert/html")));
        request.setTransferTimeout(60000);
        // The token is the only credential here, without app key or signature. The caller adds the
        // content type.
        request.setRawHeader("Ombrel-Auth-Token", token);
        return request;
    }

    qint64 exportedVersion(const QString &email)
    {
        // The default of -1 keeps a failed export apart from an account that really is at version
        // 0.
        return qint64(m_server.exportAccount(email).object().value(QStringLiteral("databaseVersion")).toDouble(-1));
    }

    // The ID the store gave the log upload with `message` (its answer names none).
    QString logUploadId(const char *message)
    {
        // Reads the server's database directly, because the answer to a log upload has an empty
        // result.
        sqlite3 *db = nullptr;
        sqlite3_stmt *query = nullptr;
        QString id;
        // The chain stops at the first step that fails, and the ID then stays empty. The file is
        // opened read-only, so the look cannot change what the running server holds. The message
        // is bound without a copy, which is fine because it outlives the query.
        if (sqlite3_open_v2(m_server.dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, "SELECT upload_id FROM uploads WHERE kind = 'log' AND message = ?", -1, &query,
                                  nullptr) == SQLITE_OK
            && sqlite3_bind_text(query, 1, message, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
            id = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)));
        // The statement goes first, as SQLite refuses to close a connection that still has one
        // open. Both calls accept the null pointers left by an earlier failure.
        sqlite3_finalize(query);
        sqlite3_close(db);
        return id;
    }

    ServerProcess m_server;
    QNetworkAccessManager m_nam;
    const QString m_password = QStringLiteral("correct horse 7");
    // 65536 bytes. The server is started with this limit, and the rows that step over it are
    // computed from it, so the two cannot drift apart.
    static constexpr qint64 maxUpload = 64 * 1024;

private slots:
    void initTestCase()
    {
        // When this fails QtTest runs none of the other tests, so they may take a running server
        // for granted.
        QVERIFY2(m_server.start({.maxUploadBytes = maxUpload}), qPrintable(m_server.lastError()));
    }

    // Checks the test's own sign() and basicHeader() against fixed vectors. It runs first because
    // the later tests sign with them, and a mistake there would look like a fault in the server.
    void signingFollowsReferenceVectors()
    {
        QFile file(QStringLiteral(QUILLON_TEST_FIXTURES "/signing-vectors.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json vectors = parse(file.readAll());
        const QByteArray key = QByteArray::fromStdString(vectors.at("hmac_key").get<std::string>());
        // Without this check an empty list would pass, as the loop below would compare nothing.
        QVERIFY(!vectors.at("cases").empty());
        for (const Json &c : vectors.at("cases"))
            QCOMPARE(sign(key, QByteArray::fromStdString(c.at("body_utf8").get<std::string>())),
                     QByteArray::fromStdString(c.at("x_ombrel_auth").get<std::string>()));
        const Json &basic = vectors.at("basic");
        QCOMPARE(basicHeader(text(basic.at("username")), text(basic.at("password"))),
                 QByteArray::fromStdString(basic.at("authorization").get<std::string>()));
    }

    // The credential columns hold words, not values: refusals() turns them into headers, since the
    // signature depends on the body and the token exists only once the account does. A null
    // exactBody means that the text is not checked.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("appKey"); // good, wrong, none
        QTest::addColumn<QString>("hmac");   // good, wrong, none, other-body
        QTest::addColumn<QString>("auth");   // basic, wrong-password, unknown-user, malformed, token, unknown-token, none
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("exactBody");

        const QString login = QStringLiteral("/ombrel/login/");
        const QString sync = QStringLiteral("/ombrel/sync/");
        const QString update = QStringLiteral("/ombrel/update");
        // The signature is checked even where the password is right, so good credentials do not
        // make up for a bad HMAC.
        QTest::newRow("wrong HMAC") << QByteArray("GET") << login << "good" << "wrong" << "basic" << 403 << QByteArray();
        QTest::newRow("no HMAC") << QByteArray("GET") << sync << "good" << "none" << "token" << 403 << QByteArray();
        // The key is right but the signed bytes are not those sent, which shows that the signature
        // is tied to the body.
        QTest::newRow("HMAC of another body")
            << QByteArray("POST") << update << "good" << "other-body" << "token" << 403 << QByteArray();
        QTest::newRow("wrong app key") << QByteArray("GET") << login << "wrong" << "good" << "basic" << 403 << QByteArray();
        QTest::newRow("no app key") << QByteArray("GET") << sync << "none" << "good" << "token" << 403 << QByteArray();
        QTest::newRow("wrong password") << QByteArray("GET") << login << "good" << "good" << "wrong-password" << 401 << refusal;
        // The same status and text as for a wrong password, so the answer does not tell which
        // addresses have accounts.
        QTest::newRow("unknown user") << QByteArray("GET") << login << "good" << "good" << "unknown-user" << 401 << refusal;
        QTest::newRow("malformed Basic") << QByteArray("GET") << login << "good" << "good" << "malformed" << 401 << refusal;
        QTest::newRow("login without credentials") << QByteArray("GET") << login << "good" << "good" << "none" << 401 << refusal;
        // A valid token does not stand in for Basic credentials when logging in.
        QTest::newRow("login with a token only") << QByteArray("GET") << login << "good" << "good" << "token" << 401 << refusal;
        // Sync does look at Basic credentials, and refuses a wrong password with the same text as
        // the login.
        QTest::newRow("wrong password on sync") << QByteArray("GET") << sync << "good" << "good" << "wrong-password" << 401 << refusal;
        QTest::newRow("unknown token") << QByteArray("GET") << sync << "good" << "good" << "unknown-token" << 401 << QByteArray();
        QTest::newRow("sync without credentials") << QByteArray("GET") << sync << "good" << "good" << "none" << 401 << QByteArray();
        // This is 2^63, one more than the largest signed 64-bit number, so it must be refused and
        // not wrapped to a negative version.
        QTest::newRow("sync version beyond 64 bits") << QByteArray("GET") << sync + "9223372036854775808/" << "good"
                                                     << "good" << "token" << 400 << QByteArray();
    }

    void refusals()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, appKey);
        QFETCH(QString, hmac);
        QFETCH(QString, auth);
        QFETCH(int, status);
        QFETCH(QByteArray, exactBody);

        static const QString email = QStringLiteral("refusals@example.com");
        // Created in the first row and shared by the rest, which works because no row may change
        // the account.
        static const QByteArray token = newAccount(email);
        QVERIFY2(!token.isEmpty(), qPrintable(m_server.lastError()));

        // A valid data set, so only the credentials can be the reason for refusing it. GET rows
        // sign and send an empty body.
        const QByteArray body = method == "POST" ? bytes(dataSet(Json::array({submission("r1", "{}")}))) : QByteArray();
        Headers h;
        // The word "none" matches neither branch and leaves the member null, so send() omits the
        // header. The same holds for the two chains below.
        if (appKey == QLatin1String("good"))
            h.appKey = m_server.appKey().toUtf8();
        else if (appKey == QLatin1String("wrong"))
            h.appKey = "0123456789abcdef012345";
        // "other-body" signs with the right key but over one extra space, so it differs from the
        // right signature only through the body.
        if (hmac == QLatin1String("good"))
            h.hmac = sign(m_server.hmacKey().toUtf8(), body);
        else if (hmac == QLatin1String("wrong"))
            h.hmac = sign("not the key", body);
        else if (hmac == QLatin1String("other-body"))
            h.hmac = sign(m_server.hmacKey().toUtf8(), body + ' ');
        // Exactly one kind of credential is set, or none, so a row never mixes a token with Basic.
        if (auth == QLatin1String("basic"))
            h.authorization = basicHeader(email, m_password);
        else if (auth == QLatin1String("wrong-password"))
            h.authorization = basicHeader(email, m_password + u'!');
        else if (auth == QLatin1String("unknown-user"))
            h.authorization = basicHeader(QStringLiteral("nobody@example.com"), m_password);
        else if (auth == QLatin1String("malformed"))
            h.authorization = "Basic %%%";
        else if (auth == QLatin1String("token"))
            h.token = token;
        else if (auth == QLatin1String("unknown-token"))
            h.token = QByteArray(64, 'a');

        const Reply r = send(method, path, body, h);
        QVERIFY2(r.status == status, r.describe());
        if (!exactBody.isNull())
            QCOMPARE(r.body, exactBody);
        // "objects" is a key of every data set, so its absence shows that a refusal carries no
        // records along.
        QVERIFY(!r.body.contains("objects"));
        // Version 0 means that nothing was ever stored: the refused upload left no trace.
        if (method == "POST")
            QCOMPARE(exportedVersion(email), 0);
    }

    void expiredTokenIsRefused()
    {
        // The lifetime is a setting of the whole server. Giving the shared one a single second
        // would end the other tests' tokens too.
        ServerProcess shortLived;
        QVERIFY2(shortLived.start({.tokenLifetimeSeconds = 1}), qPrintable(shortLived.lastError()));
        const QString email = QStringLiteral("expiry@example.com");
        QVERIFY2(!shortLived.addAccount(email, m_password).isEmpty(), qPrintable(shortLived.lastError()));
        // Built by hand, because signedFor() uses the shared server's keys and this process has
        // its own.
        const Headers basic{shortLived.appKey().toUtf8(), sign(shortLived.hmacKey().toUtf8(), {}), {},
                            basicHeader(email, m_password)};
        const Reply loggedIn = send("GET", QStringLiteral("/ombrel/login/"), {}, basic, shortLived.baseUrl());
        // Stops here if the login failed, since the token is read from the answer next.
        QCOMPARE(loggedIn.status, 200);
        const QByteArray token = QByteArray::fromStdString(loggedIn.json().at("AuthToken").get<std::string>());

        // 1500 ms against a lifetime of 1000 ms leaves half a second to spare.
        QTest::qWait(1500); // past the one-second lifetime
        const Headers withToken{shortLived.appKey().toUtf8(), sign(shortLived.hmacKey().toUtf8(), {}), token, {}};
        const Reply r = send("GET", QStringLiteral("/ombrel/sync/"), {}, withToken, shortLived.baseUrl());
        // The word matters as much as the status: an unknown token also gets 401, and the
        // application can only tell the cases apart by the text.
        QVERIFY2(r.status == 401 && r.body.contains("expired"), r.describe());
    }

    void revokedTokenIsRefused()
    {
        const QString email = QStringLiteral("revoked@example.com");
        const QByteArray token = newAccount(email);
        // Shows that the token worked before, so the later 401 can only come from revoking it.
        QCOMPARE(get(QStringLiteral("/ombrel/sync/"), token).status, 200);
        QVERIFY2(m_server.revokeTokens(email), qPrintable(m_server.lastError()));

        const Reply refused = get(QStringLiteral("/ombrel/sync/"), token);
        QVERIFY2(refused.status == 401 && refused.body.contains("revoked"), refused.describe());
        // Revoking ends the tokens handed out so far, not the account: a new login gives one that
        // works.
        QCOMPARE(get(QStringLiteral("/ombrel/sync/"), login(email, m_password)).status, 200);
    }

    void secondFactorAccountGetsNoData()
    {
        const QString email = QStringLiteral("twofactor@example.com");
        // The third argument turns the second factor on for this account.
        QVERIFY(!m_server.addAccount(email, m_password, true).isEmpty());
        const Reply loggedIn = loginReply(email, m_password);
        // The password was right, so the status is 200. It is the marked token that tells the
        // client that a second step is due.
        QCOMPARE(loggedIn.status, 200);
        QVERIFY2(loggedIn.body.contains(twoFactorMarker), loggedIn.describe());
        const QByteArray token = QByteArray::fromStdString(loggedIn.json().at("AuthToken").get<std::string>());

        const QByteArray body = bytes(dataSet(Json::array({submission("tf1", "{}")})));
        // Three ways to the data: reading with the marked token, writing with it, and reading with
        // the right password as Basic credentials.
        const QList<Reply> answers{get(QStringLiteral("/ombrel/sync/"), token),
                                   post(QStringLiteral("/ombrel/update"), body, token),
                                   send("GET", QStringLiteral("/ombrel/sync/"), {},
                                        signedFor({}, {}, basicHeader(email, m_password)))};
        for (const Reply &r : answers) {
            // The refusal repeats the marker, so it can be told from a plain wrong password.
            QVERIFY2(r.status == 401 && r.body.contains(twoFactorMarker), r.describe());
            QVERIFY(!r.body.contains("objects"));
        }
        // The upload in the middle was valid apart from its token, and still nothing of it was
        // stored.
        QCOMPARE(exportedVersion(email), 0);
    }

    // Follows one account through its versions: 0 when new, 1 after the first upload, still 1
    // after an empty one, 2 after a change. A sync that names a version gets only what changed
    // after it.
    void updateThenSyncByVersion()
    {
        const QString email = QStringLiteral("roundtrip@example.com");
        const QByteArray token = newAccount(email);

        Reply r = get(QStringLiteral("/ombrel/sync/"), token);
        QVERIFY2(r.status == 200, r.describe());
        // The version travels as text, so the comparison is with "0" and not with the number.
        QCOMPARE(r.json().at("metaData").at("databaseVersion"), "0");
        QVERIFY(r.json().at("objects").empty());

        // Two records in one upload raise the version by one step, to 1: it counts stored uploads,
        // not records.
        r = post(QStringLiteral("/ombrel/update"),
                 bytes(dataSet(Json::array({submission("a1", "{\"Hazard\":\"Ladders\"}"),
                                            submission("b2", "{\"Hazard\":\"Noise\"}", "UPDATED")}))),
                 token);
        QVERIFY2(r.status == 200, r.describe());
        QCOMPARE(r.json(), parse("{\"status\":\"ok\",\"databaseVersion\":\"1\"}"));

        r = get(QStringLiteral("/ombrel/sync/"), token);
        QVERIFY2(r.status == 200, r.describe());
        QCOMPARE(r.json().at("metaData").at("databaseVersion"), "1");
        QMap<QString, Json> records = recordsOf(r.json());
        QCOMPARE(records.keys(), QStringList({"a1", "b2"}));
        // The states CREATED and UPDATED describe the sender's side; both records come back as
        // SYNCED.
        QCOMPARE(records["a1"].at("State"), "SYNCED");
        QCOMPARE(records["b2"].at("State"), "SYNCED");
        QCOMPARE(records["a1"].at("Data"), "{\"Hazard\":\"Ladders\"}");
        QCOMPARE(records["a1"].at("Created"), "Tue Mar 5 2024 02:30:00 PM");
        QCOMPARE(records["b2"].at("FormType"), "Hazard");

        // The account is at version 1 already, so nothing lies after it and the list is empty.
        r = get(QStringLiteral("/ombrel/sync/1/"), token);
        QCOMPARE(r.json().at("metaData").at("databaseVersion"), "1");
        QVERIFY(r.json().at("objects").empty());

        // An upload without records is accepted but does not use up a version.
        r = post(QStringLiteral("/ombrel/update"), bytes(dataSet(Json::array())), token);
        QCOMPARE(r.json(), parse("{\"status\":\"ok\",\"databaseVersion\":\"1\"}"));

        r = post(QStringLiteral("/ombrel/update"),
                 bytes(dataSet(Json::array({submission("b2", "{\"Hazard\":\"Loud noise\"}", "UPDATED")}))), token);
        QCOMPARE(r.json(), parse("{\"status\":\"ok\",\"databaseVersion\":\"2\"}"));
        // Still asking from 1, where version 2 now holds one change: b2 is sent and the untouched
        // a1 is not.
        r = get(QStringLiteral("/ombrel/sync/1/"), token);
        QCOMPARE(r.json().at("metaData").at("databaseVersion"), "2");
        records = recordsOf(r.json());
        QCOMPARE(records.keys(), QStringList({"b2"}));
        QCOMPARE(records["b2"].at("Data"), "{\"Hazard\":\"Loud noise\"}");

        const QJsonObject exported = m_server.exportAccount(email).object();
        QCOMPARE(exported.value("databaseVersion").toInt(), 2);
        // Two records and not three: the second upload of b2 replaced the first.
        QCOMPARE(exported.value("records").toArray().size(), 2);
    }

    // Every version from 0 to the largest 64-bit integer, as text or as number.
    void versionsUpToTheLargest_data()
    {
        QTest::addColumn<QByteArray>("version"); // as JSON
        QTest::newRow("zero as text") << QByteArray("\"0\"");
        QTest::newRow("largest as text") << QByteArray("\"9223372036854775807\"");
        QTest::newRow("largest as number") << QByteArray("9223372036854775807");
    }

    // Sends the version inside an upload and then asks for the same one in a path. The rows share
    // an account and write the same record, because only the accepting of the number is tested.
    void versionsUpToTheLargest()
    {
        QFETCH(QByteArray, version);
        static const QByteArray token = newAccount(QStringLiteral("versions@example.com"));
        Json set = dataSet(Json::array({submission("v", "{}")}));
        // Parsing keeps the column's JSON type: "0" in quotes stays text and bare digits become a
        // number.
        set["metaData"]["databaseVersion"] = parse(version);
        const Reply r = post(QStringLiteral("/ombrel/update"), bytes(set), token);
        QVERIFY2(r.status == 200, r.describe());
        // Takes the quotes off, so that text and number give the same path: "\"0\"" asks for
        // /ombrel/sync/0/.
        const QString decimal = QString::fromUtf8(version).remove(u'"');
        const Reply sync = get(QStringLiteral("/ombrel/sync/%1/").arg(decimal), token);
        // The largest version lies far ahead of the account's own, and that is answered, not
        // refused.
        QVERIFY2(sync.status == 200, sync.describe());
    }

    // A text keeps every character, U+FEFF at its start included.
    void byteOrderMarksAreKept()
    {
        const QByteArray token = newAccount(QStringLiteral("bom@example.com"));
        // U+FEFF as its three UTF-8 bytes. A decoder that strips a leading mark would lose it
        // without any error.
        const std::string bom = "\xEF\xBB\xBF";
        Json record = submission("x", "{}");
        record["data"]["0"] = bom + "id";
        // Two marks in front and one behind, so dropping just the first one shows as well.
        record["data"]["2"] = bom + bom + "{}" + bom;
        record["data"]["3"] = bom + "Hazard";
        // The record's ID starts with the mark too, so it must survive as a key and not only as
        // content.
        QCOMPARE(post(QStringLiteral("/ombrel/update"), bytes(dataSet(Json::array({record}))), token).status, 200);

        const QMap<QString, Json> records = recordsOf(get(QStringLiteral("/ombrel/sync/"), token).json());
        // Checked before first() is used, which needs a map that is not empty.
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().at("ID"), bom + "id");
        QCOMPARE(records.first().at("Data"), bom + bom + "{}" + bom);
        QCOMPARE(records.first().at("FormType"), bom + "Hazard");
    }

    // Takes the account to version 3: the three records are version 1 and the two deletions are
    // one version each.
    void deletionsAreSentAsDeleted()
    {
        const QString email = QStringLiteral("deletions@example.com");
        const QByteArray token = newAccount(email);
        QCOMPARE(post(QStringLiteral("/ombrel/update"),
                      bytes(dataSet(Json::array({submission("keep", "{}"), submission("gone", "{}"),
                                                 submission("elsewhere", "{}")}))),
                      token)
                     .status,
                 200);

        // One deletion from this device, one from another.
        QCOMPARE(post(QStringLiteral("/ombrel/update"), bytes(dataSet(Json::array({placeholder("gone")}))), token).status,
                 200);
        // Importing straight into the account stands for the other device; this session learns of
        // it only through its next sync.
        QVERIFY2(m_server.importDataSet(email, bytes(dataSet(Json::array({placeholder("elsewhere")})))),
                 qPrintable(m_server.lastError()));

        // Asking from version 1 must give both deletions, and must leave out "keep", which has not
        // changed since.
        const Reply r = get(QStringLiteral("/ombrel/sync/1/"), token);
        QCOMPARE(r.json().at("metaData").at("databaseVersion"), "3");
        const QMap<QString, Json> records = recordsOf(r.json());
        QCOMPARE(records.keys(), QStringList({"elsewhere", "gone"}));
        for (const Json &deleted : records) {
            QCOMPARE(deleted.at("State"), "DELETED");
            QCOMPARE(deleted.size(), 3u); // class, ID and State: nothing else is sent
        }

        // A device echoing a deletion back changes nothing, so the echo ends there.
        const Reply echo =
            post(QStringLiteral("/ombrel/update"), bytes(dataSet(Json::array({placeholder("gone")}))), token);
        // The version stays at 3. If an echo raised it, devices could go on sending the same
        // deletion to each other.
        QCOMPARE(echo.json().at("databaseVersion"), "3");
    }

    // Writes one record three times. The later write wins field by field, and a field that the
    // writer's schema does not know keeps its value.
    void lastWriteWins()
    {
        const QString email = QStringLiteral("lww@example.com");
        const QByteArray token = newAccount(email);
        QCOMPARE(post(QStringLiteral("/ombrel/update"), bytes(dataSet(Json::array({submission("x", "first")}))), token)
                     .status,
                 200);

        // Another device whose schema knows only Data: it wins Data and leaves FormType alone.
        Json narrow = Json::parse("{\"name\":\"QVLFormSubmission\",\"fields\":[{\"name\":\"ID\",\"dataType\":\"String\"},"
                                  "{\"name\":\"State\",\"dataType\":\"String\"},{\"name\":\"Data\",\"dataType\":\"String\"}]}");
        // Positions are read through the narrow schema that travels with this record, so "2" is
        // Data here and FormType has no position at all.
        Json other = Json::parse("{\"schema\":\"QVLFormSubmission\",\"data\":{\"0\":\"x\",\"1\":\"UPDATED\",\"2\":\"second\"}}");
        QVERIFY2(m_server.importDataSet(email, bytes(dataSet(Json::array({other}), Json::array({narrow})))),
                 qPrintable(m_server.lastError()));
        QMap<QString, Json> records = recordsOf(get(QStringLiteral("/ombrel/sync/"), token).json());
        QCOMPARE(records["x"].at("Data"), "second");
        // Still the value of the first upload: a field missing from the schema does not count as
        // cleared.
        QCOMPARE(records["x"].at("FormType"), "Hazard");

        QCOMPARE(post(QStringLiteral("/ombrel/update"),
                      bytes(dataSet(Json::array({submission("x", "third", "UPDATED")}))), token)
                     .status,
                 200);
        const QJsonArray exported = m_server.exportAccount(email).object().value("records").toArray();
        QCOMPARE(exported.size(), 1);
        // The export lists fields by name, so this looks at what is stored, not at how a sync
        // presents it.
        QCOMPARE(exported[0].toObject().value("fields").toObject().value("Data").toString(), QStringLiteral("third"));
    }

    // Each row damages one thing in a valid data set of two records. Where a record is damaged it
    // is the second, so the first is fine and would be stored by a server that writes as it reads.
    void malformedUpdateStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        const Json valid = dataSet(Json::array({submission("ok1", "{}"), submission("ok2", "{}")}));
        // Changes a copy and leaves `valid` as it is, so the damage of one row cannot reach the
        // next.
        auto with = [&](const std::function<void(Json &)> &change) {
            Json set = valid;
            change(set);
            return bytes(set);
        };
        // Cut after 40 bytes, so the JSON ends in the middle.
        QTest::newRow("not JSON") << bytes(valid).left(40);
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("no metaData") << with([](Json &s) { s.erase("metaData"); });
        QTest::newRow("no schemas") << with([](Json &s) { s.erase("schemas"); });
        QTest::newRow("no objects") << with([](Json &s) { s.erase("objects"); });
        QTest::newRow("objects not a list") << with([](Json &s) { s["objects"] = Json::object(); });
        QTest::newRow("no updateTime") << with([](Json &s) { s["metaData"].erase("updateTime"); });
        QTest::newRow("version not a number") << with([](Json &s) { s["metaData"]["databaseVersion"] = "seven"; });
        QTest::newRow("version text beyond 64 bits")
            << with([](Json &s) { s["metaData"]["databaseVersion"] = "9223372036854775808"; });
        // 2^63 does not fit a signed 64-bit number. The unsigned type keeps it a whole number in
        // the JSON, so it is the range that is tested.
        QTest::newRow("version number beyond 64 bits")
            << with([](Json &s) { s["metaData"]["databaseVersion"] = std::uint64_t(9223372036854775808u); });
        // Only plain digits count as a version, although many number parsers would read "+7" as 7.
        QTest::newRow("version text with a sign") << with([](Json &s) { s["metaData"]["databaseVersion"] = "+7"; });
        QTest::newRow("schema without name") << with([](Json &s) { s["schemas"][0].erase("name"); });
        QTest::newRow("field without data type") << with([](Json &s) { s["schemas"][0]["fields"][2].erase("dataType"); });
        QTest::newRow("schema not carried") << with([](Json &s) { s["objects"][1]["schema"] = "Elsewhere"; });
        // The schema's five fields have the positions 0 to 4, so 5 is the first one beyond the
        // end.
        QTest::newRow("position beyond schema") << with([](Json &s) { s["objects"][1]["data"]["5"] = "x"; });
        QTest::newRow("position not a number") << with([](Json &s) { s["objects"][1]["data"]["Data"] = "x"; });
        // "02" would read as 2, a position that the record already has, so one field would get two
        // values.
        QTest::newRow("position with leading zero") << with([](Json &s) { s["objects"][1]["data"]["02"] = "x"; });
        QTest::newRow("no ID") << with([](Json &s) { s["objects"][1]["data"].erase("0"); });
        QTest::newRow("ID not text") << with([](Json &s) { s["objects"][1]["data"]["0"] = 7; });
        QTest::newRow("unknown state") << with([](Json &s) { s["objects"][1]["data"]["1"] = "LOST"; });
        // The Data field gets a hundred arrays one inside the other; the nesting must be refused
        // even though the JSON is well formed.
        QTest::newRow("nested too deeply") << with([](Json &s) {
            Json deep = "bottom";
            for (int i = 0; i < 100; ++i)
                deep = Json::array({deep});
            s["objects"][1]["data"]["2"] = deep;
        });
    }

    void malformedUpdateStoresNothing()
    {
        QFETCH(QByteArray, body);
        static const QString email = QStringLiteral("malformed@example.com");
        // One account for all the rows, which also means that a row that stored something would
        // make the following ones fail.
        static const QByteArray token = newAccount(email);
        const Reply r = post(QStringLiteral("/ombrel/update"), body, token);
        QVERIFY2(r.status == 400, r.describe());
        const QJsonObject exported = m_server.exportAccount(email).object();
        // With the default of -1 an export without a version fails here, and is not taken for
        // version 0.
        QCOMPARE(exported.value("databaseVersion").toInt(-1), 0);
        QVERIFY(exported.value("records").toArray().isEmpty());
    }

    // A code moves one record from its owner to one other account. The refusals around the
    // successful redemption show that it works for somebody else's account only, and only once.
    void sharingCodes()
    {
        const QByteArray owner = newAccount(QStringLiteral("owner@example.com"));
        const QByteArray friendToken = newAccount(QStringLiteral("friend@example.com"));
        const QByteArray third = newAccount(QStringLiteral("third@example.com"));
        QCOMPARE(post(QStringLiteral("/ombrel/update"),
                      bytes(dataSet(Json::array({submission("shared1", "{\"Job\":\"Deck repair\"}")}))), owner)
                     .status,
                 200);

        Json ask = Json::object();
        ask["SubmissionID"] = "shared1";
        Reply r = rpc(owner, "get_sharing_code", ask);
        QVERIFY2(r.status == 200 && r.json().value("status", "") == "success", r.describe());
        const QString code = text(r.json().at("result").at("sharingCode"));
        // Eight capitals or digits, so a code can be read out and typed in.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z0-9]{8}$")).match(code).hasMatch(), qPrintable(code));

        ask["SubmissionID"] = "not-mine";
        // An ID that the account does not hold gets no code. The next check asks for a real record
        // from the wrong account, with the same outcome.
        QCOMPARE(rpc(owner, "get_sharing_code", ask).json().value("status", ""), "error");
        QCOMPARE(rpc(friendToken, "get_sharing_code", Json::parse("{\"SubmissionID\":\"shared1\"}")).json().value("status", ""),
                 "error");

        Json redeem = Json::object();
        redeem["SharingCode"] = code.toStdString();
        // The owner cannot redeem a code of their own, and this failed try must not use it up: the
        // friend redeems it next.
        QCOMPARE(rpc(owner, "redeem_sharing_code", redeem).json().value("status", ""), "error");

        // Typed in lower case the code still counts, so the comparison ignores case.
        redeem["SharingCode"] = code.toLower().toStdString();
        r = rpc(friendToken, "redeem_sharing_code", redeem);
        QVERIFY2(r.json().value("status", "") == "success", r.describe());
        const QMap<QString, Json> received = recordsOf(get(QStringLiteral("/ombrel/sync/"), friendToken).json());
        QCOMPARE(received.size(), 1);
        // The friend's copy has an ID of its own, so the two records live on separately.
        QVERIFY(!received.contains("shared1"));
        QCOMPARE(received.first().at("class"), "QVLFormSubmission");
        QCOMPARE(received.first().at("Data"), "{\"Job\":\"Deck repair\"}");

        // `redeem` still holds the code that has just worked, so this second try and the third
        // account's try fail because it is spent.
        QCOMPARE(rpc(friendToken, "redeem_sharing_code", redeem).json().value("status", ""), "error");
        QCOMPARE(rpc(third, "redeem_sharing_code", redeem).json().value("status", ""), "error");
    }

    // A repeated key is the same action only for the same account and request.
    void idempotencyKeys()
    {
        const QByteArray ana = newAccount(QStringLiteral("keys-ana@example.com"));
        const QByteArray ben = newAccount(QStringLiteral("keys-ben@example.com"));
        // Only the file's content varies, so two calls with the same text give identical bodies,
        // as repeating a request needs.
        const auto callWith = [](const char *content) {
            Json call = Json::object();
            call["method"] = "upload_file";
            call["data"] = Json::object();
            call["data"]["file_ext"] = "csv";
            call["data"]["file_data"] = QByteArray(content).toBase64().toStdString();
            return bytes(call);
        };
        const auto upload = [&](const QByteArray &token, const QByteArray &body, const QByteArray &key) {
            Headers h = signedFor(body, token);
            // Added after signing, which is fine because the signature covers the body only.
            h.idempotencyKey = key;
            return send("POST", QStringLiteral("/ombrel/remoteProcedureCall"), body, h);
        };
        // Counts the files directly in the folder; logs lie in a subfolder and are not included.
        const auto storedFiles = [&] { return QDir(m_server.filesDir()).entryList(QDir::Files).size(); };
        // The quotes belong to the header's value. The same words without them are refused further
        // down.
        const QByteArray key = "\"one action\"";
        const QByteArray body = callWith("toolbox talk notes");
        // Other tests store files here as well, so the checks compare with this count and not with
        // zero.
        const qsizetype before = storedFiles();

        const Reply first = upload(ana, body, key);
        QVERIFY2(first.status == 200 && first.json().value("status", "") == "success", first.describe());
        const Reply repeat = upload(ana, body, key);
        QCOMPARE(repeat.status, 200);
        // The repeat gives back the first answer byte for byte, address included, and no second
        // file is stored.
        QCOMPARE(repeat.body, first.body);
        QCOMPARE(storedFiles(), before + 1);

        // The same key and body from another account are a new action: a file of its own at
        // another address.
        const Reply otherAccount = upload(ben, body, key);
        QVERIFY2(otherAccount.status == 200 && otherAccount.json().value("status", "") == "success", otherAccount.describe());
        QVERIFY(otherAccount.json().at("result").at("file_url") != first.json().at("result").at("file_url"));
        QCOMPARE(storedFiles(), before + 2);

        // A key that is already bound to one body cannot serve for another; the mismatch is
        // reported and not answered with the old result.
        QCOMPARE(upload(ana, callWith("another file"), key).status, 422);
        QCOMPARE(upload(ana, body, "one action").status, 400); // not a quoted string
        // Neither refused upload stored anything.
        QCOMPARE(storedFiles(), before + 2);
    }

    void uploadsAreServedBack_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("urlKey");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("image") << "upload_image" << "png" << "image_url" << QByteArray("image/png");
        QTest::newRow("file") << "upload_file" << "pdf" << "file_url" << QByteArray("application/pdf");
        // The type is found whatever the case of the extension, and the stored name has it in
        // lower case.
        QTest::newRow("capital extension") << "upload_image" << "JPG" << "image_url" << QByteArray("image/jpeg");
    }

    void uploadsAreServedBack()
    {
        QFETCH(QString, method);
        QFETCH(QString, extension);
        QFETCH(QString, urlKey);
        QFETCH(QByteArray, contentType);
        static const QByteArray token = newAccount(QStringLiteral("uploads@example.com"));

        QByteArray content(3000, Qt::Uninitialized);
        // Since 7 is odd, the values run through all 256 bytes before they repeat (3, 10, 17,
        // ...), zero and line ends among them. A step that treats the content as text would damage
        // it.
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + 3);
        const bool image = method == QLatin1String("upload_image");
        Json data = Json::object();
        // Images and files use different field names for the same two values, so the method
        // decides which are sent.
        data[image ? "image_ext" : "file_ext"] = extension.toStdString();
        data[image ? "image_data" : "file_data"] = content.toBase64().toStdString();
        data["message"] = "site photo";
        const Reply r = rpc(token, method.toUtf8().constData(), data);
        QVERIFY2(r.status == 200 && r.json().value("status", "") == "success", r.describe());
        const Json result = r.json().at("result");
        // A missing address becomes an empty text here, and the next check then fails with a
        // message instead of an exception.
        const QString url = text(result.value(urlKey.toStdString(), Json()));
        QVERIFY2(url.startsWith(m_server.baseUrl() + QStringLiteral("/files/")), qPrintable(url));
        QVERIFY(url.endsWith(u'.' + extension.toLower()));
        // The last part of the address is the stored name, so a client can keep either one.
        QCOMPARE(url.section(u'/', -1), text(result.at("Filename")));
        QVERIFY(!text(result.at("ID")).isEmpty());

        const Reply fetched = wait(m_nam.get(QNetworkRequest(QUrl(url)))); // no key, no signature
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.body, content);
        QCOMPARE(fetched.contentType, contentType);
    }

    void logUploadIsKeptButNotServed()
    {
        const QByteArray token = newAccount(QStringLiteral("logs@example.com"));
        Json data = Json::object();
        data["file_ext"] = "txt";
        data["file_data"] = QByteArray("started\nsynced\n").toBase64().toStdString();
        data["message"] = "it froze";
        const Reply r = rpc(token, "upload_log_file", data);
        QVERIFY2(r.json().value("status", "") == "success", r.describe());
        QCOMPARE(r.json().at("result"), Json::object());
        const QStringList logs = QDir(m_server.filesDir() + QStringLiteral("/logs")).entryList(QDir::Files);
        // Exactly one, because no earlier test uploads a log. fileAddressByID() does and is
        // declared later; moving it ahead of this test would break the count.
        QCOMPARE(logs.size(), 1);
        // Tried directly under /files/ and through the subfolder, since a real stored name is
        // known here.
        QCOMPARE(rawStatus(m_server.baseUrl(), "/files/" + logs.first().toUtf8()), 404);
        QCOMPARE(rawStatus(m_server.baseUrl(), "/files/logs/" + logs.first().toUtf8()), 404);
    }

    // An upload's address is found again by its ID, by its own account only.
    void fileAddressByID()
    {
        const QByteArray owner = newAccount(QStringLiteral("finds-files@example.com"));
        const QByteArray other = newAccount(QStringLiteral("probes-files@example.com"));
        // The prefix makes the field names: "image" gives image_ext and image_data.
        const auto uploaded = [&](const char *method, const char *prefix) {
            Json data = Json::object();
            data[std::string(prefix) + "_ext"] = "png";
            data[std::string(prefix) + "_data"] = QByteArray("photo bytes").toBase64().toStdString();
            data["message"] = "shown again";
            const Reply r = rpc(owner, method, data);
            // A failed call gives an empty object, which the check for "ID" then catches.
            return r.json().value("result", Json::object());
        };
        // The ID is passed as JSON and not as text, so that a number can be sent as well.
        const auto asked = [&](const QByteArray &token, const Json &id) {
            Json data = Json::object();
            data["ID"] = id;
            return rpc(token, "get_file", data);
        };
        for (const auto &[method, prefix] : {std::pair("upload_image", "image"), std::pair("upload_file", "file")}) {
            const Json result = uploaded(method, prefix);
            QVERIFY(result.contains("ID"));
            const Reply r = asked(owner, result.at("ID"));
            QVERIFY2(r.status == 200 && r.json().value("status", "") == "success", r.describe());
            QCOMPARE(r.json().at("result"), result); // the upload's own answer
        }

        const Json image = uploaded("upload_image", "image");
        // This refusal is the pattern for the cases that follow, which must match it in status and
        // body.
        const Reply refused = asked(other, image.at("ID"));
        QVERIFY2(refused.json().value("status", "") == "error", refused.describe());
        // The name alone would be enough to fetch the file, because /files/ asks for no
        // credentials.
        QVERIFY(!refused.body.contains(QByteArray::fromStdString(image.at("Filename").get<std::string>())));
        // Unknown, another account's and an ID of no text: the same refusal.
        for (const Json &id : {Json("00000000deadbeef"), Json(""), Json(42)}) {
            const Reply r = asked(owner, id);
            QCOMPARE(r.status, refused.status);
            // Identical bodies mean that the answer does not tell an unknown ID from one that
            // belongs to another account.
            QCOMPARE(r.body, refused.body);
        }

        Json log = Json::object();
        log["file_ext"] = "txt";
        log["file_data"] = QByteArray("started\n").toBase64().toStdString();
        log["message"] = "asked for by ID";
        QVERIFY(rpc(owner, "upload_log_file", log).json().value("status", "") == "success");
        // Looked up by its message, so that text must differ from the message in
        // logUploadIsKeptButNotServed().
        const QString logId = logUploadId("asked for by ID");
        QVERIFY(!logId.isEmpty());
        // The owner asks with the right ID and is refused all the same: log uploads have no
        // address to give.
        const Reply logAsked = asked(owner, logId.toStdString());
        QCOMPARE(logAsked.status, refused.status);
        QCOMPARE(logAsked.body, refused.body);
    }

    // A known method with unusable data answers 200 with "error" in the JSON; only an unknown
    // method gives 400.
    void uploadRefusals_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("status");
        const QByteArray fine = QByteArray("plain bytes").toBase64();
        auto call = [](const char *ext, const QByteArray &payload) {
            Json d = Json::object();
            d["image_ext"] = ext;
            d["image_data"] = payload.toStdString();
            return bytes(d);
        };
        QTest::newRow("bad Base64") << "upload_image" << call("png", "@@not base64@@") << 200;
        // If the extension went into the file name unchecked, this one would place the file two
        // folders up.
        QTest::newRow("path in extension") << "upload_image" << call("../../x", fine) << 200;
        QTest::newRow("dot in extension") << "upload_image" << call("tar.gz", fine) << 200;
        // Nine letters, from a to i.
        QTest::newRow("long extension") << "upload_image" << call("abcdefghi", fine) << 200;
        QTest::newRow("no extension") << "upload_image" << call("", fine) << 200;
        QTest::newRow("no data") << "upload_image" << QByteArray("{\"image_ext\":\"png\"}") << 200;
        // One byte over the limit once decoded: 65537 bytes, which are 87384 characters of Base64.
        // The limit is thus tested on the content and not on its encoded length.
        QTest::newRow("larger than allowed")
            << "upload_image" << call("png", QByteArray(maxUpload + 1, 'z').toBase64()) << 200;
        QTest::newRow("unknown method") << "upload_everything" << call("png", fine) << 400;
    }

    void uploadRefusals()
    {
        QFETCH(QString, method);
        QFETCH(QByteArray, data);
        QFETCH(int, status);
        static const QByteArray token = newAccount(QStringLiteral("refused-uploads@example.com"));
        const Reply r = rpc(token, method.toUtf8().constData(), parse(data));
        QVERIFY2(r.status == status && r.json().value("status", "") == "error", r.describe());
        // Looks for the "x" of the path row. Generated names are hexadecimal, and the extensions
        // uploaded to this folder by other tests have no x either, so a test that adds one, such
        // as txt, would upset this check.
        QVERIFY(QDir(m_server.filesDir()).entryList(QDir::Files).filter(QStringLiteral("x")).isEmpty());
    }

    // Sent through rawStatus(), because QUrl and the network classes could resolve the dots before
    // the server sees them.
    void onlyGeneratedFileNamesAreServed_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("parent folder") << QByteArray("/files/../server.db");
        // With the slash encoded the path looks like a single name until it is decoded, so the
        // check has to hold after decoding.
        QTest::newRow("encoded parent folder") << QByteArray("/files/..%2Fserver.ini");
        QTest::newRow("encoded dots") << QByteArray("/files/%2e%2e%2fserver.db");
        QTest::newRow("absolute path") << QByteArray("/files//etc/passwd");
        QTest::newRow("plain name") << QByteArray("/files/server.log");
        // A name that passes the shape check but is not stored gets the same 404 as the refused
        // ones.
        QTest::newRow("right shape, no file") << QByteArray("/files/0123456789abcdef0123456789abcdef.png");
        // The same digits in capitals: generated names are lower case, so this is not one of them.
        QTest::newRow("capital letters") << QByteArray("/files/0123456789ABCDEF0123456789ABCDEF.png");
    }

    void onlyGeneratedFileNamesAreServed()
    {
        QFETCH(QByteArray, path);
        QCOMPARE(rawStatus(m_server.baseUrl(), path), 404);
    }

    void conversionMakesPdf()
    {
        QHttpMultiPart multipart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain; charset=utf-8"));
        // Both names count: conversionMultipart() shows that another field name or file name is
        // refused.
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray("form-data; name=\"files\"; filename=\"index.html\""));
        part.setBody(QStringLiteral("<h1>Toolbox talk</h1><p>Ladder footing checked at Ōtaki depot</p>"
                                    "<img src=\"file:///etc/hostname\">")
                         .toUtf8());
        multipart.append(part);
        // The multipart object lives on this stack and is read while sending, so it must outlast
        // the request; wait() returns only when that is over.
        const Reply r = wait(m_nam.post(conversionRequest(), &multipart)); // a token, no key or signature
        QVERIFY2(r.status == 200, r.describe());
        QCOMPARE(r.contentType, QByteArray("application/pdf"));
        QVERIFY(r.body.startsWith("%PDF-"));

        // The checks above have passed by now, so without the tool only the reading of the text is
        // skipped.
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed; the PDF's text was not checked");
        QProcess extract;
        // The two dashes make pdftotext read from standard input and write to standard output, so
        // no temporary file is needed.
        extract.start(pdftotext, {QStringLiteral("-"), QStringLiteral("-")});
        extract.write(r.body);
        // Tells the tool that the document is complete. Without it the tool would wait for more
        // until the 30 seconds are over.
        extract.closeWriteChannel();
        QVERIFY(extract.waitForFinished(30000));
        const QString extracted = QString::fromUtf8(extract.readAllStandardOutput());
        QVERIFY2(extracted.contains(QStringLiteral("Toolbox talk")), qPrintable(extracted));
        // The letter Ō takes two bytes in UTF-8, so it comes out right only if the page was
        // decoded as UTF-8.
        QVERIFY2(extracted.contains(QStringLiteral("Ladder footing checked at Ōtaki depot")), qPrintable(extracted));
    }

    // The bodies are written by hand, since QHttpMultiPart builds only well-formed ones.
    void conversionMultipart_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray part = "Content-Disposition: form-data; name=\"files\"; filename=\"index.html\"\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n\r\n<p>Hi</p>";
        const QByteArray type = "multipart/form-data; boundary=XyZ";
        QTest::newRow("well formed") << type << ("--XyZ\r\n" + part + "\r\n--XyZ--\r\n") << 200;
        // A boundary with / and = must stand in quotes in the header, and without them in the
        // body. Text before the first delimiter and after the closing one does not belong to any
        // part.
        QTest::newRow("quoted boundary, preamble, epilogue")
            << QByteArray("multipart/form-data; boundary=\"a+b/c=\"")
            << ("ignored\r\n--a+b/c=\r\n" + part + "\r\n--a+b/c=--\r\ntrailing") << 200;
        // "--XyZnot" starts like a delimiter but goes on, so it is content and must neither end
        // the part nor spoil the request.
        QTest::newRow("boundary-like text inside the part")
            << type << ("--XyZ\r\n" + part + "\r\n--XyZnot\r\n--XyZ--\r\n") << 200;
        QTest::newRow("not multipart") << QByteArray("text/html") << QByteArray("<p>Hi</p>") << 400;
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << ("--XyZ\r\n" + part + "\r\n--XyZ--\r\n") << 400;
        // The part itself is complete, but without the closing delimiter the body may have been
        // cut off, so it is refused.
        QTest::newRow("no closing delimiter") << type << ("--XyZ\r\n" + part) << 400;
        QTest::newRow("no delimiter at all") << type << part << 400;
        QTest::newRow("empty body") << type << QByteArray() << 400;
        QTest::newRow("part without headers") << type << QByteArray("--XyZ\r\n\r\n<p>Hi</p>\r\n--XyZ--") << 400;
        // replace() changes its object in place, so these rows work on a copy of `part`.
        QTest::newRow("other field name") << type
                                          << ("--XyZ\r\n" + QByteArray(part).replace("name=\"files\"", "name=\"file\"")
                                              + "\r\n--XyZ--")
                                          << 400;
        QTest::newRow("other file name") << type
                                         << ("--XyZ\r\n" + QByteArray(part).replace("index.html", "page.html")
                                             + "\r\n--XyZ--")
                                         << 400;
        QTest::newRow("unterminated quote") << type
                                            << ("--XyZ\r\n" + QByteArray(part).replace("\"index.html\"", "\"index.html")
                                                + "\r\n--XyZ--")
                                            << 400;
    }

    void conversionMultipart()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QNetworkRequest request = conversionRequest();
        // Replaces whatever type the request had, and no multipart object is involved, so header
        // and body go out just as the row has them.
        request.setRawHeader("Content-Type", contentType);
        const Reply r = wait(m_nam.post(request, body));
        QVERIFY2(r.status == status, r.describe());
        if (status == 200)
            QVERIFY(r.body.startsWith("%PDF-"));
    }

    void hostileHtmlCostsOneRequestOnly()
    {
        QNetworkRequest request = conversionRequest();
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=XyZ");
        // Wraps the HTML in the smallest part that is accepted; it names no content type.
        auto body = [](const QByteArray &html) {
            return "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"index.html\"\r\n\r\n" + html
                   + "\r\n--XyZ--\r\n";
        };
        // Deep enough to exhaust the stack of Qt's table layout.
        const Reply hostile =
            wait(m_nam.post(request, body(QByteArray("<table><tr><td>").repeated(3000) + "x")));
        // Either outcome is fine, a finished PDF or a failed conversion, as long as an answer
        // arrives.
        QVERIFY2(hostile.status == 200 || hostile.status == 500, hostile.describe());
        // The same token and the same server must convert a harmless page right afterwards.
        const Reply next = wait(m_nam.post(request, body("<p>Still here</p>")));
        QCOMPARE(next.status, 200);
        // The server process itself has to survive, not merely be started anew.
        QVERIFY(m_server.isRunning());
    }

    void routing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown path") << QByteArray("GET") << "/ombrel/nothing" << QByteArray() << 404;
        // The path exists, but for POST only; the wrong method is answered like an unknown path.
        QTest::newRow("update by GET") << QByteArray("GET") << "/ombrel/update" << QByteArray() << 404;
        QTest::newRow("login by POST") << QByteArray("POST") << "/ombrel/login/" << QByteArray("{}") << 404;
        QTest::newRow("version not a number") << QByteArray("GET") << "/ombrel/sync/abc/" << QByteArray() << 400;
        QTest::newRow("negative version") << QByteArray("GET") << "/ombrel/sync/-1/" << QByteArray() << 400;
        // A device may know a higher version than the server, for instance after the server was
        // restored, and gets an answer and not an error.
        QTest::newRow("version ahead of the server") << QByteArray("GET") << "/ombrel/sync/99/" << QByteArray() << 200;
        // 2 * 65536 + 2 * 1048576 = 2228224 bytes, well above what an upload of the largest file
        // needs in Base64.
        QTest::newRow("body over the limit")
            << QByteArray("POST") << "/ombrel/update" << QByteArray(maxUpload * 2 + 2 * 1024 * 1024, ' ') << 413;
    }

    void routing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        static const QByteArray token = newAccount(QStringLiteral("routing@example.com"));
        // Key, signature and token are all valid, so the status comes from the path, the method or
        // the size.
        const Reply r = send(method, path, body, signedFor(body, token));
        QVERIFY2(r.status == status, r.describe());
    }

    void seededDemoData()
    {
        const QString email = QStringLiteral("demo@example.com");
        const QString memberId = m_server.seedDemo(email, m_password);
        QVERIFY2(!memberId.isEmpty(), qPrintable(m_server.lastError()));
        const qint64 version = exportedVersion(email);
        // Seeding the same account again gives the same member and leaves the version alone, so it
        // can be repeated without doubling the data.
        QCOMPARE(m_server.seedDemo(email, QString()), memberId);
        QCOMPARE(exportedVersion(email), version);

        // Signs in after the second seeding, which passed no password: the first one must still be
        // valid.
        const QMap<QString, Json> records =
            recordsOf(get(QStringLiteral("/ombrel/sync/"), login(email, m_password)).json());
        QVERIFY(records.contains(memberId));
        const Json &member = records[memberId];
        QCOMPARE(member.at("class"), "Member");
        QVERIFY(!text(member.at("BusinessName")).isEmpty());
        // Day and month names are English whatever the machine's locale, so the parser is given
        // English explicitly.
        const QDateTime registered = QLocale(QLocale::English).toDateTime(text(member.at("RegistrationDate")),
                                                                            QStringLiteral("ddd MMM d yyyy hh:mm:ss AP"));
        QVERIFY2(registered.isValid(), qPrintable(text(member.at("RegistrationDate"))));

        QStringList keys;
        QString allHtml;
        int hazards = 0;
        // Sorts the records by class as it goes: pages give their keys and HTML, default records
        // are counted. Other classes are passed over.
        for (const Json &r : records) {
            if (r.at("class") == "Content") {
                keys << text(r.at("Key"));
                QVERIFY(!text(r.at("Title")).isEmpty());
                allHtml += text(r.at("Content"));
            } else if (r.at("class") == "DefaultRecord") {
                QCOMPARE(r.at("FormType"), "Hazard");
                // The last argument turns exceptions off: text that is not JSON gives a value that
                // is no object, and the next line fails on it.
                const Json data = Json::parse(text(r.at("Data")).toStdString(), nullptr, false);
                QVERIFY(data.is_object() && data.contains("Hazard") && data.contains("Controls"));
                ++hazards;
            }
        }
        // The map is ordered by record ID, which says nothing about the keys, so they are sorted
        // before comparing. "H&SPolicy" comes before "HazardRegister" because & sorts ahead of
        // letters.
        keys.sort();
        QCOMPARE(keys, QStringList({"CrossContamination", "EmergencyPlan", "H&SPolicy", "HazardRegister", "WhyYouNeed"}));
        // The pages are searched as one text: each placeholder has to occur somewhere, not on
        // every page.
        for (const char *placeholder : {"[company_name]", "[manager_name]", "[issue_date]", "[expiry_date]"})
            QVERIFY2(allHtml.contains(QLatin1String(placeholder)), placeholder);
        QVERIFY(hazards >= 3);
    }

    void httpsWithTheTestCertificate()
    {
        // A process of its own, since encryption is chosen at the start and the shared server
        // speaks plain HTTP.
        ServerProcess tls;
        QVERIFY2(tls.start({.tls = true}), qPrintable(tls.lastError()));
        QVERIFY(tls.baseUrl().startsWith(QStringLiteral("https://127.0.0.1:")));
        const QString email = QStringLiteral("tls@example.com");
        QVERIFY(!tls.addAccount(email, m_password).isEmpty());

        QNetworkRequest request(QUrl(tls.baseUrl() + QStringLiteral("/ombrel/login/")));
        request.setTransferTimeout(60000);
        // Headers are set by hand because signedFor() would take the shared server's keys. The
        // login has no body, so the signature is over zero bytes.
        request.setRawHeader("X-Ombrel-Auth", sign(tls.hmacKey().toUtf8(), {}));
        request.setRawHeader("X-Ombrel-Key", tls.appKey().toUtf8());
        request.setRawHeader("Authorization", basicHeader(email, m_password));
        // The test authority is added to a copy of the defaults and given to this request alone;
        // the process's default configuration stays as it was.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        QVERIFY(trusting.addCaCertificates(tls.caFile()));
        request.setSslConfiguration(trusting);
        QNetworkAccessManager trustingManager;
        const Reply ok = wait(trustingManager.get(request));
        QVERIFY2(ok.status == 200 && ok.json().value("status", "") == "ok", ok.describe());

        QNetworkAccessManager stranger; // a fresh manager: no connection to reuse
        QNetworkRequest untrusted = request;
        // Same server and same credentials but without the test authority, so the certificate is
        // all that can fail.
        untrusted.setSslConfiguration(QSslConfiguration::defaultConfiguration());
        const Reply refused = wait(stranger.get(untrusted));
        // The handshake fails before any HTTP is sent, so the credentials in this request never
        // leave the client.
        QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);

        QNetworkRequest plain = request;
        QUrl plainUrl = plain.url();
        plainUrl.setScheme(QStringLiteral("http"));
        // Only the scheme changes: the plain request goes to the port that speaks TLS.
        plain.setUrl(plainUrl);
        const Reply noHttp = wait(stranger.get(plain));
        // No status at all, and not a redirect or an error page: the port does not answer plain
        // HTTP.
        QCOMPARE(noHttp.status, 0);
        QVERIFY(noHttp.error != QNetworkReply::NoError);
    }

    void commandLineRefusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Gives the rows a database path, so that a missing --db is not the reason for refusing
        // them.
        const QString db = QDir::temp().filePath(QStringLiteral("never-created.db"));
        QTest::newRow("no command") << QStringList();
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("unknown option") << QStringList{"export", "--db", db, "--email", "a@b.c", "--colour"};
        QTest::newRow("serve without db") << QStringList{"serve", "--config", m_server.configPath()};
        QTest::newRow("serve without config") << QStringList{"serve", "--db", db};
        // The database exists and can be read but holds no keys, so it is the content and not a
        // missing file that is refused.
        QTest::newRow("config without keys") << QStringList{"serve", "--db", db, "--config", m_server.dbPath()};
        QTest::newRow("port not a number")
            << QStringList{"serve", "--db", db, "--config", m_server.configPath(), "--port", "eighty"};
        // Ports end at 65535, so 70000 is a number but not a port.
        QTest::newRow("port out of range")
            << QStringList{"serve", "--db", db, "--config", m_server.configPath(), "--port", "70000"};
        QTest::newRow("not an address")
            << QStringList{"serve", "--db", db, "--config", m_server.configPath(), "--address", "localhost:1"};
        // --tls-cert without its key must stop the start; falling back to plain HTTP would go
        // unnoticed.
        QTest::newRow("certificate without key")
            << QStringList{"serve", "--db", db, "--config", m_server.configPath(), "--tls-cert", db};
        QTest::newRow("account without email") << QStringList{"add-account", "--db", db};
        QTest::newRow("not an email") << QStringList{"add-account", "--db", db, "--email", "nobody"};
        // The option is known, but to serve and not to export.
        QTest::newRow("option of another command")
            << QStringList{"export", "--db", db, "--email", "a@b.c", "--port", "1"};
    }

    void commandLineRefusals()
    {
        QFETCH(QStringList, arguments);
        QProcess p;
        p.start(QStringLiteral(QUILLON_SERVER_BINARY), arguments);
        // With its input closed the program cannot sit waiting for something to be typed.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        // Checked before the exit code, which has no meaning for a program that crashed.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Code 2 stands for a wrong command line in all the rows, and the next check wants a
        // message with it.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!p.readAllStandardError().isEmpty());
    }

    // Declared last so that the log already covers the requests of the tests above, refused ones
    // included. A new test placed below it would not be covered.
    void logHoldsNoSecrets()
    {
        QFile log(m_server.logFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray all = log.readAll();
        // Shows that requests really are logged; an empty log would pass the loop below without
        // proving anything.
        QVERIFY(all.contains("GET /ombrel/login/ 200"));
        for (const QByteArray &secret : {m_server.appKey().toUtf8(), m_server.hmacKey().toUtf8(), m_password.toUtf8(),
                                         QByteArray("AuthToken"), QByteArray("Basic ")})
            QVERIFY(!all.contains(secret));
    }
};

// The macro creates the application before the test object, whose network manager is a plain
// member and needs one to exist.
QTEST_MAIN(TestServer)
#include "tst_server.moc"
