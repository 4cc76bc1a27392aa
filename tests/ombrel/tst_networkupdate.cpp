// The HTTP updater against a scripted server: signing and header rules as they
// appear on the wire, classification of answers, transport failures, login state.

#include "OmbrelTestSupport.h"
#include "ScriptedHttpServer.h"
#include "SimpleNetworkUpdate.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

using namespace ombrel;
using namespace testsupport;
using namespace std::chrono_literals;

// Allows Status as a test data column and in QFETCH. The macro specialises a Qt template, so it
// has to stand at global scope with the full type name.
Q_DECLARE_METATYPE(ombrel::Status)

namespace {

const QByteArrayList ourHeaders{"X-Ombrel-Auth", "X-Ombrel-Key", "Ombrel-Auth-Token",
                                "Authorization", "Ombrel-Device-ID", "Ombrel-App-Version"};

// Lists our headers in the order they arrived, and a header sent twice appears twice. Comparing
// the result with an expected list therefore checks presence, absence, order and repetition
// together. Names are matched without regard to case and returned in the spelling of ourHeaders.
QByteArrayList ourHeaderNames(const RecordedRequest &request)
{
    QByteArrayList names;
    for (const auto &[name, value] : request.headers)
        for (const QByteArray &ours : ourHeaders)
            if (name.compare(ours, Qt::CaseInsensitive) == 0)
                names << ours;
    return names;
}

QJsonObject signingVectors()
{
    QFile f(QStringLiteral(QUILLON_TEST_FIXTURES "/signing-vectors.json"));
    // Stops the whole run on purpose. An empty object would give signatureMatchesReferenceVectors
    // no cases to loop over, and it would pass without checking anything.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("signing-vectors.json missing");
    return QJsonDocument::fromJson(f.readAll()).object();
}

const QString appKey = QStringLiteral("0123456789abcdef012345");
const QString hmacKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789ab");

} // namespace

// QCoro::waitFor runs the event loop until the coroutine has finished, so each test reads as a
// plain sequence: script the answers, make the request, then inspect the result and what the
// server recorded.
class TestNetworkUpdate : public QObject
{
    Q_OBJECT

private slots:
    // The state is static and shared by all updaters in the process. Qt calls this before every
    // test function and data row, so a login in one row cannot leak into the next.
    void init() { SimpleNetworkUpdate::resetProcessState(); }
    void cleanup()
    {
        SimpleNetworkUpdate::resetProcessState();
        // transportFailures shortens the limit to 400 ms. Without this reset the tests after it
        // would run with that limit.
        SimpleNetworkUpdate::setTimeoutForTesting(120s);
    }

    void signatureMatchesReferenceVectors()
    {
        const QJsonObject vectors = signingVectors();
        const QString key = vectors["hmac_key"].toString();
        for (const QJsonValue c : vectors["cases"].toArray()) {
            const QByteArray body = c["body_utf8"].toString().toUtf8();
            // The signature is made over the UTF-8 bytes of the body, not over its characters,
            // which matters for vectors with non-ASCII text.
            QCOMPARE(SimpleNetworkUpdate::signature(body, key), c["x_ombrel_auth"].toString().toLatin1());
        }
    }

