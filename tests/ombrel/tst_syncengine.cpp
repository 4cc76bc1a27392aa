// The sync engine against a scripted server: the addresses it asks, what a
// fault of any kind leaves behind, merging of received data sets, and the
// bookkeeping after an upload.

#include "NetworkUpdate.h"
#include "OmbrelTestSupport.h"
#include "ScriptedHttpServer.h"
#include "SimpleNetworkUpdate.h"
#include "WireDataSet.h"

#include <QCoroTask>

using namespace ombrel;
using namespace testsupport;
using namespace std::chrono_literals;

// Lets the fault table below carry these two types as columns, since QTest stores and fetches row
// values by metatype. The macro has to stand at global scope, hence the qualified names ahead of
// the anonymous namespace.
Q_DECLARE_METATYPE(ombrel::Status)
Q_DECLARE_METATYPE(testsupport::ScriptedReply)

namespace {

// Writes a Sample straight into the store in the given state, so a test can start from SYNCED or
// UPDATED without going through a sync. An edit made by setValue without the third argument,
// followed by write, behaves differently: it turns a SYNCED record into UPDATED. The schema is
// looked up in the façade, so an Engine has to exist first.
DataObjectPtr stored(const QString &id, const QString &state, const QString &title = QStringLiteral("t"))
{
    auto s = std::make_shared<Sample>();
    s->setValue("ID", id, false);
    s->setValue("State", state, false);
    s->setValue("Title", title, false);
    Ombrel::writeInternal(DataSet({s}, {Ombrel::getSchema("Sample")}));
    return s;
}

// A missing record yields a marker instead of a null dereference, so a failed comparison shows
// that the record is gone and a test can also assert exactly that.
QString stateOf(const QString &id)
{
    const DataObjectPtr r = Ombrel::getByID("Sample", id);
    return r ? r->getValue("State", true).toText() : QStringLiteral("(gone)");
}

// Reads the ids of the recorded deletions; a tombstone bears the id of the record it stands for.
// The Deleted class is queried once objectRegistered() holds, and before that the answer is an
// empty list. Sorting frees the comparisons from the order of the query.
QStringList tombstoneIds()
{
    if (!Ombrel::objectRegistered())
        return {};
    QStringList ids;
    for (const DataObjectPtr &t : Query("Deleted").all())
        ids << t->id();
    ids.sort();
    return ids;
}

// One scripted server and one fresh façade pointed at it. Member order matters: the server is
// built first because the fixture's configuration needs its base URL, and it is destroyed last, so
// it outlives the façade that talks to it. The console capture starts after the fixture is up and
// ends before it goes.
struct Engine
{
    ScriptedHttpServer server;
    std::unique_ptr<Fixture> fx;
    ConsoleCapture console;

    Engine() : fx(std::make_unique<Fixture>(sampleFactories(), syncConfig(server.baseUrl()))) {}

    // Pending: a created record, an updated one, a tombstone; a synchronised one; version 5.
    void seedPending()
    {
        // Leaves three things to upload: "created", "updated" and the tombstone of "deleted".
        // "synced" is the control that must stay out of the upload. Version 5 is what a failed
        // sync has to leave in place.
        stored("created", "CREATED");
        stored("updated", "UPDATED");
        stored("synced", "SYNCED");
        Ombrel::deleteObjects({stored("deleted", "SYNCED")});
        Ombrel::setDatabaseVersion(5);
    }
};

} // namespace

