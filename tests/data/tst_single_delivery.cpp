// uses-server
// Each user action reaches the server once. Qt sends a post again by itself
// when its connection closes before the answer starts; here a relay in front
// of the reference server lets the post through, drops the answer and closes,
// and the server must know the repeat by its Idempotency-Key.

#include "DataTestSupport.h"
#include "ServerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

const QString ana = QStringLiteral("ana@harbour.example");
const QString ben = QStringLiteral("ben@harbour.example");
const QString cy = QStringLiteral("cy@harbour.example");
const QString password = QStringLiteral("tide-table-42");

// One post as the relay saw it pass: the request target and the Idempotency-Key header, which
// stays empty when the request carried none.
struct Arrival
{
    QByteArray path;
    QByteArray key;
};

// Passes bytes both ways between the application and the server, noting each
// post that reaches the server; told to, it drops the next answer and closes
// the application's connection as a proxy or a broken link would.
class LosingRelay
{
public:
    // Port 0 lets the system pick a free port, which baseUrl() then reads back. The handlers
    // capture `this`, so a relay has to stay where it was built for as long as its listener lives.
    // The inner loop empties the queue of pending connections, since several may be waiting when
    // the signal arrives.
    explicit LosingRelay(const QString &upstream) : m_upstream(upstream)
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [this] {
            while (QTcpSocket *client = m_listener.nextPendingConnection())
                relay(client);
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_listener.serverPort()); }

    // `meanwhile` runs after the server has answered the first and before its connection closes.
    void loseAnswers(int count, std::function<void()> meanwhile = {})
    {
        // Set this after signing in: the count applies to whatever answer comes next on any
        // connection, and a login answer would use it up.
        m_lose = count;
        m_meanwhile = std::move(meanwhile);
    }

    // Matches the whole request target exactly and keeps the order of arrival, so index 0 is the
    // first try and index 1 its repeat.
    QList<Arrival> posts(const QByteArray &path) const
    {
        QList<Arrival> out;
        for (const Arrival &a : m_posts)
            if (a.path == path)
                out << a;
        return out;
    }

private:
    void relay(QTcpSocket *client)
    {
        // The upstream socket is a child of the client socket, so deleting the client also removes
        // its partner and the handlers tied to both.
        auto *server = new QTcpSocket(client);
        server->connectToHost(m_upstream.host(), quint16(m_upstream.port()));
        // Each connection has its own buffer, kept alive by the handler that holds it. It contains
        // the bytes not yet recognised as a complete request.
        auto sent = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::readyRead, server, [this, client, server, sent] {
            const QByteArray bytes = client->readAll();
            server->write(bytes);
            *sent += bytes;
            // Bytes are forwarded before they are examined, so the server gets the post whether or
            // not its answer is to be dropped.
            notePosts(*sent);
        });
        QObject::connect(server, &QTcpSocket::readyRead, client, [this, client, server] {
            const QByteArray bytes = server->readAll();
            // The rest of an answer that was cut off may still arrive from the server; it is read
            // and thrown away here, without counting as another lost answer.
            if (client->state() != QAbstractSocket::ConnectedState)
                return;
            // The first bytes of an answer decide its fate: the client is closed before any of
            // them is passed on, which is the condition under which Qt repeats the post by itself.
            if (m_lose > 0) {
                --m_lose;
                // The hook is emptied before it runs, so it runs once even when several answers
                // are to be lost.
                if (m_meanwhile)
                    std::exchange(m_meanwhile, {})();
                client->close();
                return;
            }
            client->write(bytes);
        });
        // disconnectFromHost() lets bytes still waiting to be written go out first, so an answer
        // that ends with the server closing arrives whole.
        QObject::connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    // Requests are cut from the stream by their heads and Content-Length.
    void notePosts(QByteArray &stream)
    {
        // Loops because one connection can carry several requests. An incomplete head or body
        // stays in the buffer until more bytes arrive.
        for (;;) {
            const qsizetype end = stream.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = stream.left(end).split('\n');
            qsizetype length = 0;
            QByteArray key;
            // Skips the request line. Splitting at the line feed leaves a carriage return on each
            // line, which trimmed() removes, and names are compared in lower case because HTTP
            // header names ignore case.
            for (const QByteArray &line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                if (name == "content-length")
                    length = line.mid(colon + 1).trimmed().toLongLong();
                else if (name == "idempotency-key")
                    key = line.mid(colon + 1).trimmed();
            }
            // The 4 is the blank line's "\r\n\r\n". With the head ending at 120 and a
            // Content-Length of 30, nothing is noted until 154 bytes are there.
            if (stream.size() < end + 4 + length)
                return;
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            // Requests of other methods are not noted, but they are still removed below so that
            // the next head starts at the front of the buffer.
            if (requestLine.value(0) == "POST")
                m_posts << Arrival{requestLine.value(1), key};
            stream.remove(0, end + 4 + length);
        }
    }

    QUrl m_upstream;
    QTcpServer m_listener;
    int m_lose = 0;
    std::function<void()> m_meanwhile;
    QList<Arrival> m_posts;
};

