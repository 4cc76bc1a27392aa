// Start-up wiring, data-model change detection, and the local half of
// synchronisation: tombstones, pending changes and clearing.

#include "Deleted.h"
#include "FilePreferenceStore.h"
#include "NetworkUpdate.h"
#include "OmbrelTestSupport.h"

using namespace ombrel;
using namespace testsupport;

namespace {

// Has the same fields as Sample with the first two swapped. Records are sent with field positions
// as keys, so order alone makes this a different model.
class SampleReordered : public Sample
{
public:
    QList<DataField> getBlueprint() const override
    {
        QList<DataField> fields = Sample::getBlueprint();
        fields.swapItemsAt(0, 1);
        return fields;
    }
};

FactoryList reorderedFactories()
{
    FactoryList f = sampleFactories();
    // Relies on Sample being the first entry of sampleFactories(). Only the creator is exchanged;
    // the registered name stays, so the new hash is compared with the one stored for Sample.
    f[0].second = [] { return std::make_shared<SampleReordered>(); };
    return f;
}

// Stores a record in exactly the given state. The tests depend on writeInternal() not turning
// SYNCED into a pending change, as an ordinary edit followed by write() would.
DataObjectPtr storedSample(const QString &id, const QString &state)
{
    auto s = std::make_shared<Sample>();
    s->setValue("ID", id, false);
    s->setValue("State", state, false);
    Ombrel::writeInternal(DataSet({s}, {Ombrel::getSchema("Sample")}));
    return s;
}

// Starts the library again on the same folder, as the next run of the application would.
void restart(Fixture &fx, const FactoryList &factories)
{
    // The order counts: reset() comes first, and the configuration must be in place again before
    // initDefaults() runs. The folder and store belong to the Fixture and are passed in again,
    // which is how data outlives the restart.
    Ombrel::reset();
    Config::setGlobal(testConfig());
    ConsoleCapture quiet;
    Ombrel::initDefaults(fx.folder(), factories, fx.store);
}

} // namespace

// Several cases play two runs of the application in one process: they fill the store, call
// restart() with the same or a changed list of factories, and look at what is left.
class TestInitDefaults : public QObject
{
    Q_OBJECT

private slots:
    void firstStartWritesHashes()
    {
        Fixture fx;
        QCOMPARE(Ombrel::logLevel(), LogLevel::ERROR);
        FilePreferenceStore prefs(fx.prefsPath());
        QStringList hashKeys;
        for (const QString &k : prefs.keys())
            if (k.startsWith("SCHEMA_HASH_"))
                hashKeys << k;
        // The lists are compared in order, so this also fixes the sequence in which the store
        // returns its keys.
        QCOMPARE(hashKeys, QStringList({"SCHEMA_HASH_Sample", "SCHEMA_HASH_Note", "SCHEMA_HASH_Linked", "SCHEMA_HASH_Peer"}));
        QCOMPARE(prefs.load("SCHEMA_HASH_Sample"), Ombrel::getSchema("Sample")->consistentHash());
        QCOMPARE(Ombrel::baseUrl(), QString("http://127.0.0.1:9"));
        QCOMPARE(Ombrel::appKey(), QString("0123456789abcdef012345"));
    }

    void unchangedModelKeepsEverything()
    {
        Fixture fx;
        storedSample("synced", "SYNCED");
        Ombrel::setDatabaseVersion(9);
        // Taken after the last write of the set-up, so any later change of the time stamp comes
        // from the restart.
        const QDateTime written = QFileInfo(fx.prefsPath()).lastModified();
        const QStringList keys = FilePreferenceStore(fx.prefsPath()).keys();
        // Puts some time between the two runs. Without it a rewritten file could carry the same
        // time stamp and go unnoticed.
        QTest::qWait(20);
        restart(fx, sampleFactories());
        QVERIFY(Ombrel::getByID("Sample", "synced"));
        // With matching hashes the start must not even rewrite the preferences.
        QCOMPARE(QFileInfo(fx.prefsPath()).lastModified(), written);
        QCOMPARE(FilePreferenceStore(fx.prefsPath()).keys(), keys);
        QCOMPARE(Ombrel::getDataBaseVersion(), 9);
    }