class TestSyncEngine : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this after each data row as well as after each plain test. The timeout and the
    // process state are static and would survive the Engine, so the 400 ms set by the fault test
    // would otherwise carry over into later tests.
    void cleanup()
    {
        SimpleNetworkUpdate::resetProcessState();
        SimpleNetworkUpdate::setTimeoutForTesting(120s);
    }

    // A stored version of 0 asks for the bare address; another version is appended as a path
    // segment, so 12 gives "/ombrel/sync/12/".
    void syncAddressFollowsStoredVersion_data()
    {
        QTest::addColumn<qint64>("version");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("first sync") << qint64(0) << QByteArray("/ombrel/sync/");
        QTest::newRow("version 12") << qint64(12) << QByteArray("/ombrel/sync/12/");
    }

    void syncAddressFollowsStoredVersion()
    {
        QFETCH(qint64, version);
        QFETCH(QByteArray, path);
        Engine e;
        // The row for 0 leaves the version unset, so it covers a store that has never been
        // synchronised rather than one where 0 was written.
        if (version)
            Ombrel::setDatabaseVersion(version);
        // The 40 is the version the data set announces; after the merge it has to replace the
        // stored 0 or 12.
        e.server.script({ScriptedReply::answer(200, wireDataSet(40, {{"s1", "SYNCED", "from server"}}))});

        const NetworkResult result = QCoro::waitFor(Ombrel::update());
        QCOMPARE(result.status, Status::SUCCESS);
        QCOMPARE(result.text(), QStringLiteral("Ombrel updated"));
        QCOMPARE(e.server.requests().first().path, path);
        QCOMPARE(Ombrel::getDataBaseVersion(), qint64(40));
        QCOMPARE(Ombrel::getByID("Sample", "s1")->getValue("Title").toText(), QStringLiteral("from server"));
        QCOMPARE(stateOf("s1"), QStringLiteral("SYNCED"));
    }

    // Crosses six transport and HTTP faults with both directions, then adds four rows for replies
    // that arrive with status 200 but cannot be merged, which concern downloads alone: 16 rows in
    // total.
    void faultsLeavePendingWorkAlone_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("bodyStart"); // "-" for no body at all

        const QList<QPair<const char *, bool>> ops{{"update", false}, {"post", true}};
        for (const auto &[op, post] : ops) {
            // Builds row names such as "update 401" or "post hangs". newRow copies the name, so
            // the temporary string behind qPrintable may die right after the call.
            const auto row = [op](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QString("%1 %2").arg(op, name))); };
            row("401") << post << ScriptedReply::answer(401, "token expired", "text/plain") << Status::ACCESS_DENIED << QString("token expired");
            row("403") << post << ScriptedReply::answer(403, "bad signature", "text/plain") << Status::ACCESS_DENIED << QString("bad signature");
            row("500") << post << ScriptedReply::answer(500, "oops", "text/plain") << Status::FAILED << QString("oops");
            row("503") << post << ScriptedReply::answer(503, "maintenance", "text/plain") << Status::FAILED << QString("maintenance");
            row("hangs") << post << ScriptedReply::hang() << Status::FAILED << QString("-");
            row("closed mid-body") << post << ScriptedReply::cutBody("{\"metaData\":{") << Status::FAILED << QString("-");
        }
        // A default-constructed bodyStart matches whatever text comes back, so this row and
        // "missing members" pin the status and the presence of a body, not the wording.
        QTest::newRow("update not json") << false << ScriptedReply::answer(200, "<html>proxy login</html>", "text/html")
                                         << Status::FAILED << QString();
        // The first entry is valid and targets "created", which is pending locally; the second has
        // a state the merge rejects. The row thus shows that a bad entry fails the update while
        // the pending record keeps its state CREATED.
        QTest::newRow("update unknown state")
            << false << ScriptedReply::answer(200, wireDataSet(9, {{"created", "SYNCED", "server"}, {"x", "ARCHIVED"}}))
            << Status::FAILED << QString("There was an error merging the update: ");
        QTest::newRow("update missing members") << false << ScriptedReply::answer(200, "{\"objects\":[]}")
                                                << Status::FAILED << QString();
        // A schema whose name is null, sent along with a good entry for "s1": the merge has to
        // fail as a whole with a message, not skip the schema as it does for an unknown class.
        const QByteArray nameless = "{\"name\":null,\"fields\":[{\"name\":\"ID\",\"dataType\":\"String\"}]}";
        QTest::newRow("update nameless schema")
            << false << ScriptedReply::answer(200, wireDataSet(9, {{"s1", "SYNCED", "server"}}, nameless))
            << Status::FAILED << QString("There was an error merging the update: class type not found!");
    }

    void faultsLeavePendingWorkAlone()
    {
        QFETCH(bool, post);
        QFETCH(ScriptedReply, reply);
        QFETCH(Status, status);
        QFETCH(QString, bodyStart);
        // Has to be set before the request starts. It lets the "hangs" row end after 400 ms
        // instead of the two minutes that cleanup() restores.
        SimpleNetworkUpdate::setTimeoutForTesting(400ms);
        Engine e;
        e.seedPending();
        e.server.script({reply});

        const NetworkResult result = QCoro::waitFor(post ? Ombrel::postUpdate() : Ombrel::update());
        QCOMPARE(result.status, status);
        if (bodyStart == "-")
            QVERIFY(!result.body.has_value());
        else
            QVERIFY2(result.text().startsWith(bodyStart), qPrintable(result.text()));

        // Nothing pending is lost and the version stands, whatever went wrong.
        QCOMPARE(Ombrel::getDataBaseVersion(), qint64(5));
        QCOMPARE(stateOf("updated"), QStringLiteral("UPDATED"));
        QCOMPARE(stateOf("synced"), QStringLiteral("SYNCED"));
        QCOMPARE(tombstoneIds(), QStringList{"deleted"});
        // The three are "created", "updated" and the placeholder for the tombstone "deleted";
        // "synced" does not count.
        QCOMPARE(Ombrel::getUpdated().objects.size(), 3);
        QCOMPARE(stateOf("created"), QStringLiteral("CREATED"));
    }

    void receivedDeletionGoesBackAsPlaceholder()
    {
        Engine e;
        stored("keep", "SYNCED");
        stored("gone", "SYNCED");
        // The first reply serves the download, the second the upload further down.
        e.server.script({ScriptedReply::answer(200, wireDataSet(7, {{"gone", "DELETED"}})),
                         ScriptedReply::answer(200, "{\"status\":\"ok\"}")});

        QCOMPARE(QCoro::waitFor(Ombrel::update()).status, Status::SUCCESS);
        QCOMPARE(stateOf("gone"), QStringLiteral("(gone)"));
        QCOMPARE(stateOf("keep"), QStringLiteral("SYNCED"));
        QCOMPARE(tombstoneIds(), QStringList{"gone"});

        // A deletion learnt from the server is itself pending until an upload confirms it, so the
        // set holds one entry although no local edit was made.
        const DataSet pending = Ombrel::getUpdated();
        QCOMPARE(pending.objects.size(), 1);
        // The tombstone goes out as an object of the deleted record's own class, in state DELETED,
        // and not as the Deleted entry kept in the store.
        QVERIFY(dynamic_cast<Sample *>(pending.objects.first().get()));
        QCOMPARE(pending.objects.first()->getValue("State", true).toText(), QStringLiteral("DELETED"));

        // A successful upload is what clears the tombstone; afterwards nothing is left to send.
        QCOMPARE(QCoro::waitFor(Ombrel::postUpdate()).status, Status::SUCCESS);
        QVERIFY(tombstoneIds().isEmpty());
        QVERIFY(Ombrel::getUpdated().objects.isEmpty());
    }

    // An entry of a class this build does not know is reported and skipped;
    // the rest of the data set is stored and the version moves on, so one
    // unknown class never blocks synchronisation.
    void unknownClassIsSkipped()
    {
        Engine e;
        // Two ways of being unknown: Mystery has a schema in the data set but no class here, while
        // Nowhere is named by an entry without any schema to match. The valid "s1" travels with
        // them to show that the rest is stored.
        const QByteArray mystery = "{\"name\":\"Mystery\",\"fields\":[{\"name\":\"ID\",\"dataType\":\"String\"},"
                                   "{\"name\":\"State\",\"dataType\":\"String\"}]}";
        const QByteArray entries = "{\"schema\":\"Mystery\",\"data\":{\"0\":\"m1\",\"1\":\"SYNCED\"}},"
                                   "{\"schema\":\"Nowhere\",\"data\":{\"0\":\"n1\",\"1\":\"SYNCED\"}}";
        e.server.script({ScriptedReply::answer(200, wireDataSet(3, {{"s1", "SYNCED"}}, mystery, entries))});

        QCOMPARE(QCoro::waitFor(Ombrel::update()).status, Status::SUCCESS);
        QCOMPARE(stateOf("s1"), QStringLiteral("SYNCED"));
        QCOMPARE(Ombrel::getDataBaseVersion(), qint64(3));
        QVERIFY(e.console.contains("Schema not found: Nowhere"));
        QVERIFY(e.console.contains("Schema not found, can't write object"));
    }

    // What changes while an upload is in flight stays pending for the next one.
    void changesDuringUploadStayPending()
    {
        Engine e;
        stored("a", "CREATED", "first");
        stored("b", "UPDATED");
        stored("c", "SYNCED");
        stored("d", "SYNCED");
        Ombrel::deleteObjects({Ombrel::getByID("Sample", "c")});
        e.server.script({ScriptedReply::answer(200, "{\"status\":\"ok\"}")});

        // A QCoro task starts running when it is called and returns at its first suspension, so
        // the set to upload is already fixed here. The answer is handled once waitFor runs the
        // event loop, which places the edits below between sending and bookkeeping.
        QCoro::Task<NetworkResult> upload = Ombrel::postUpdate(); // sent, not yet answered
        const DataObjectPtr a = Ombrel::getByID("Sample", "a");
        // "a" was sent with the title "first"; marking it SYNCED after the answer would lose
        // "second" for the server.
        a->setValue("Title", "second");
        Ombrel::write(a);
        Ombrel::deleteObjects({Ombrel::getByID("Sample", "d")});

        QCOMPARE(QCoro::waitFor(std::move(upload)).status, Status::SUCCESS);
        QCOMPARE(e.server.requests().size(), 1);
        // "b" was sent unchanged and becomes SYNCED, and the tombstone of "c" is cleared. "a"
        // changed after sending and keeps CREATED, and the tombstone of "d" was not part of the
        // upload, so both remain.
        QCOMPARE(stateOf("a"), QStringLiteral("CREATED"));
        QCOMPARE(stateOf("b"), QStringLiteral("SYNCED"));
        QCOMPARE(tombstoneIds(), QStringList{"d"});

        const DataSet next = Ombrel::getUpdated();
        QStringList ids;
        for (const DataObjectPtr &o : next.objects)
            ids << o->id() + ":" + o->getValue("State", true).toText();
        ids.sort();
        QCOMPARE(ids, (QStringList{"a:CREATED", "d:DELETED"}));
    }

    // A received text keeps every character, U+FEFF at its start included,
    // through the store and back out in the next upload.
    void byteOrderMarksSurviveStoreAndUpload()
    {
        Engine e;
        const QString bom(QChar(0xFEFF));
        const QString id = bom + "id";
        // Marks sit doubled at the start, in the middle and at the end. A decoder that strips one
        // leading mark would still leave one behind, which the exact comparison catches.
        const QString title = bom + bom + "lead, mid" + bom + "dle" + bom;
        e.server.script({ScriptedReply::answer(200, wireDataSet(2, {{id, "SYNCED", title}})),
                         ScriptedReply::answer(200, "{\"status\":\"ok\"}")});
        QCOMPARE(QCoro::waitFor(Ombrel::update()).status, Status::SUCCESS);

        const DataObjectPtr stored = Ombrel::getByID("Sample", id);
        QVERIFY(stored);
        QCOMPARE(stored->getValue("Title").toText(), title);
        // The edit turns the received SYNCED record into UPDATED; without it the second request
        // would not carry the record at all.
        stored->setValue("Title", title + "2");
        Ombrel::write(stored);

        QCOMPARE(QCoro::waitFor(Ombrel::postUpdate()).status, Status::SUCCESS);
        const QByteArray body = e.server.requests().last().body;
        // Values are keyed by field position: 0 is the ID, 1 the State, 2 the Title. The marks are
        // expected as raw UTF-8 bytes, not as JSON escapes.
        QVERIFY2(body.contains("\"0\":\"" + id.toUtf8() + "\",\"1\":\"UPDATED\",\"2\":\"" + (title + "2").toUtf8() + "\""),
                 body.constData());
    }

    void missingCollaborators()
    {
        Engine e;
        Ombrel::setNetworkUpdater(nullptr);
        // The unary plus turns each captureless lambda into a plain function pointer, giving the
        // list the single element type that auto * needs.
        for (auto *call : {+[] { return Ombrel::update(); }, +[] { return Ombrel::postUpdate(); },
                           +[] { return Ombrel::logIn("a", "b"); },
                           +[] { return Ombrel::remoteProcedureCall("get_sharing_code", {}); }}) {
            const NetworkResult r = QCoro::waitFor(call());
            QCOMPARE(r.status, Status::FAILED);
            QCOMPARE(r.text(), QStringLiteral("No network updater"));
        }
        QVERIFY(e.console.contains("no network updater, can't update"));
        QVERIFY(e.console.contains("no network updater, can't post update"));
        QVERIFY(e.console.contains("no network updater, can't call RPC"));
        // The calls must fail before reaching the network, even though the server is up and
        // listening.
        QVERIFY(e.server.requests().isEmpty());
    }

    void appVersionHeader_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("known") << "2.3.1+45";
        QTest::newRow("unknown") << "";
    }

    void appVersionHeader()
    {
        QFETCH(QString, version);
        Engine e;
        // The application version belongs to the process, not to the Engine, so it is set before
        // the call that sends it and cleared at the end of the test.
        QCoreApplication::setApplicationVersion(version);
        e.server.script({ScriptedReply::answer(200, "{\"status\":\"success\",\"result\":{}}")});
        const NetworkResult r = QCoro::waitFor(Ombrel::remoteProcedureCall("upload_log_file", {{"file_ext", "txt"}}));
        QCOMPARE(r.status, Status::SUCCESS);
        const RecordedRequest &req = e.server.requests().first();
        QCOMPARE(req.path, QByteArray("/ombrel/remoteProcedureCall"));
        // Compares the whole body byte for byte, so key order and the compact JSON form are part
        // of what is checked.
        QCOMPARE(req.body, QByteArray("{\"method\":\"upload_log_file\",\"data\":{\"file_ext\":\"txt\"}}"));
        QVERIFY(req.hasHeader("Ombrel-App-Version"));
        QCOMPARE(req.header("Ombrel-App-Version"), version.toUtf8());
        QCOMPARE(req.header("Ombrel-Device-ID"), Ombrel::getDeviceID().toUtf8());
        QCoreApplication::setApplicationVersion(QString());
    }
};

// Provides a QCoreApplication without a GUI, whose event loop the sockets and QCoro::waitFor
// depend on.
QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
