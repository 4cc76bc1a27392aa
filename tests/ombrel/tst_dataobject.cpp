// Records, schemas and the class registry.

#include "Deleted.h"
#include "Json.h"
#include "OmbrelTestSupport.h"

#include <QCryptographicHash>
#include <QFile>

using namespace ombrel;
using namespace testsupport;

namespace {

class Content : public DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("Content"); }
    QList<DataField> getBlueprint() const override
    {
        return {DataField("Title", DataType::String), DataField("Content", DataType::String),
                DataField("Key", DataType::String)};
    }
};

class RepeatsLibraryFields : public DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("Repeats"); }
    QList<DataField> getBlueprint() const override
    {
        return {DataField("ID", DataType::Int), DataField("Name", DataType::String),
                DataField("State", DataType::Bool)};
    }
};

} // namespace

class TestDataObject : public QObject
{
    Q_OBJECT

private slots:
    void fieldNamesIgnoreCase()
    {
        Fixture fx;
        auto s = std::make_shared<Sample>();
        s->setValue("title", "first", false);
        QCOMPARE(s->getValue("TITLE").toText(), QString("first"));
        s->setValue("ID", "abc", false);
        QCOMPARE(s->getValue("id").toText(), QString("abc"));

        Ombrel::registerObject("Deleted", [] { return std::make_shared<Deleted>(); });
        auto t = std::make_shared<Deleted>();
        t->setValue("ClassName", "Sample", false);
        QCOMPARE(t->getValue("className").toText(), QString("Sample"));
    }

    void unknownFieldChangesNothing()
    {
        Fixture fx;
        Ombrel::setLogLevel(LogLevel::VERBOSE);
        ConsoleCapture console;
        auto s = std::make_shared<Sample>();
        s->setValue("Nope", 5);
        QVERIFY(!s->values().contains("Nope"));
        QVERIFY(console.contains("Field not found Nope on schema Sample"));

        auto plain = Ombrel::getObjectInstance("Unregistered");
        plain->setValue("Nope", 5);
        QVERIFY(console.contains("Field schema not found!"));
        QVERIFY(console.contains("Field not found Nope on schema NULL"));
        QVERIFY(plain->values().isEmpty());
    }

    void referenceFields()
    {
        Fixture fx;
        ConsoleCapture console;
        auto note = std::make_shared<Note>();
        note->setValue("Text", "hello");
        note->write();

        auto l = std::make_shared<Linked>();
        l->setValue("Main", Value(DataObjectPtr(note)));
        QCOMPARE(l->getValue("Main", true).toText(), note->id());
        // Resolved through the store.
        QCOMPARE(l->getValue("Main").toObject()->getValue("Text").toText(), QString("hello"));

        l->setValue("Main", 42);
        QVERIFY(console.contains("Data type mis-match field Main type DataType.Int isn't a DataObject or String ID"));
        QCOMPARE(l->getValue("Main", true).toText(), note->id());

        l->setValue("Notes", "x");
        QVERIFY(console.contains("You can't use setValue() on field type FieldType.HasMany use add() instead"));
        l->add("Main", "x");
        QVERIFY(console.contains("You can't use add() on field type FieldType.HasOne use setValue() instead"));

        l->add("Notes", Value(DataObjectPtr(note)));
        l->add("Notes", "missing-id");
        QCOMPARE(l->getValue("Notes", true).toList(), ValueList({note->id(), "missing-id"}));
        const ValueList resolved = l->getValue("Notes").toList();
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(resolved.first().toObject()->id(), note->id());
    }

    void manyManyLinksBothInMemory()
    {
        Fixture fx;
        auto l = std::make_shared<Linked>();
        auto p = std::make_shared<Peer>();
        l->add("Peers", Value(DataObjectPtr(p)));
        QCOMPARE(l->getValue("Peers", true).toList(), ValueList({p->id()}));
        QCOMPARE(p->getValue("Owners", true).toList(), ValueList({l->id()}));
        QVERIFY(!l->id().isEmpty());
    }

    void datesLoseFractions()
    {
        Fixture fx;
        auto s = std::make_shared<Sample>();
        s->setValue("When", DateTime::local(2024, 3, 5, 14, 30, 7, 999, 999));
        QCOMPARE(s->getValue("When").toDateTime(), DateTime::local(2024, 3, 5, 14, 30, 7));
    }

    void stateTransitions()
    {
        Fixture fx;
        auto s = std::make_shared<Sample>();
        QCOMPARE(s->getState(), ObjectState::CREATED);
        s->setValue("Title", "a");
        s->write();
        s->setValue("Title", "b");
        s->write();
        QCOMPARE(s->getState(), ObjectState::CREATED);

        auto stored = Ombrel::getByID("Sample", s->id());
        stored->setState(ObjectState::SYNCED);
        stored->write(); // write turns anything but CREATED into UPDATED
        QCOMPARE(stored->getState(), ObjectState::UPDATED);

        auto synced = Ombrel::getByID("Sample", s->id());
        synced->setValue("State", "SYNCED", false);
        synced->setValue("Count", 3, false);
        QCOMPARE(synced->getState(), ObjectState::SYNCED);
        synced->setValue("Count", 4);
        QCOMPARE(synced->getState(), ObjectState::UPDATED);
    }

