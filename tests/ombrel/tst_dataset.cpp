// The data-set wire format against a hand-written golden file, and bad input.

#include "Json.h"
#include "JsonObjectSerializer.h"
#include "OmbrelTestSupport.h"

#include <QFile>

using namespace ombrel;
using namespace testsupport;

namespace {

// Passes the fixture through parse and dump, so the file can be laid out for reading while the
// tests compare exact bytes. An unreadable file gives an empty array, which then shows up as a
// mismatch in writesTheGoldenFile.
QByteArray golden()
{
    QFile f(QUILLON_TEST_FIXTURES "/golden-dataset.json");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Compact form of the same members in the same order.
    return Json::dump(Json::parse(f.readAll()));
}

// Builds in memory what the golden file spells out. It serves both directions, as the input for
// writing and as the expected result of reading, so a change to the file needs the same change
// here.
DataSet goldenDataSet()
{
    auto s1 = std::make_shared<Sample>();
    // The false matters for State: tst_initdefaults shows that a SYNCED record changed through the
    // two-argument form and then written counts as a pending change.
    s1->setValue("ID", "s1", false);
    s1->setValue("State", "CREATED", false);
    // Set out of field order: the wire format orders by field position.
    s1->setValue("When", DateTime::local(2024, 3, 1, 9, 5), false);
    s1->setValue("Title", QString::fromUtf8("Toolbox talk – “site”"), false);
    s1->setValue("Count", 7, false);
    // Thirty digits do not fit a 64-bit integer, which ends at 19, so the value survives only if
    // it is never narrowed on the way. The dereference relies on the literal being a valid number.
    s1->setValue("Big", *BigInt::parse("123456789012345678901234567890"), false);
    s1->setValue("Ratio", 0.5, false);
    s1->setValue("Done", true, false);
    auto s2 = std::make_shared<Sample>();
    s2->setValue("ID", "s2", false);
    s2->setValue("State", "SYNCED", false);
    auto l1 = std::make_shared<Linked>();
    l1->setValue("ID", "l1", false);
    l1->setValue("State", "UPDATED", false);
    l1->setValue("Main", "n1", false);
    // Repeated add() calls collect in one field, and readsTheGoldenFile expects n1 before n2.
    l1->add("Notes", "n1");
    l1->add("Notes", "n2");
    // The order of objects and schemas counts: the reading test picks them by index, with Linked
    // as objects[2] and schemas[1].
    DataSet ds({s1, s2, l1}, {Ombrel::getSchema("Sample"), Ombrel::getSchema("Linked")});
    // ombrelVersion is left alone here. emptyDataSet shows that a fresh DataSet is written with
    // 0.1.1.
    ds.metaData.databaseVersion = 12;
    ds.metaData.updateTime = DateTime::local(2024, 3, 5, 14, 30);
    return ds;
}

// The version and time arguments are raw JSON, so their quotes belong to the argument: 12 is sent
// as a number and "12" with quotes as text. The rest argument follows a comma and must therefore
// hold at least one member.
QByteArray withMeta(const QByteArray &rest, const QByteArray &version = "\"3\"",
                    const QByteArray &time = "\"Tue Mar 5 2024 02:30:00 PM\"")
{
    return "{\"metaData\":{\"updateTime\":" + time + ",\"databaseVersion\":" + version + "}," + rest + "}";
}

} // namespace

class TestDataSet : public QObject
{
    Q_OBJECT

private slots:
    void writesTheGoldenFile()
    {
        Fixture fx;
        // Comparing bytes covers member order and number format as well as content.
        QCOMPARE(Ombrel::serilize(goldenDataSet()), golden());
    }

    void readsTheGoldenFile()
    {
        Fixture fx;
        const DataSet ds = Ombrel::deserilize(golden());
        QCOMPARE(ds.metaData.databaseVersion, 12);
        QCOMPARE(ds.metaData.ombrelVersion, QString("0.1.1"));
        QCOMPARE(ds.metaData.updateTime, DateTime::local(2024, 3, 5, 14, 30));
        QCOMPARE(ds.objects.size(), 3);
        QCOMPARE(ds.schemas.size(), 2);
        QCOMPARE(ds.schemas[1]->getFieldByName("Peers")->otherField, QString("Owners"));
        // The checks after this one look at stored values directly, so they do not depend on how
        // operator== compares.
        QVERIFY(ds == goldenDataSet());

        const DataObjectPtr s1 = ds.objects[0];
        // The cast proves that the reader created the registered class and not just a general
        // record.
        QVERIFY(dynamic_cast<Sample *>(s1.get()));
        QCOMPARE(s1->getValue("Big").toBigInt().toString(), QString("123456789012345678901234567890"));
        QCOMPARE(s1->getValue("When").toDateTime(), DateTime::local(2024, 3, 1, 9, 5));
        QCOMPARE(s1->getValue("Done"), Value(true));
        QCOMPARE(ds.objects[2]->getValue("Notes", true).toList(), ValueList({"n1", "n2"}));
        // s2 was given only ID and State. Fields without a value must stay absent instead of
        // turning up as empty entries.
        QCOMPARE(ds.objects[1]->values().size(), 2);
    }