    void changedModelClearsOnlySynchronisedRecords()
    {
        Fixture fx;
        storedSample("synced", "SYNCED");
        storedSample("created", "CREATED");
        storedSample("updated", "UPDATED");
        auto note = std::make_shared<Note>();
        note->setValue("State", "SYNCED", false);
        Ombrel::writeInternal(DataSet({note}, {Ombrel::getSchema("Note")}));
        auto doomed = storedSample("doomed", "SYNCED");
        Ombrel::deleteObjects({doomed}); // leaves a tombstone
        Ombrel::setDatabaseVersion(9);
        Ombrel::setMeta(Ombrel::loginUsernameKey, "owner@example.com");
        const QString device = Ombrel::getDeviceID();

        restart(fx, reorderedFactories());

        QVERIFY(!Ombrel::getByID("Sample", "synced"));
        QVERIFY(!Ombrel::getByID("Note", note->id())); // every class is cleared
        QVERIFY(Ombrel::getByID("Sample", "created"));
        QVERIFY(Ombrel::getByID("Sample", "updated"));
        // The version falls from 9 to 0 together with the synchronised records it described. The
        // login name and device ID are not part of the model and stay.
        QCOMPARE(Ombrel::getDataBaseVersion(), 0);
        QCOMPARE(Ombrel::getMeta(Ombrel::loginUsernameKey), QString("owner@example.com"));
        QCOMPARE(Ombrel::getDeviceID(), device);
        // The new hash has to be saved, or every later start would see a change and clear the
        // records again.
        QCOMPARE(FilePreferenceStore(fx.prefsPath()).load("SCHEMA_HASH_Sample"),
                 Ombrel::getSchema("Sample")->consistentHash());

        // The tombstone survived and still goes out with the next upload.
        Ombrel::registerObject("Deleted", [] { return std::make_shared<Deleted>(); });
        const DataSet pending = Ombrel::getUpdated();
        QStringList ids;
        for (const DataObjectPtr &o : pending.objects)
            ids << o->id() + ":" + o->getValue("State").toText();
        // Sorted because the order of the pending objects is not what is being tested.
        ids.sort();
        QCOMPARE(ids, QStringList({"created:CREATED", "doomed:DELETED", "updated:UPDATED"}));
    }

    void deleteLeavesTombstoneAndPlaceholder()
    {
        Fixture fx;
        auto s = storedSample("gone", "SYNCED");
        // The class for tombstones is not registered at start; the first delete does it.
        QVERIFY(!Ombrel::objectRegistered());
        s->deleteObject();
        QVERIFY(Ombrel::objectRegistered());
        QVERIFY(!Ombrel::getByID("Sample", "gone"));
        const DataObjectPtr tombstone = Ombrel::getByID("Deleted", "gone");
        QVERIFY(tombstone);
        // The tombstone keeps the ID and the class name, which is what getUpdated() needs to
        // present the deletion as a Sample.
        QCOMPARE(tombstone->getValue("ClassName").toText(), QString("Sample"));
        QCOMPARE(tombstone->getState(), ObjectState::DELETED);

        const DataSet pending = Ombrel::getUpdated();
        QCOMPARE(pending.objects.size(), 1);
        // What goes out is a Sample in state DELETED, not the tombstone itself, and the schema
        // sent along is Sample's too.
        QVERIFY(dynamic_cast<Sample *>(pending.objects.first().get()));
        QCOMPARE(pending.objects.first()->getState(), ObjectState::DELETED);
        QCOMPARE(pending.schemas.size(), 1);
        QCOMPARE(pending.schemas.first()->name, QString("Sample"));

        // Deleting a tombstone leaves nothing behind.
        Ombrel::clearDeleted();
        QCOMPARE(Ombrel::count(Query("Deleted")), 0);
        QVERIFY(Ombrel::getUpdated().objects.isEmpty());
    }