    // The Basic header, the GET's empty-body signature and the absence of a
    // content type, as the server receives them.
    void loginRequestOnTheWire()
    {
        const QJsonObject vectors = signingVectors();
        const QJsonObject basic = vectors["basic"].toObject();
        ScriptedHttpServer server;
        // A refusal is enough here, since the request is what counts. It also shows that the
        // server's own words reach the caller through text().
        server.script({ScriptedReply::answer(401, "That username / password isn't recognised", "text/plain")});
        SimpleNetworkUpdate updater;
        updater.setAppKeys({appKey, vectors["hmac_key"].toString(), "device-1", "2.3.1+45"});

        const NetworkResult result = QCoro::waitFor(
            updater.logIn(server.baseUrl() + "/ombrel/login/", basic["username"].toString(), basic["password"].toString()));

        QCOMPARE(result.status, Status::ACCESS_DENIED);
        QCOMPARE(result.text(), QStringLiteral("That username / password isn't recognised"));
        QVERIFY(!updater.loggedIn());
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &r = server.requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QByteArray("/ombrel/login/"));
        QCOMPARE(r.header("Authorization"), basic["authorization"].toString().toLatin1());
        // Takes the first vector as the one for an empty body, since a GET carries none. That case
        // has to stay first in the fixture.
        QCOMPARE(r.header("X-Ombrel-Auth"), vectors["cases"][0]["x_ombrel_auth"].toString().toLatin1());
        QCOMPARE(r.header("Ombrel-Device-ID"), QByteArray("device-1"));
        QCOMPARE(r.header("Ombrel-App-Version"), QByteArray("2.3.1+45"));
        QVERIFY(!r.hasHeader("Content-Type"));
    }

    void headerConditions_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("hmac");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("loginAnswer"); // empty: no login before the request
        QTest::addColumn<QByteArrayList>("expected");

        // The two answers differ only in AuthToken. With it, later requests carry the token
        // header; without it they fall back to Authorization.
        const QByteArray withToken = "{\"status\":\"ok\",\"MemberID\":\"m1\",\"AuthToken\":\"tok-1\"}";
        const QByteArray withoutToken = "{\"status\":\"ok\",\"MemberID\":\"m1\"}";
        QTest::newRow("token after login") << appKey << hmacKey << "dev" << "1.0+2" << withToken
            << QByteArrayList{"X-Ombrel-Auth", "X-Ombrel-Key", "Ombrel-Auth-Token", "Ombrel-Device-ID", "Ombrel-App-Version"};
        QTest::newRow("basic without token") << appKey << hmacKey << "dev" << "1.0+2" << withoutToken
            << QByteArrayList{"X-Ombrel-Auth", "X-Ombrel-Key", "Authorization", "Ombrel-Device-ID", "Ombrel-App-Version"};
        // The login does return a token here, yet without an app key neither the token nor Basic
        // authentication may be sent.
        QTest::newRow("no app key, no authentication") << "" << hmacKey << "dev" << "1.0+2" << withToken
            << QByteArrayList{"X-Ombrel-Auth", "Ombrel-Device-ID", "Ombrel-App-Version"};
        // An empty HMAC key removes only the signature; the app key and the authentication stay.
        QTest::newRow("no hmac key, no signature") << appKey << "" << "dev" << "1.0+2" << withoutToken
            << QByteArrayList{"X-Ombrel-Key", "Authorization", "Ombrel-Device-ID", "Ombrel-App-Version"};
        // An empty device ID drops its header, but an empty version is still sent as a header
        // without a value. No login takes place, so there is no authentication header either.
        QTest::newRow("unknown version still sent") << appKey << hmacKey << "" << "" << QByteArray()
            << QByteArrayList{"X-Ombrel-Auth", "X-Ombrel-Key", "Ombrel-App-Version"};
    }

    void headerConditions()
    {
        QFETCH(QString, key);
        QFETCH(QString, hmac);
        QFETCH(QString, device);
        QFETCH(QString, version);
        QFETCH(QByteArray, loginAnswer);
        QFETCH(QByteArrayList, expected);

        Fixture fx; // the serializer for the posted body
        ScriptedHttpServer server;
        // Rows without a login use up only the first reply, for the post itself, which is why an
        // empty loginAnswer is replaced by "{}".
        server.script({ScriptedReply::answer(200, loginAnswer.isEmpty() ? "{}" : loginAnswer), ScriptedReply::answer(200, "{}")});
        SimpleNetworkUpdate updater;
        updater.setAppKeys({key, hmac, device, version});
        if (!loginAnswer.isEmpty())
            QVERIFY(QCoro::waitFor(updater.logIn(server.baseUrl() + "/ombrel/login/", "a@b.c", "pw")).ok());

        const NetworkResult result = QCoro::waitFor(updater.postUpdate(server.baseUrl() + "/ombrel/update", DataSet()));
        QCOMPARE(result.status, Status::SUCCESS);
        // The last request is the post in every row, whether or not a login came before it.
        const RecordedRequest &r = server.requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(ourHeaderNames(r), expected);
        QVERIFY2(!r.hasHeader("Content-Type"), r.header("Content-Type").constData());
        // Recalculated from the bytes the server received, so a body changed after signing would
        // be caught.
        if (!hmac.isEmpty())
            QCOMPARE(r.header("X-Ombrel-Auth"), SimpleNetworkUpdate::signature(r.body, hmac));
        if (r.hasHeader("Ombrel-Auth-Token"))
            QCOMPARE(r.header("Ombrel-Auth-Token"), QByteArray("tok-1"));
        QCOMPARE(r.header("Ombrel-App-Version"), version.toUtf8());
    }

    void classification_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Status>("expected");
        QTest::newRow("200") << 200 << QByteArray("{}") << Status::SUCCESS;
        QTest::newRow("204") << 204 << QByteArray() << Status::SUCCESS;
        // The redirect's own body comes back with the result, which shows that the updater stopped
        // at the 302 and counted it as a refusal.
        QTest::newRow("302 not followed") << 302 << QByteArray("moved") << Status::ACCESS_DENIED;
        QTest::newRow("401") << 401 << QByteArray("no") << Status::ACCESS_DENIED;
        QTest::newRow("403") << 403 << QByteArray("no") << Status::ACCESS_DENIED;
        QTest::newRow("404") << 404 << QByteArray("no") << Status::ACCESS_DENIED;
        QTest::newRow("500") << 500 << QByteArray("boom") << Status::FAILED;
        QTest::newRow("503") << 503 << QByteArray("later") << Status::FAILED;
        // The second-factor marker takes precedence over the status code: the same token gives
        // REQUIRES_2FA on 200, 401 and 500.
        QTest::newRow("2fa on 200") << 200 << QByteArray("{\"AuthToken\":\"2fa_x\"}") << Status::REQUIRES_2FA;
        QTest::newRow("2fa on 401") << 401 << QByteArray("{\"status\":\"x\",\"AuthToken\":\"2fa_x\"}") << Status::REQUIRES_2FA;
        // The prefix alone is enough; nothing has to follow the underscore.
        QTest::newRow("2fa on 500") << 500 << QByteArray("{\"AuthToken\":\"2fa_\"}") << Status::REQUIRES_2FA;
        // One space after the colon and the marker is no longer recognised, so this is a match on
        // the text of the answer and not on parsed JSON.
        QTest::newRow("spaced 2fa is not") << 200 << QByteArray("{\"AuthToken\": \"2fa_x\"}") << Status::SUCCESS;
    }

    void classification()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(Status, expected);
        ScriptedHttpServer server;
        server.script({ScriptedReply::answer(code, body)});
        SimpleNetworkUpdate updater;
        const NetworkResult result = QCoro::waitFor(updater.getUpdate(server.baseUrl() + "/ombrel/sync/"));
        QCOMPARE(result.status, expected);
        // Whenever the server answered there is a body, even an empty one for 204. Only transport
        // failures leave it without a value.
        QVERIFY(result.body.has_value());
        QCOMPARE(result.body->toUtf8(), body);
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("address"); // "%1" stands for the scripted server
        QTest::addColumn<int>("reply");       // ScriptedReply::Kind, or -1 for no server at all
        QTest::newRow("server hangs") << "%1/ombrel/sync/" << int(ScriptedReply::Hang);
        QTest::newRow("closed mid-body") << "%1/ombrel/sync/" << int(ScriptedReply::CutBody);
        QTest::newRow("connection refused") << "%1/ombrel/sync/" << -1;
        // The colon is missing, so this is no usable address.
        QTest::newRow("malformed address") << "http//nowhere" << int(ScriptedReply::Answer);
        // Unencrypted http is accepted for the scripted server's own address but must be refused
        // for another host before anything is sent.
        QTest::newRow("plain http to another host") << "http://sync.example.com/ombrel/sync/" << int(ScriptedReply::Answer);
    }

    void transportFailures()
    {
        QFETCH(QString, address);
        QFETCH(int, reply);
        // Keeps the hanging row short, as it can only end by running into the time limit.
        SimpleNetworkUpdate::setTimeoutForTesting(400ms);
        // Held by pointer so that the server can be destroyed before the request is made.
        auto server = std::make_unique<ScriptedHttpServer>();
        // In the last two rows the server is ready with a 200, so a FAILED result there cannot
        // come from the server's reply.
        server->script({reply == int(ScriptedReply::CutBody) ? ScriptedReply::cutBody("{\"metaData\":")
                                                              : reply == int(ScriptedReply::Hang) ? ScriptedReply::hang()
                                                                                                   : ScriptedReply::answer(200, "{}")});
        // The address has to be built before the server is destroyed below, since its port comes
        // from baseUrl().
        const QString url = address.contains("%1") ? address.arg(server->baseUrl()) : address;
        if (reply == -1)
            server.reset(); // nobody listens on that port any more

        ConsoleCapture console;
        SimpleNetworkUpdate updater;
        const NetworkResult result = QCoro::waitFor(updater.getUpdate(url));
        QCOMPARE(result.status, Status::FAILED);
        // Applies to the cut-off answer too: the part that did arrive is not handed on as if it
        // were complete.
        QVERIFY(!result.body.has_value());
        QVERIFY(console.contains("error sending data"));
        if (address.contains("example.com"))
            QVERIFY(console.contains("https"));
        // In the refused row the server no longer exists, so the pointer is checked first.
        if (server && (address.startsWith("http//") || address.contains("example.com")))
            QVERIFY(server->requests().isEmpty());
    }

    void bodyDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");
        // The accented letter takes two bytes in UTF-8 but one, E9, in Latin-1. That difference
        // lets each row tell which decoding was used.
        const QByteArray utf8 = QStringLiteral("Caf\u00e9").toUtf8();
        QTest::newRow("declared utf-8") << utf8 << QByteArray("text/plain; charset=utf-8") << QStringLiteral("Caf\u00e9");
        QTest::newRow("declared quoted") << utf8 << QByteArray("text/plain; charset=\"UTF-8\"") << QStringLiteral("Caf\u00e9");
        QTest::newRow("declared latin-1") << QByteArray("Caf\xe9") << QByteArray("text/plain; charset=iso-8859-1")
                                          << QStringLiteral("Caf\u00e9");
        // Without a charset each byte becomes one character, so the five bytes give five
        // characters and not the four of the original word.
        QTest::newRow("undeclared text is latin-1") << utf8 << QByteArray("text/plain") << QString::fromLatin1(utf8);
        QTest::newRow("no content type is latin-1") << QByteArray("Caf\xe9") << QByteArray() << QStringLiteral("Caf\u00e9");
        // JSON is the exception to the Latin-1 default, since its content type names no charset
        // here.
        QTest::newRow("undeclared json is utf-8") << utf8 << QByteArray("application/json") << QStringLiteral("Caf\u00e9");
        // An unknown charset falls back to Latin-1 rather than to an error or an empty text.
        QTest::newRow("unknown charset") << QByteArray("Caf\xe9") << QByteArray("text/plain; charset=x-klingon")
                                         << QStringLiteral("Caf\u00e9");
    }

    void bodyDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        QCOMPARE(SimpleNetworkUpdate::decodeBody(bytes, contentType), expected);
    }

    void loginOutcomes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QByteArray>("nextAuth"); // the authentication header of the next request
        QTest::newRow("ok") << 200 << QByteArray("{\"status\":\"ok\",\"MemberID\":\"m7\",\"AuthToken\":\"t7\"}")
                            << Status::SUCCESS << true << QByteArray("Ombrel-Auth-Token");
        // A member ID sent as the number 7 must be available as the text "7".
        QTest::newRow("numeric member") << 200 << QByteArray("{\"status\":\"ok\",\"MemberID\":7,\"AuthToken\":\"t7\"}")
                                        << Status::SUCCESS << true << QByteArray("Ombrel-Auth-Token");
        // The status asks for a second factor, but the updater already counts as logged in, and
        // the 2fa_ token goes out with the next request.
        QTest::newRow("second factor") << 200 << QByteArray("{\"status\":\"ok\",\"MemberID\":\"m7\",\"AuthToken\":\"2fa_t7\"}")
                                       << Status::REQUIRES_2FA << true << QByteArray("Ombrel-Auth-Token");
        // The transport status and the login are separate results. A 200 whose body reports an
        // error gives SUCCESS but no login, although a MemberID is present.
        QTest::newRow("status error") << 200 << QByteArray("{\"status\":\"error\",\"MemberID\":\"m7\"}")
                                      << Status::SUCCESS << false << QByteArray();
        QTest::newRow("not json") << 200 << QByteArray("<html>welcome</html>") << Status::SUCCESS << false << QByteArray();
        QTest::newRow("refused") << 401 << QByteArray("That username / password isn't recognised")
                                 << Status::ACCESS_DENIED << false << QByteArray();
    }

    void loginOutcomes()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, answer);
        QFETCH(Status, status);
        QFETCH(bool, loggedIn);
        QFETCH(QByteArray, nextAuth);
        ScriptedHttpServer server;
        server.script({ScriptedReply::answer(code, answer), ScriptedReply::answer(200, "{}")});
        SimpleNetworkUpdate updater;
        updater.setAppKeys({appKey, hmacKey, "dev", ""});

        const NetworkResult result = QCoro::waitFor(updater.logIn(server.baseUrl() + "/ombrel/login/", "a@b.c", "secret pw"));
        QCOMPARE(result.status, status);
        QCOMPARE(result.body->toUtf8(), answer);
        QCOMPARE(updater.loggedIn(), loggedIn);
        // The member ID is null exactly when the updater is not logged in.
        QCOMPARE(updater.memberID().isNull(), !loggedIn);
        if (loggedIn)
            QVERIFY(updater.memberID() == "m7" || updater.memberID() == "7");

        // A second request shows which authentication the login left behind. Every successful row
        // here brings a token; headerConditions covers the login without one, after which
        // Authorization is sent.
        QCoro::waitFor(updater.getUpdate(server.baseUrl() + "/ombrel/sync/"));
        const RecordedRequest &next = server.requests().last();
        // Rows with an empty nextAuth expect the token header to be absent.
        QCOMPARE(next.hasHeader("Ombrel-Auth-Token"), nextAuth == "Ombrel-Auth-Token");
        QVERIFY(!next.hasHeader("Authorization")); // never Basic once a login is over
    }
};

QTEST_GUILESS_MAIN(TestNetworkUpdate)
#include "tst_networkupdate.moc"
