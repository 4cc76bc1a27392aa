// The Hashids encoder against vectors from an independent implementation, and
// the ID and state populators.

#include "HashIds.h"
#include "Json.h"
#include "OmbrelTestSupport.h"

#include <QFile>
#include <QRegularExpression>

using namespace ombrel;
using namespace testsupport;

// The encoder cases use HashIds alone. The two cases that create records start with a Fixture.
class TestHashIds : public QObject
{
    Q_OBJECT

private slots:
    void referenceVectors_data()
    {
        QTest::addColumn<QString>("salt");
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::addColumn<QString>("hash");
        QFile f(QUILLON_TEST_FIXTURES "/hashids-vectors.json");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Value root = Json::parseValue(f.readAll());
        int i = 0;
        for (const Value &c : root.toMap().value("cases").toList()) {
            QList<qint64> numbers;
            for (const Value &n : c.toMap().value("numbers").toList())
                numbers << n.toInt();
            // The row number is the index in the "cases" array, so a failing "case 3" points to
            // the fourth vector in the file.
            QTest::addRow("case %d", i++) << c.toMap().value("salt").toStringValue() << numbers
                                          << c.toMap().value("hash").toStringValue();
        }
        // Parsing a file with a missing or shortened "cases" array would otherwise leave few rows
        // or none, and the test would check almost nothing.
        QVERIFY(i >= 10);
    }
    void referenceVectors()
    {
        QFETCH(QString, salt);
        QFETCH(QList<qint64>, numbers);
        QFETCH(QString, hash);
        QCOMPARE(HashIds(salt).encodeList(numbers), hash);
    }

    void limits()
    {
        const HashIds h("any salt");
        QCOMPARE(h.encodeList({}), QString());
        // One negative number empties the whole result; it is not skipped while 5 is encoded.
        QCOMPARE(h.encodeList({5, -1}), QString());
        // The limit itself, 2^53, is still accepted. The first number refused is the one above it.
        QVERIFY(!h.encodeList({HashIds::maxNumber}).isEmpty());
        try {
            h.encodeList({HashIds::maxNumber + 1});
            QFAIL("no error above 2^53");
        } catch (const HashIdsError &e) {
            QCOMPARE(QString(e.what()), QString("number can not be greater than 9007199254740992"));
        }
        // Ten characters are too few for an alphabet. The next one has 24, which is enough, and
        // fails because of the space.
        QVERIFY_THROWS_EXCEPTION(HashIdsError, HashIds("s", "abcdefghij"));
        QVERIFY_THROWS_EXCEPTION(HashIdsError, HashIds("s", "abcdefghijklmnop qrstuvw"));
        QVERIFY(HashIds("salt a").encodeList({1, 2}) != HashIds("salt b").encodeList({1, 2}));
    }

    // Thousands of records written in one go each keep their own ID.
    void idsMadeInOneBurstAreDistinct()
    {
        Fixture fx;
        DataObjectList notes;
        for (int i = 0; i < 20000; ++i) {
            auto n = std::make_shared<Note>();
            // checkFields() fills in the ID without storing the record.
            n->checkFields();
            notes << n;
        }
        QSet<QString> ids;
        for (const DataObjectPtr &n : notes)
            ids.insert(n->id());
        // A set drops duplicates, so a single repeated ID would make it smaller than the list.
        QCOMPARE(ids.size(), 20000);
    }

    void populators()
    {
        Fixture fx;
        static const QRegularExpression idChars("^[a-zA-Z0-9]+$");

        auto blank = std::make_shared<Sample>();
        // Blank text must be treated like a missing value, so write() replaces both fields.
        blank->setValue("ID", "", false);
        blank->setValue("State", "", false);
        blank->write();
        QVERIFY(idChars.match(blank->id()).hasMatch());
        QCOMPARE(blank->getState(), ObjectState::CREATED);

        auto kept = std::make_shared<Sample>();
        kept->setValue("ID", "mine", false);
        kept->write();
        QCOMPARE(kept->id(), QString("mine"));

        // Two records written in the same millisecond still get their own IDs (random part).
        QSet<QString> ids;
        for (int i = 0; i < 50; ++i) {
            auto s = std::make_shared<Sample>();
            s->checkFields();
            ids.insert(s->id());
        }
        // Needs at least 46 different IDs, which tolerates four repeats, while the burst test
        // above tolerates none.
        QVERIFY(ids.size() > 45);
    }
};

QTEST_GUILESS_MAIN(TestHashIds)
#include "tst_hashids.moc"