    void pendingChangesAndReset()
    {
        Fixture fx;
        QVERIFY(Ombrel::getUpdated().objects.isEmpty());
        QVERIFY(Ombrel::getUpdated().schemas.isEmpty());

        auto fresh = std::make_shared<Sample>();
        fresh->write();
        storedSample("s", "SYNCED");
        auto edited = storedSample("e", "SYNCED");
        edited->setValue("Title", "changed");
        edited->write();
        // The new record and the edited one count. The record "s" was stored as SYNCED and never
        // touched, so it does not.
        QCOMPARE(Ombrel::getUpdated().objects.size(), 2);

        Ombrel::clearUpdateStates();
        QVERIFY(Ombrel::getUpdated().objects.isEmpty());
        QCOMPARE(Ombrel::getByID("Sample", fresh->id())->getState(), ObjectState::SYNCED);
        // Only the state is reset; the edited title must still be there.
        QCOMPARE(Ombrel::getByID("Sample", "e")->getValue("Title").toText(), QString("changed"));
    }

    void clearData()
    {
        Fixture fx;
        storedSample("a", "SYNCED");
        Ombrel::setDatabaseVersion(5);
        Ombrel::setMeta(Ombrel::loginUsernameKey, "someone");
        Ombrel::clearData(true);
        QCOMPARE(Ombrel::count(Query()), 0);
        // After clearing, the version reads as the text "null", whereas a removed login name,
        // checked further down, gives a null string.
        QCOMPARE(Ombrel::getMeta(Ombrel::databaseVersionKey), QString("null"));
        QCOMPARE(Ombrel::getMeta(Ombrel::loginUsernameKey), QString("someone"));

        storedSample("b", "SYNCED");
        // Without the argument the login name goes as well, as for a log-out.
        Ombrel::clearData();
        QCOMPARE(Ombrel::count(Query()), 0);
        QVERIFY(Ombrel::getMeta(Ombrel::loginUsernameKey).isNull());
        // Only the model's own hashes are left: the empty store matches the model.
        for (const QString &key : FilePreferenceStore(fx.prefsPath()).keys())
            QVERIFY2(key.startsWith("SCHEMA_HASH_"), qPrintable(key));

        // What a sign-in after the log-out brings is still there at the next start.
        storedSample("c", "SYNCED");
        Ombrel::setDatabaseVersion(7);
        // The hashes left after clearing must match the model at this start. Otherwise the rule
        // for changed models would remove "c" and set the version back to 0.
        restart(fx, sampleFactories());
        QVERIFY(Ombrel::getByID("Sample", "c"));
        QCOMPARE(Ombrel::getDataBaseVersion(), 7);
    }

    void memberIdNeedsUpdater()
    {
        Fixture fx;
        QVERIFY(Ombrel::networkUpdater()); // a fresh, logged-out one
        QVERIFY(!Ombrel::networkUpdater()->loggedIn());
        QVERIFY(Ombrel::memberID().isNull());
        // With no updater at all, memberID() must still answer null and say why, instead of using
        // the missing object.
        Ombrel::setNetworkUpdater(nullptr);
        ConsoleCapture console;
        QVERIFY(Ombrel::memberID().isNull());
        QVERIFY(console.contains("no network updater, can't update"));
    }

    void withoutStore()
    {
        // Without a Fixture there is no store after reset(). Reading then gives an empty set and
        // writing does nothing, each with a message and neither with an exception.
        Ombrel::reset();
        ConsoleCapture console;
        QVERIFY(Ombrel::readInternal(Query("Sample")).objects.isEmpty());
        QVERIFY(console.contains("can't read datastore not set"));
        Ombrel::writeInternal(DataSet());
        QVERIFY(console.contains("can't write datastore not set"));
    }
};

QTEST_GUILESS_MAIN(TestInitDefaults)
#include "tst_initdefaults.moc"
