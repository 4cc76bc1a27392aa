// The SQLite store on a real database file: tables and columns, stored forms,
// queries, removal, counting and bad input.

#include "OmbrelTestSupport.h"

#include <QFile>

using namespace ombrel;
using namespace testsupport;

namespace {

// Reads past the object layer to show what SQLite itself holds. Gives the first cell of the first
// row, so a query should pick out one row; no row at all gives an invalid QVariant.
QVariant rawCell(SQLStorage &store, const QString &sql)
{
    const SqlResult r = store.database().select(sql);
    return r.rows.isEmpty() ? QVariant() : r.rows.first().first();
}

// Builds a record with a fixed id, so that a test can look it up or write it twice. It is only in
// memory until it is written, alone or as part of a set.
DataObjectPtr sample(const QString &id, const QString &title)
{
    auto s = std::make_shared<Sample>();
    s->setValue("ID", id, false);
    s->setValue("Title", title, false);
    return s;
}

// A class whose name is chosen at run time. Its one field has the same text as the name used in
// hostileNamesStayNames, so table and column both carry it; the two literals must stay equal.
class Named : public DataObject
{
public:
    explicit Named(QString n) : m_name(std::move(n)) {}
    QString getClassName() const override { return m_name; }
    QList<DataField> getBlueprint() const override { return {DataField("x\"; DROP TABLE \"Note", DataType::String)}; }
    QString m_name;
};

} // namespace

// Each test works on a store of its own, through a Fixture or, in upgradesAnOldStore, a folder
// filled by hand, so row counts can be exact.
class TestSqlStorage : public QObject
{
    Q_OBJECT

private slots:
    void roundTripOfEveryType()
    {
        Fixture fx;
        auto s = std::make_shared<Sample>();
        s->setValue("Title", "Ünïcode ✓");
        s->setValue("Count", 42);
        // Thirty digits do not fit in 64 bits, so this value cannot pass through an SQLite integer
        // and come back exact.
        s->setValue("Big", *BigInt::parse("123456789012345678901234567890"));
        s->setValue("Ratio", 0.25);
        s->setValue("Done", true);
        s->setValue("When", DateTime::local(2024, 3, 5, 14, 30, 7, 500));
        s->write();

        const DataObjectPtr back = Ombrel::getByID("Sample", s->id());
        QVERIFY(back);
        // The reader must create the registered class, not a plain DataObject.
        QVERIFY(dynamic_cast<Sample *>(back.get()));
        QCOMPARE(back->getValue("Title").toText(), QString("Ünïcode ✓"));
        QCOMPARE(back->getValue("Count"), Value(42));
        QCOMPARE(back->getValue("Big").toBigInt().toString(), QString("123456789012345678901234567890"));
        QCOMPARE(back->getValue("Ratio").toDouble(), 0.25);
        QCOMPARE(back->getValue("Done"), Value(true));
        // The 500 milliseconds set above are gone: the stored text ends at whole seconds, so a
        // time comes back as 14:30:07.000.
        QCOMPARE(back->getValue("When").toDateTime(), DateTime::local(2024, 3, 5, 14, 30, 7));
        QCOMPARE(back->getState(), ObjectState::CREATED);

        // Stored forms.
        QCOMPARE(rawCell(*fx.store, "SELECT \"Done\" FROM \"Sample\""), QVariant(qint64(1)));
        QCOMPARE(rawCell(*fx.store, "SELECT \"Count\" FROM \"Sample\""), QVariant(qint64(42)));
        // Times are stored as English text on a 12-hour clock, so 14:30:07 becomes 02:30:07 PM.
        // Sorting and parsing both have to cope with this form.
        QCOMPARE(rawCell(*fx.store, "SELECT \"When\" FROM \"Sample\"").toString(), QString("Tue Mar 5 2024 02:30:07 PM"));
    }