// Topics of the account's records not marked DELETED, in the order of the export. The Data field
// is itself JSON text inside the exported JSON, hence the second parse.
QStringList serverTopics(ServerProcess &server, const QString &email)
{
    QStringList topics;
    for (const QJsonValue r : server.exportAccount(email).object().value("records").toArray())
        if (r["class"].toString() == "QVLFormSubmission" && r["State"].toString() != "DELETED")
            topics << QJsonDocument::fromJson(r["fields"]["Data"].toString().toUtf8()).object().value("Topic").toString();
    return topics;
}

SubmissionPtr meeting(const QString &topic)
{
    return AppFixture::stored(QStringLiteral("HealthAndSafetyMeetingRecord"), {{"Topic", Value(topic)}});
}

// The account's other device changes a meeting's topic.
QByteArray otherDeviceEdit(const QString &id, const QString &topic)
{
    // The order of this list matters: the object's data below is keyed by position, so "0" is ID,
    // "1" is State and "2" is Data.
    QJsonArray fields;
    for (const char *name : {"ID", "State", "Data"})
        fields << QJsonObject{{"name", name}, {"dataType", "String"}};
    const QJsonObject data{{"0", id},
                           {"1", "UPDATED"},
                           {"2", QString::fromUtf8(QJsonDocument(QJsonObject{{"Topic", topic}}).toJson(QJsonDocument::Compact))}};
    const QJsonObject set{{"metaData",
                           QJsonObject{{"updateTime", "Tue Mar 5 2024 02:30:00 PM"},
                                       {"databaseVersion", "0"},
                                       {"ombrelVersion", "0.1.1"}}},
                          {"schemas", QJsonArray{QJsonObject{{"name", "QVLFormSubmission"}, {"fields", fields}}}},
                          {"objects", QJsonArray{QJsonObject{{"schema", "QVLFormSubmission"}, {"data", data}}}}};
    return QJsonDocument(set).toJson(QJsonDocument::Compact);
}

} // namespace

class TestSingleDelivery : public QObject
{
    Q_OBJECT

    ServerProcess server;

    // Counts the files of the whole server process, so tests compare with a count taken beforehand
    // instead of expecting a fixed number.
    int storedFiles() const { return int(QDir(server.filesDir()).entryList(QDir::Files).size()); }

    void signIn(const QString &email)
    {
        QCOMPARE(QCoro::waitFor(Ombrel::logIn(email, password)).status, Status::SUCCESS);
    }