    void stateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state"); // -1: error
        QTest::newRow("empty") << "" << int(ObjectState::CREATED);
        QTest::newRow("synced") << "SYNCED" << int(ObjectState::SYNCED);
        QTest::newRow("full text") << "ObjectState.DELETED" << int(ObjectState::DELETED);
        QTest::newRow("suffix") << "ATED" << int(ObjectState::CREATED);
        QTest::newRow("lower case") << "synced" << -1;
        QTest::newRow("nonsense") << "BOGUS" << -1;
    }
    void stateText()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        Fixture fx;
        auto s = std::make_shared<Sample>();
        s->setValue("State", text, false);
        if (state < 0) {
            QVERIFY_THROWS_EXCEPTION(StateError, s->getState());
        } else {
            QCOMPARE(int(s->getState()), state);
        }
    }

    void equalityCopyMerge()
    {
        Fixture fx;
        auto a = std::make_shared<Sample>();
        a->setValue("ID", "one", false);
        a->setValue("Title", "x", false);
        auto b = std::make_shared<Sample>();
        b->setValue("ID", "one", false);
        b->setValue("Title", "x", false);
        QVERIFY(*a == *b);
        b->setValue("Title", "y", false);
        QVERIFY(!(*a == *b));

        auto n = std::make_shared<Note>();
        n->setValue("ID", "one", false);
        QVERIFY(!(*a == *n));

        a->setState(ObjectState::SYNCED);
        const DataObjectPtr c = a->copy();
        QVERIFY(dynamic_cast<Sample *>(c.get()));
        QCOMPARE(c->id(), QString("one"));
        QCOMPARE(c->getState(), ObjectState::SYNCED);
        QCOMPARE(c->getValue("Title").toText(), QString("x"));

        auto other = std::make_shared<Sample>();
        other->setValue("Title", "merged", false);
        other->setValue("Count", 7, false);
        c->merge(*other);
        QCOMPARE(c->getValue("Title").toText(), QString("merged"));
        QCOMPARE(c->getValue("Count").toInt(), 7);
        QCOMPARE(c->id(), QString("one")); // null values are not taken over
    }

    void registry()
    {
        Fixture fx;
        QVERIFY(Ombrel::getSchema("sample"));
        QCOMPARE(Ombrel::getSchema("sample")->name, QString("Sample"));
        QVERIFY(!Ombrel::getSchema(QString()));
        QVERIFY(!Ombrel::getSchema("nothing"));

        const DataObjectPtr exact = Ombrel::getObjectInstance("Sample");
        QVERIFY(dynamic_cast<Sample *>(exact.get()));
        const DataObjectPtr lower = Ombrel::getObjectInstance("sample");
        QVERIFY(!dynamic_cast<Sample *>(lower.get()));
        QCOMPARE(lower->schema()->name, QString("Sample"));

        QStringList names;
        for (const SchemaPtr &s : Ombrel::getSchemas())
            names << s->name;
        QCOMPARE(names, QStringList({"Sample", "Note", "Linked", "Peer"}));
        QVERIFY(!Ombrel::objectRegistered());

        Ombrel::registerObject("Repeats", [] { return std::make_shared<RepeatsLibraryFields>(); });
        QStringList fields;
        for (const DataField &f : Ombrel::getSchema("Repeats")->fields())
            fields << f.name + ":" + f.dataTypeText();
        QCOMPARE(fields, QStringList({"ID:DataType.String", "State:DataType.String", "Name:DataType.String"}));
    }

    void consistentHash()
    {
        Fixture fx({{"Content", [] { return std::make_shared<Content>(); }}});
        QFile f(QUILLON_TEST_FIXTURES "/signing-vectors.json");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const ValueMap md5 = Json::parseValue(f.readAll()).toMap().value("md5_content_schema").toMap();
        QCOMPARE(Ombrel::getSchema("Content")->consistentHash(), md5.value("hash").toStringValue());

        // Reordering or retyping a field changes the hash; an otherField does not.
        ObjectSchema a("X"), b("X"), c("X");
        a.addField(DataField("One", DataType::String));
        a.addField(DataField("Two", DataType::Int));
        b.addField(DataField("Two", DataType::Int));
        b.addField(DataField("One", DataType::String));
        c.addField(DataField("One", DataType::String));
        c.addField(DataField("Two", DataType::Double));
        QVERIFY(a.consistentHash() != b.consistentHash());
        QVERIFY(a.consistentHash() != c.consistentHash());
        QVERIFY(a == b); // equality ignores order
    }
};

QTEST_GUILESS_MAIN(TestDataObject)
#include "tst_dataobject.moc"