    // A missing value and the text "null" are one and the same to the store. This follows both
    // from writing to reading, then puts other spellings into the cells directly.
    void nullsAndTexts()
    {
        Fixture fx;
        auto s = sample("n1", "null");
        s->write();
        QCOMPARE(rawCell(*fx.store, "SELECT \"Title\" FROM \"Sample\"").toString(), QString("NULL"));
        // A field never set is stored as the text NULL, not as an SQL null, which would turn into
        // an empty string here.
        QCOMPARE(rawCell(*fx.store, "SELECT \"Count\" FROM \"Sample\"").toString(), QString("NULL"));
        const DataObjectPtr back = Ombrel::getByID("Sample", "n1");
        QVERIFY(back->getValue("Title").isNull());
        QVERIFY(back->getValue("Count").isNull());
        // The field is absent from the record, not present with a null value, so code that goes
        // through values() does not meet it.
        QVERIFY(!back->values().contains("Count"));

        // Written with plain SQL because the object layer does not produce these forms: a boolean
        // as text, null in mixed case, and an ISO date.
        fx.store->database().execute("UPDATE \"Sample\" SET \"Done\"='TRUE', \"Title\"='nUlL', \"When\"='2024-03-05T10:00:00'");
        const DataObjectPtr again = Ombrel::getByID("Sample", "n1");
        QCOMPARE(again->getValue("Done"), Value(true));
        QVERIFY(again->getValue("Title").isNull());
        QCOMPARE(again->getValue("When").toDateTime(), DateTime::local(2024, 3, 5, 10));

        ConsoleCapture console;
        fx.store->database().execute("UPDATE \"Sample\" SET \"When\"='someday'");
        const DataObjectPtr bad = Ombrel::getByID("Sample", "n1");
        // A date that cannot be read is kept as its text and logged, so the content of the cell is
        // not lost.
        QCOMPARE(bad->getValue("When").toText(), QString("someday"));
        QVERIFY(console.contains("couldn't parse date: someday"));
    }