    // Exactly two arrivals with one shared key. The key must not be empty, or two posts without
    // the header would pass as equal.
    static void verifyResent(const QList<Arrival> &posts)
    {
        QCOMPARE(posts.size(), 2);
        QVERIFY(!posts[0].key.isEmpty());
        QCOMPARE(posts[1].key, posts[0].key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        // One server serves all tests here. The tests that compare an exact list of topics use ben
        // and cy, each in one test only, so nothing is left over from another.
        for (const QString &email : {ana, ben, cy})
            QVERIFY2(!server.addAccount(email, password).isEmpty(), qPrintable(server.lastError()));
    }

    void uploadStoresOneFile()
    {
        LosingRelay relay(server.baseUrl());
        AppFixture app(relay.baseUrl(), server.appKey(), server.hmacKey());
        signIn(ana);
        const QString photo = app.dir.filePath(QStringLiteral("guard-rail.png"));
        QFile out(photo);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("not really a picture") > 0);
        out.close();
        const int before = storedFiles();

        // Qt's own second try loses its answer too: the user is told the upload failed.
        relay.loseAnswers(2);
        // Two answers are lost, the original's and the repeat's, yet the server has both posts and
        // must have stored one file.
        QVERIFY(!QCoro::waitFor(data_manager::sendFile(photo, true)));
        verifyResent(relay.posts("/ombrel/remoteProcedureCall"));
        QCOMPARE(storedFiles(), before + 1);

        // The user tries again: the same action, answered as the first.
        const auto retried = QCoro::waitFor(data_manager::sendFile(photo, true));
        QVERIFY(retried);
        QCOMPARE(retried->value("status").toText(), QStringLiteral("success"));
        QList<Arrival> posts = relay.posts("/ombrel/remoteProcedureCall");
        QCOMPARE(posts.size(), 3);
        QCOMPARE(posts[2].key, posts[0].key);
        QCOMPARE(storedFiles(), before + 1);

        // Once answered, the same photo again is a second action.
        QVERIFY(QCoro::waitFor(data_manager::sendFile(photo, true)));
        posts = relay.posts("/ombrel/remoteProcedureCall");
        QCOMPARE(posts.size(), 4);
        QVERIFY(posts[3].key != posts[0].key);
        QCOMPARE(storedFiles(), before + 2);
    }

    void redemptionCopiesOnce()
    {
        // The code outlives the inner block, while the sharer's fixture ends with it before the
        // second account's application is set up.
        std::optional<QString> code;
        {
            AppFixture sharer(server.baseUrl(), server.appKey(), server.hmacKey());
            signIn(ana);
            const SubmissionPtr shared = meeting(QStringLiteral("ladders"));
            // The meeting is posted before its code is asked for, so the server already has the
            // record to be shared.
            QVERIFY(QCoro::waitFor(data_manager::updateServer()));
            code = QCoro::waitFor(data_manager::createSharingCode(shared));
            QVERIFY(code);
        }
        LosingRelay relay(server.baseUrl());
        AppFixture app(relay.baseUrl(), server.appKey(), server.hmacKey());
        signIn(ben);

        relay.loseAnswers(1);
        QVERIFY(QCoro::waitFor(data_manager::redeemSharingCode(*code)));
        verifyResent(relay.posts("/ombrel/remoteProcedureCall"));
        QCOMPARE(serverTopics(server, ben), QStringList{QStringLiteral("ladders")});

        // Typed in again: a new action, which the used code refuses.
        QVERIFY(!QCoro::waitFor(data_manager::redeemSharingCode(*code)));
        QCOMPARE(serverTopics(server, ben), QStringList{QStringLiteral("ladders")});
    }

    // Sent twice, a post would also undo what another device changed in between.
    void postIsMergedOnce()
    {
        LosingRelay relay(server.baseUrl());
        AppFixture app(relay.baseUrl(), server.appKey(), server.hmacKey());
        signIn(cy);
        const SubmissionPtr s = meeting(QStringLiteral("ladders"));

        // The hook runs inside the relay's handler, where a failing QVERIFY would leave just the
        // lambda. So it records its result, and the test checks that after the post.
        bool edited = false;
        relay.loseAnswers(1, [&] { edited = server.importDataSet(cy, otherDeviceEdit(s->id(), QStringLiteral("scaffolds"))); });
        QVERIFY(QCoro::waitFor(data_manager::updateServer()));
        QVERIFY2(edited, qPrintable(server.lastError()));
        verifyResent(relay.posts("/ombrel/update"));
        // The edit lands between the two arrivals of the post. Were the repeat merged as well,
        // "ladders" would be back here.
        QCOMPARE(serverTopics(server, cy), QStringList{QStringLiteral("scaffolds")});
        // The repeat's answer still counts as success for the application, so its own record is no
        // longer waiting to be sent.
        QCOMPARE(Ombrel::getByID("QVLFormSubmission", s->id())->getValue("State", true).toText(), QStringLiteral("SYNCED"));
    }
};

QTEST_MAIN(TestSingleDelivery)
#include "tst_single_delivery.moc"