    void emptyDataSet()
    {
        Fixture fx;
        DataSet ds;
        ds.metaData.databaseVersion = 0;
        ds.metaData.updateTime = DateTime::local(2024, 1, 2, 3, 4, 5);
        // Pins the date form: the day has no leading zero but the hour has one, so 2 January at
        // 3:04:05 becomes "Jan 2 2024 03:04:05 AM". The version number goes out as text.
        QCOMPARE(Ombrel::serilize(ds),
                 QByteArray(R"({"metaData":{"updateTime":"Tue Jan 2 2024 03:04:05 AM","databaseVersion":"0",)"
                            R"("ombrelVersion":"0.1.1"},"schemas":[],"objects":[]})"));
    }

    void versionAsNumberOrText()
    {
        Fixture fx;
        const QByteArray rest = "\"schemas\":[],\"objects\":[]";
        QCOMPARE(Ombrel::deserilize(withMeta(rest, "12")).metaData, Ombrel::deserilize(withMeta(rest, "\"12\"")).metaData);
        // withMeta leaves ombrelVersion out, and a missing version must read as null, not as the
        // 0.1.1 of a new DataSet.
        QVERIFY(Ombrel::deserilize(withMeta(rest, "12")).metaData.ombrelVersion.isNull());
    }

    void malformedInputRaises_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << QByteArray("<html>502 Bad Gateway</html>");
        // A prefix never closes the outer brace, so this row stays invalid JSON even if the golden
        // file changes.
        QTest::newRow("truncated") << golden().left(120);
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("no metaData") << QByteArray(R"({"schemas":[],"objects":[]})");
        QTest::newRow("no objects") << withMeta("\"schemas\":[]");
        QTest::newRow("no schemas") << withMeta("\"objects\":[]");
        QTest::newRow("bad time") << withMeta("\"schemas\":[],\"objects\":[]", "\"1\"", "\"yesterday\"");
        // Text is an accepted form for the version, as versionAsNumberOrText shows, but it has to
        // contain a number.
        QTest::newRow("bad version") << withMeta("\"schemas\":[],\"objects\":[]", "\"twelve\"");
    }
    void malformedInputRaises()
    {
        QFETCH(QByteArray, bytes);
        Fixture fx;
        // Any standard exception will do, so the parser and the serializer are free to raise
        // different types.
        QVERIFY_THROWS_EXCEPTION(std::exception, Ombrel::deserilize(bytes, true));
    }

    void unknownClassAndBadDate()
    {
        Fixture fx;
        ConsoleCapture console;
        // The keys inside data are field positions: 0 is ID, 1 is State and 7 is When. No schema
        // is bundled, so the positions must come from the registered Sample, which has nothing at
        // 99.
        const DataSet ds = Ombrel::deserilize(withMeta(
            R"("schemas":[],"objects":[{"schema":"Mystery","data":{"0":"m1"}},)"
            R"({"schema":"Sample","data":{"0":"s9","1":"SYNCED","7":"the day after","99":"dropped"}}])"));
        QVERIFY(console.contains("Schema not found: Mystery"));
        QCOMPARE(ds.objects.size(), 2);
        // The record of the unknown class keeps its place in the list as an empty object, so the
        // one after it stays at index 1.
        QVERIFY(ds.objects[0]->values().isEmpty());
        QVERIFY(console.contains("Error parseing date string the day after"));
        // A date that cannot be parsed is reported but kept as its original text, so no data is
        // lost.
        QCOMPARE(ds.objects[1]->getValue("When").toText(), QString("the day after"));
        // Four entries came in and the one at position 99 was dropped, which leaves ID, State and
        // When.
        QCOMPARE(ds.objects[1]->values().size(), 3);

        // An empty record cannot be stored.
        Ombrel::writeInternal(ds);
        QVERIFY(console.contains("Schema not found, can't write object"));
        // Refusing the empty record must not stop the valid Sample in the same set from being
        // stored.
        QCOMPARE(Ombrel::count(Query("Sample")), 1);
    }

    void bundledSchemaOfUnregisteredClass()
    {
        Fixture fx;
        const DataSet ds = Ombrel::deserilize(withMeta(
            R"("schemas":[{"name":"Stranger","fields":[{"name":"ID","dataType":"String"},{"name":"State","dataType":"String"},)"
            R"({"name":"Size","dataType":"Int"}]}],"objects":[{"schema":"Stranger","data":{"0":"x1","1":"SYNCED","2":5}}])"),
            true);
        QCOMPARE(ds.objects.size(), 1);
        QCOMPARE(ds.objects[0]->id(), QString("x1"));
        QCOMPARE(ds.objects[0]->getState(), ObjectState::SYNCED);
        // ID and State can be read through the general accessors, but the value 5 sent for Size is
        // not kept for a class that has no registration.
        QVERIFY(!ds.objects[0]->values().contains("Size"));
    }

    // Escaped text, a double at full precision and a date with a fraction,
    // against bytes written by hand, in both directions.
    void escapesAndPrecisionOnTheWire()
    {
        Fixture fx;
        // Positions 3, 4 and 6 (Count, Big and Done) are not set below, so they must be missing
        // from the bytes.
        const QByteArray data = "{\"0\":\"x1\",\"1\":\"CREATED\",\"2\":\"line\\nbreak \\\"quoted\\\"\","
                                "\"5\":0.3333333333333333,\"7\":\"Fri Dec 31 1999 11:59:59 PM\"}";
        auto s = std::make_shared<Sample>();
        s->setValue("ID", "x1", false);
        s->setValue("State", "CREATED", false);
        s->setValue("Title", "line\nbreak \"quoted\"", false);
        // The 900 milliseconds must be cut off, not rounded: rounding up would move the date to
        // midnight of 1 January 2000.
        s->setValue("When", DateTime::local(1999, 12, 31, 23, 59, 59, 900), false);
        s->setValue("Ratio", 1.0 / 3.0, false);
        const QByteArray written = Ombrel::serilize(DataSet({s}, {s->schema()}));
        QVERIFY2(written.contains(R"({"schema":"Sample","data":)" + data + "}"), written.constData());

        const QByteArray schema =
            R"({"name":"Sample","fields":[{"name":"ID","dataType":"String"},{"name":"State","dataType":"String"},)"
            R"({"name":"Title","dataType":"String"},{"name":"Count","dataType":"Int"},{"name":"Big","dataType":"Long"},)"
            R"({"name":"Ratio","dataType":"Double"},{"name":"Done","dataType":"Bool"},{"name":"When","dataType":"Date"}]})";
        const DataSet read = Ombrel::deserilize(
            withMeta(R"("schemas":[)" + schema + R"(],"objects":[{"schema":"Sample","data":)" + data + "}]"));
        QCOMPARE(read.objects.size(), 1);
        const DataObjectPtr back = read.objects.first();
        QCOMPARE(back->getValue("Title").toText(), QString("line\nbreak \"quoted\""));
        // QCOMPARE allows a small tolerance for doubles, so the full precision is really pinned by
        // the sixteen digits in the byte check above.
        QCOMPARE(back->getValue("Ratio").toDouble(), 1.0 / 3.0);
        QCOMPARE(back->getValue("When").toDateTime(), DateTime::local(1999, 12, 31, 23, 59, 59));
    }

    void missingSerializer()
    {
        // No Fixture here, because the test needs the library without a serializer.
        Ombrel::reset();
        ConsoleCapture console;
        // The answer is one zero byte, not an empty array, so a caller testing isEmpty() would not
        // notice the failure.
        QCOMPARE(Ombrel::serilize(DataSet()), QByteArray(1, '\0'));
        QVERIFY(console.contains("Serializer not set cant serilize"));
        // An object without metaData would normally raise. Here the missing serializer is noticed
        // first and an empty set comes back.
        QVERIFY(Ombrel::deserilize("{}").objects.isEmpty());
        QVERIFY(console.contains("Serializer not set cant deserilize"));
    }

    void mergeByIdAndName()
    {
        Fixture fx;
        auto a = std::make_shared<Sample>();
        a->setValue("ID", "same", false);
        a->setValue("Title", "mine", false);
        auto b = std::make_shared<Sample>();
        b->setValue("ID", "same", false);
        b->setValue("Count", 2, false);
        auto c = std::make_shared<Sample>();
        c->setValue("ID", "other", false);
        DataSet mine({a}, {Ombrel::getSchema("Sample")});
        auto changed = std::make_shared<ObjectSchema>("Sample");
        changed->addField(DataField("Extra", DataType::Int));
        // b has the same ID as a, so its fields are merged into the existing object: Count becomes
        // 2 and Title, which b lacks, stays "mine". c is new and is appended, giving two objects
        // and not three.
        mine.mergeObjects(DataSet({b, c}));
        mine.mergeSchemas(DataSet({}, {changed}));
        QCOMPARE(mine.objects.size(), 2);
        QCOMPARE(a->getValue("Count").toInt(), 2);
        QCOMPARE(a->getValue("Title").toText(), QString("mine"));
        QCOMPARE(mine.schemas.size(), 1);
        // Schemas are not merged field by field. The incoming one takes the place of the one with
        // the same name.
        QVERIFY(mine.schemas.first() == changed);
    }
};

// Runs the slots under a QCoreApplication, without a display. The moc include below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