    // Whatever a cell holds, it reads back as its field's type makes it.
    void readsEveryKindOfCell_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("cell");
        QTest::addColumn<int>("type"); // Value::Type; Null: the record holds no value
        QTest::addColumn<QString>("text");
        // The type column is an int, so the enum value is converted once here and used for each
        // row that expects no value.
        const int absent = int(Value::Type::Null);
        QTest::newRow("text") << "Title" << QVariant("Ünïcode ✓ 😀") << int(Value::Type::String) << "Ünïcode ✓ 😀";
        QTest::newRow("NULL text") << "Title" << QVariant("NULL") << absent << "null";
        QTest::newRow("null text in any case") << "Title" << QVariant("nUlL") << absent << "null";
        QTest::newRow("SQL null") << "Count" << QVariant() << absent << "null";
        QTest::newRow("NULL text in an integer field") << "Count" << QVariant("NULL") << absent << "null";
        QTest::newRow("integer") << "Count" << QVariant(qint64(-42)) << int(Value::Type::Int) << "-42";
        // The field's type does not force a conversion that would lose something: 2.5 stays a
        // double and is not cut to 2, and in the next row text stays text.
        QTest::newRow("real in an integer field") << "Count" << QVariant(2.5) << int(Value::Type::Double) << "2.5";
        QTest::newRow("text in an integer field") << "Count" << QVariant("abc") << int(Value::Type::String) << "abc";
        QTest::newRow("real") << "Ratio" << QVariant(0.25) << int(Value::Type::Double) << "0.25";
        // The other direction: an integer cell in a real field becomes a double, so 3 reads as
        // 3.0.
        QTest::newRow("whole real") << "Ratio" << QVariant(qint64(3)) << int(Value::Type::Double) << "3.0";
        QTest::newRow("big integer") << "Big" << QVariant("-123456789012345678901234567890")
                                     << int(Value::Type::BigInt) << "-123456789012345678901234567890";
        // Not a whole number from end to end, so it stays text; it is not read as 12.
        QTest::newRow("unreadable big integer") << "Big" << QVariant("12x") << int(Value::Type::String) << "12x";
        QTest::newRow("true") << "Done" << QVariant(qint64(1)) << int(Value::Type::Bool) << "true";
        QTest::newRow("false") << "Done" << QVariant(qint64(0)) << int(Value::Type::Bool) << "false";
        QTest::newRow("true as text") << "Done" << QVariant("True") << int(Value::Type::Bool) << "true";
        // In a boolean field, text other than true, in whatever case, means false; unlike the date
        // and integer fields, this one does not keep the text.
        QTest::newRow("other text in a bool field") << "Done" << QVariant("yes") << int(Value::Type::Bool) << "false";
        QTest::newRow("date") << "When" << QVariant("Tue Mar 5 2024 02:30:07 PM") << int(Value::Type::DateTime)
                              << "2024-03-05 14:30:07.000";
        // Fractions are dropped from ISO text as well, so .250 reads as .000 and matches the whole
        // seconds of the store's own form.
        QTest::newRow("ISO date without its fractions") << "When" << QVariant("2024-03-05T10:00:00.250")
                                                        << int(Value::Type::DateTime) << "2024-03-05 10:00:00.000";
        QTest::newRow("unreadable date") << "When" << QVariant("someday") << int(Value::Type::String) << "someday";
    }
    void readsEveryKindOfCell()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, cell);
        QFETCH(int, type);
        QFETCH(QString, text);
        Fixture fx;
        sample("r1", "first")->write();
        // A second, ordinary record shows that an odd cell in the first does not disturb the row
        // read after it.
        sample("r2", "second")->write();
        fx.store->database().execute(
            QString("UPDATE \"Sample\" SET %1 = ? WHERE \"ID\" = 'r1'").arg(SqliteDatabase::quoteIdentifier(field)), {cell});
        ConsoleCapture console;
        // Sorted by id so that index 0 is the altered record and index 1 the untouched one.
        const DataObjectList all = Query("Sample").sortBy("ID", Query::Sort::ASCENDING).all();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0]->id(), QString("r1"));
        QCOMPARE(all[1]->getValue("Title").toText(), QString("second"));
        // rawValue gives a pointer that is null when the record holds nothing, which getValue
        // would not show apart from a stored null.
        const Value *v = all[0]->rawValue(field);
        if (type == int(Value::Type::Null)) {
            QVERIFY(!v);
        } else {
            QVERIFY(v);
            QCOMPARE(int(v->type()), type);
            QCOMPARE(v->toText(), text);
        }
        // Checks both ways: the unreadable date must be logged, and the other rows must not log
        // their text as a bad date.
        QCOMPARE(console.contains("couldn't parse date: " + text), text == QLatin1String("someday"));
    }

    // Text goes in as Qt writes UTF-8, "null" as NULL; of keys differing in case the last counts.
    void storesTextAsWritten_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("plain") << "plain" << QByteArray("plain");
        QTest::newRow("unicode") << "Ünïcode ✓ 😀" << QString("Ünïcode ✓ 😀").toUtf8();
        QTest::newRow("null text") << "null" << QByteArray("NULL");
        // Half of a surrogate pair followed by ordinary letters. It is built from code units and
        // the expected bytes come from toUtf8, so the store has to agree with Qt on what replaces
        // it.
        const QString lone = QString(QChar(0xD800)) + "ab";
        QTest::newRow("lone surrogate") << lone << lone.toUtf8();
        // Here the text ends where the second half should be, so an encoder looking for it must
        // stop at the end of the string.
        const QString loneLast = "ab" + QString(QChar(0xDBFF));
        QTest::newRow("lone surrogate last") << loneLast << loneLast.toUtf8();
        // The second half of a pair without a first, the remaining way a pair can be broken.
        const QString loneLow = "a" + QString(QChar(0xDC00)) + "b";
        QTest::newRow("lone low surrogate") << loneLow << loneLow.toUtf8();
        QTest::newRow("empty") << "" << QByteArray("");
    }
    void storesTextAsWritten()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, stored);
        Fixture fx;
        auto s = sample("w1", "overwritten");
        // Three spellings of one field, set in turn: Title in sample, then title, then TITLE. They
        // share one column, and the value set last must reach it.
        s->setValue("title", "overwritten too", false);
        s->setValue("TITLE", title, false);
        QVERIFY(s->write());
        // Cast to a blob so that the bytes are compared as stored; reading them as text would
        // decode them and hide a difference.
        QCOMPARE(rawCell(*fx.store, "SELECT CAST(\"Title\" AS BLOB) FROM \"Sample\"").toByteArray(), stored);
    }

    // Both ids look like numbers. In a column with numeric affinity SQLite would turn 007 into 7
    // and 1e3 into 1000, and looking them up by their own text would fail.
    void idsStayText()
    {
        Fixture fx;
        sample("007", "agent")->write();
        sample("1e3", "number-like")->write();
        QCOMPARE(rawCell(*fx.store, "SELECT typeof(\"ID\") FROM \"Sample\" WHERE \"ID\"='007'").toString(), QString("text"));
        QVERIFY(Ombrel::getByID("Sample", "007"));
        QCOMPARE(Ombrel::getByID("Sample", "007")->id(), QString("007"));
        QCOMPARE(Ombrel::getByID("Sample", "1e3")->id(), QString("1e3"));
    }

    void writeTwiceKeepsOneRow()
    {
        Fixture fx;
        sample("a", "first")->write();
        // A separate object with the same id, not the first one changed, so it is the id alone
        // that makes this write replace the row.
        auto second = sample("a", "second");
        second->setValue("Count", 2, false);
        second->write();
        QCOMPARE(Ombrel::count(Query("Sample")), 1);
        QCOMPARE(Ombrel::getByID("Sample", "a")->getValue("Title").toText(), QString("second"));
    }

    // Stored date text sorts by weekday name; the order must be the calendar's.
    void datesSortInTimeOrder()
    {
        Fixture fx;
        // As text the order would be wrong twice. The days are Sun, Wed, Mon and Mon, so the
        // Monday dates of 2024 would come before the Sunday of 2023; and on the same day 01:00:00
        // PM would come before 11:00:00 AM.
        const QList<QPair<QString, DateTime>> dates{{"2023", DateTime::local(2023, 1, 1)},
                                                   {"2025", DateTime::local(2025, 1, 1)},
                                                   {"2024-feb-pm", DateTime::local(2024, 2, 5, 13, 0)},
                                                   {"2024-feb-am", DateTime::local(2024, 2, 5, 11, 0)}};
        for (const auto &[id, when] : dates) {
            auto s = sample(id, "dated");
            s->setValue("When", when, false);
            s->write();
        }
        // Has no date at all. It counts as earlier than every date, so it is last in descending
        // order and first in ascending order.
        sample("undated", "dated")->write();
        QStringList newestFirst;
        for (const DataObjectPtr &o : Query("Sample").sortBy("When", Query::Sort::DECENDING).all())
            newestFirst << o->id();
        QCOMPARE(newestFirst, (QStringList{"2025", "2024-feb-pm", "2024-feb-am", "2023", "undated"}));
        QCOMPARE(Query("Sample").sortBy("When", Query::Sort::ASCENDING).first()->id(), QString("undated"));
        // The calendar order must also hold when a condition is combined with the sort and only
        // one record is wanted.
        QCOMPARE(Query("Sample").where("Title").equalTo("dated").sortBy("When", Query::Sort::DECENDING).first()->id(), QString("2025"));
    }

    void queries()
    {
        Fixture fx;
        for (int i = 0; i < 5; ++i) {
            // Gives q1 and q3 the title odd, and q0, q2 and q4 the title even, which is where the
            // counts of 2 and 3 below come from.
            auto s = sample(QString("q%1").arg(i), i % 2 ? "odd" : "even");
            s->setValue("Count", i, false);
            s->write();
        }
        // One record of another class, so that a query without a class has something to find
        // beyond the five samples.
        auto note = std::make_shared<Note>();
        note->write();

        QCOMPARE(Query("Sample").where("Title").equalTo("odd").all().size(), 2);
        QCOMPARE(Query("Sample").where("Title").notEqualTo("odd").all().size(), 3);
        // An id that does not exist is passed over: two of the three match.
        QCOMPARE(Query("Sample").where("ID").isIn({"q1", "q3", "zz"}).all().size(), 2);
        // An empty list matches nothing. Were it dropped as an empty condition, all five records
        // would come back.
        QCOMPARE(Query("Sample").where("ID").isIn({}).all().size(), 0);
        QCOMPARE(Query("Sample").sortBy("Count", Query::Sort::DECENDING).first()->id(), QString("q4"));
        QCOMPARE(Query("Sample").sortBy("Count", Query::Sort::ASCENDING).first()->id(), QString("q0"));
        QVERIFY(!Query("Sample").where("Title").equalTo("none").first());
        QVERIFY(Ombrel::getAllByIDs("Sample", {}).isEmpty());
        QVERIFY(!Ombrel::getByID("Sample", "unknown"));

        QCOMPARE(Ombrel::count(Query("Sample").where("Title").equalTo("even")), 3);
        QCOMPARE(Ombrel::count(Query()), 6); // every registered table
        QCOMPARE(Query().all().size(), 6);

        ConsoleCapture console;
        Query open("Sample");
        // A comparison without a preceding where is logged and adds no condition, so the query
        // still returns all five samples.
        open.equalTo("x");
        QVERIFY(console.contains("Error no open condition"));
        QCOMPARE(open.all().size(), 5);
        Query twice("Sample");
        // The second where takes the place of the one left open: the comparison applies to Count,
        // which is 1 only for q1. Applied to Title it would match nothing.
        twice.where("Title").where("Count").equalTo(1);
        QVERIFY(console.contains("Error open condition"));
        QCOMPARE(twice.all().size(), 1);
    }

    // One set may mix classes, so removal has to find the right table for each record. Clearing
    // then empties the tables but leaves them usable for counting.
    void removeAcrossClasses()
    {
        Fixture fx;
        auto a = sample("a", "x");
        auto b = sample("b", "y");
        auto n = std::make_shared<Note>();
        for (const DataObjectPtr &o : {DataObjectPtr(a), DataObjectPtr(b), DataObjectPtr(n)})
            o->write();
        fx.store->remove(DataSet({a, n}));
        QCOMPARE(Ombrel::count(Query("Sample")), 1);
        QCOMPARE(Ombrel::count(Query("Note")), 0);
        QVERIFY(Ombrel::getByID("Sample", "b"));
        fx.store->clear();
        QCOMPARE(Ombrel::count(Query()), 0);
    }

    // Readers follow the journal: each record written or removed is named in
    // order; a write of more than it keeps names nothing and makes readers
    // rebuild; after it, records are named again.
    void journalNamesChanges()
    {
        Fixture fx;
        // Turns each change into class/id, so a whole list can be compared at once, order
        // included.
        const auto names = [](const QList<StoreChange> &changes) {
            QStringList out;
            for (const StoreChange &c : changes)
                out << c.className + u'/' + c.id;
            return out;
        };
        // The count belongs to the class, not to this store, so a reader notes where it stands and
        // asks for what came after; the number itself means nothing to the test.
        quint64 at = ObjectStore::changeCount();
        Ombrel::writeInternal(DataSet({sample("a", "x"), sample("b", "y")}));
        // Removal goes by class and id: this is a new object, not the one that was written.
        fx.store->remove(DataSet({sample("a", "x")}));
        auto changes = ObjectStore::changesSince(at);
        QVERIFY(changes);
        // Record a is named twice, once for its write and once for its removal. The entries do not
        // merge, since a reader has to follow them in order.
        QCOMPARE(names(*changes), QStringList({"Sample/a", "Sample/b", "Sample/a"}));

        at = ObjectStore::changeCount();
        DataObjectList many;
        // 5000 records in one write are more than the journal keeps, so it cannot list them one by
        // one.
        for (int i = 0; i < 5000; ++i)
            many << sample(QStringLiteral("m%1").arg(i), "z");
        Ombrel::writeInternal(DataSet(many));
        QVERIFY(ObjectStore::changeCount() > at);
        // No list at all is different from an empty list: an empty one would tell readers that
        // nothing had changed. The count still moves on, so they notice.
        QVERIFY(!ObjectStore::changesSince(at));
        // The 5000 new records and b; a was removed before.
        QCOMPARE(Ombrel::count(Query("Sample")), 5001);

        // A reader that has rebuilt takes a new position, and from there single changes can be
        // followed again.
        at = ObjectStore::changeCount();
        Ombrel::writeInternal(DataSet({sample("c", "w")}));
        changes = ObjectStore::changesSince(at);
        QVERIFY(changes);
        QCOMPARE(names(*changes), QStringList({"Sample/c"}));
    }

    void referencesStoredAsIds()
    {
        Fixture fx;
        auto l = std::make_shared<Linked>();
        l->setValue("Main", "n1");
        l->add("Notes", "n1");
        l->add("Notes", "n2");
        l->write();
        // A list of references shares one cell, its ids joined by commas in the order they were
        // added.
        QCOMPARE(rawCell(*fx.store, "SELECT \"Notes\" FROM \"Linked\"").toString(), QString("n1,n2"));
        const DataObjectPtr back = Ombrel::getByID("Linked", l->id());
        // No Note with these ids is ever stored here, so the ids themselves have to come back, not
        // objects looked up by them.
        QCOMPARE(back->getValue("Main", true).toText(), QString("n1"));
        QCOMPARE(back->getValue("Notes", true).toList(), ValueList({"n1", "n2"}));
    }

    void hostileNamesStayNames()
    {
        Fixture fx;
        auto note = std::make_shared<Note>();
        note->write();
        // The double quote would end a quoted identifier and let the rest run as a statement of
        // its own. Quoting has to double it, wherever the name stands for a table or a column.
        const QString name = "x\"; DROP TABLE \"Note";
        // The name is captured by value because the registry keeps the factory and may call it
        // after this variable is gone.
        Ombrel::registerObject(name, [name] { return std::make_shared<Named>(name); });
        DataObjectPtr odd = Ombrel::getObjectInstance(name);
        // A value with the same trick for string literals: the single quote would close one, and
        // the dashes would hide the rest of the statement.
        odd->setValue(name, "'); DELETE FROM \"Note\"; --");
        odd->write();
        // The note is still there, so neither the DROP in the name nor the DELETE in the value was
        // run.
        QCOMPARE(Ombrel::count(Query("Note")), 1);
        QCOMPARE(Query(name).all().size(), 1);
        // The text also has to work as a comparison value, and to match the stored one exactly.
        QCOMPARE(Query(name).where(name).equalTo("'); DELETE FROM \"Note\"; --").all().size(), 1);
    }

    // Fields left unread at first: a record fetches its own when asked, one
    // at a time or all at once, as the store has them then, and keeps them
    // when it is written back without their having been asked for.
    void fieldsReadWhenAskedFor()
    {
        Fixture fx;
        DataObjectList written;
        for (int i = 0; i < 300; ++i) {
            auto s = sample(QString("r%1").arg(i), "later");
            s->setValue("Count", i, false);
            written << s;
        }
        QVERIFY(Ombrel::writeAll(written));
        // Only Title is read along with the records. Their other fields stay deferred, and a
        // record fetches them from the store when one is needed.
        const DataObjectList read = Query("Sample").where("Title").equalTo("later").readingFirst({"Title"}).all();
        QCOMPARE(read.size(), 300);
        QVERIFY(read.first()->hasDeferredValues());
        QCOMPARE(read.first()->getValue("Title").toText(), QString("later"));
        // Asking for a field already read must not fetch the others.
        QVERIFY(read.first()->hasDeferredValues());

        // Finds a record of the list by its id, since the query gave no order. The id must be in
        // the list, because the result is used unchecked.
        const auto byId = [&read](const QString &id) {
            return *std::find_if(read.cbegin(), read.cend(), [&id](const DataObjectPtr &o) { return o->id() == id; });
        };
        // Count has not been read in this object. Written back as a missing value it would replace
        // the stored 5 with NULL.
        QVERIFY(byId("r5")->write());
        QCOMPARE(rawCell(*fx.store, "SELECT \"Count\" FROM \"Sample\" WHERE \"ID\" = 'r5'"), QVariant(qint64(5)));

        // Changes the row through another object after the query has run, so the copy of r7 in the
        // list still has its Count to fetch.
        auto changed = sample("r7", "later");
        changed->setValue("Count", 700, false);
        QVERIFY(changed->write());
        for (const DataObjectPtr &o : read) {
            const int i = o->id().mid(1).toInt();
            // Record r7 shows 700, the value at the time of asking and not of the query; the
            // others show their own number, taken from the id.
            QCOMPARE(o->getValue("Count"), Value(i == 7 ? 700 : i));
            // One question settles the whole record: after Count was asked for, none of its other
            // fields is deferred either.
            QVERIFY(!o->hasDeferredValues());
        }
    }

    // Builds a database from an old script, then starts on it. No Fixture is used, because the old
    // file must be in the folder before the store is opened.
    void upgradesAnOldStore()
    {
        QTemporaryDir dir;
        {
            // The inner block closes this connection before SQLStorage opens the same file.
            SqliteDatabase db(dir.filePath("qvl_data.db"));
            QFile script(QUILLON_TEST_FIXTURES "/old-store.sql");
            QVERIFY(script.open(QIODevice::ReadOnly));
            // A plain split: the script must have no semicolon inside a string, a trigger or a
            // comment, as each one ends a statement here. Comment lines are taken out only
            // afterwards.
            for (const QString &stmt : QString::fromUtf8(script.readAll()).split(';')) {
                QString sql;
                for (const QString &line : stmt.split('\n'))
                    if (!line.trimmed().startsWith("--"))
                        sql += line + '\n';
                if (!sql.trimmed().isEmpty())
                    db.execute(sql);
            }
        }
        Ombrel::reset();
        Config::setGlobal(testConfig());
        ConsoleCapture quiet;
        for (const auto &[name, factory] : sampleFactories())
            Ombrel::registerObject(name, factory);
        SQLStorage store(dir.filePath("qvl_data.db"));
        // The store lives on the stack, so the shared pointer is given a deleter that does
        // nothing. Without it the object would be destroyed twice.
        Ombrel::initDefaults(dir.path() + '/', {}, std::shared_ptr<ObjectStore>(&store, [](ObjectStore *) {}));

        const SqlResult info = store.database().select("PRAGMA table_info(\"Sample\")");
        QStringList columns;
        for (const auto &row : info.rows)
            columns << row[1].toString();
        // Opening brings the table to the current set of fields, whatever the old script created.
        QCOMPARE(columns, QStringList({"ID", "State", "Title", "Count", "Big", "Ratio", "Done", "When"}));

        // The model changed (no hashes stored yet): synchronised records go, unsent work stays.
        QVERIFY(!Ombrel::getByID("Sample", "oldSynced1"));
        QVERIFY(!Ombrel::getByID("Note", "note1"));
        const DataObjectPtr pending = Ombrel::getByID("Sample", "oldPending1");
        QVERIFY(pending);
        QCOMPARE(pending->getState(), ObjectState::CREATED);
        // Fields without a usable value in the old row read as null and do not stop the record
        // from loading.
        QVERIFY(pending->getValue("Count").isNull());
        QVERIFY(pending->getValue("When").isNull());
        const DataObjectPtr edited = Ombrel::getByID("Sample", "oldEdited1");
        QVERIFY(edited);
        QCOMPARE(edited->getValue("Count"), Value(5));
        QCOMPARE(edited->getState(), ObjectState::UPDATED);
        QCOMPARE(Ombrel::getDataBaseVersion(), 0);
        // The version is reset together with the removal of the synchronised records; a number
        // kept here would claim data that is no longer in the store.
        QCOMPARE(Ombrel::getMeta(Ombrel::databaseVersionKey), QString("null"));
        Ombrel::reset();
    }

    void failedWriteIsSkippedOthersLand_data()
    {
        QTest::addColumn<QString>("raise");
        // ABORT undoes the one statement and leaves the transaction open. ROLLBACK ends the whole
        // transaction, which also undoes good1, so that record has to be stored anew.
        QTest::newRow("statement aborted") << "ABORT";
        QTest::newRow("transaction rolled back") << "ROLLBACK";
    }
    void failedWriteIsSkippedOthersLand()
    {
        QFETCH(QString, raise);
        Fixture fx;
        sample("warmup", "x")->write(); // creates the table
        // The trigger refuses a single id, so that one write fails inside SQLite. The kind of
        // failure is a keyword and cannot be bound, hence the text replacement.
        fx.store->database().execute(
            QString("CREATE TRIGGER refuse BEFORE INSERT ON \"Sample\" WHEN NEW.\"ID\" = 'bad' "
                    "BEGIN SELECT RAISE(%1, 'refused by trigger'); END").arg(raise));
        ConsoleCapture console;
        // The refused record stands between two good ones, to cover both what was written before
        // the failure and what comes after it.
        Ombrel::writeInternal(DataSet({sample("good1", "a"), sample("bad", "b"), sample("good2", "c")},
                                      {Ombrel::getSchema("Sample")}));
        QVERIFY(console.contains("refused by trigger"));
        QVERIFY(Ombrel::getByID("Sample", "good1"));
        QVERIFY(Ombrel::getByID("Sample", "good2"));
        QVERIFY(!Ombrel::getByID("Sample", "bad"));
        // After either kind of failure no transaction may stay open, or later writes would join it
        // and could be lost with it.
        QVERIFY(!fx.store->database().inTransaction());
    }

    // A merge whose records cannot all be stored keeps the version it had, so
    // that the next update asks again; a merge that stores everything moves it.
    void mergeWithRefusedWriteKeepsVersion()
    {
        QFETCH(QString, raise);
        Fixture fx;
        sample("warmup", "x")->write();
        fx.store->database().execute(
            QString("CREATE TRIGGER refuse BEFORE INSERT ON \"Sample\" WHEN NEW.\"ID\" = 'bad' "
                    "BEGIN SELECT RAISE(%1, 'refused by trigger'); END").arg(raise));
        Ombrel::setDatabaseVersion(3);
        ConsoleCapture console;

        // A merge without a refused record comes first and moves the version from 3 to 4, so that
        // the later 4 cannot just be a version that never moves.
        DataSet stored({sample("good1", "a")}, {Ombrel::getSchema("Sample")});
        stored.metaData.databaseVersion = 4;
        QCOMPARE(Ombrel::processUpdate(stored).status, Status::SUCCESS);
        QCOMPARE(Ombrel::getDataBaseVersion(), 4);

        DataSet refused({sample("good2", "b"), sample("bad", "c")}, {Ombrel::getSchema("Sample")});
        refused.metaData.databaseVersion = 5;
        const NetworkResult result = Ombrel::processUpdate(refused);
        QCOMPARE(result.status, Status::FAILED);
        // The wording is checked because the status alone does not tell that the merge, and not
        // some other step, failed.
        QVERIFY2(result.text().startsWith("There was an error merging the update: "), qPrintable(result.text()));
        // The update carried version 5, but the stored version stays at 4 even though good2 was
        // kept. Asking again from 4 brings both records once more, and writing good2 twice does no
        // harm.
        QCOMPARE(Ombrel::getDataBaseVersion(), 4);
        QVERIFY(Ombrel::getByID("Sample", "good2"));
        QVERIFY(!Ombrel::getByID("Sample", "bad"));
    }
    // Qt Test finds the rows by the name of the test with _data added, so sharing them takes a
    // slot of its own that passes the call on.
    void mergeWithRefusedWriteKeepsVersion_data() { failedWriteIsSkippedOthersLand_data(); }

    // Two kinds of bad query: an unknown column in a known table is an SQL error and is thrown,
    // while an unregistered class is logged and treated as having no records.
    void failingSelectRaises()
    {
        Fixture fx;
        QVERIFY_THROWS_EXCEPTION(std::exception, Query("Sample").where("NoSuchColumn").equalTo(1).all());
        ConsoleCapture console;
        QVERIFY(Query("Unregistered").all().isEmpty());
        QVERIFY(console.contains("Schema not found when reading: Unregistered"));
        QCOMPARE(Ombrel::count(Query("Unregistered")), 0);
    }
};

// Runs the tests without a GUI; the database work here needs no display.
QTEST_GUILESS_MAIN(TestSqlStorage)
#include "tst_sqlstorage.moc"
