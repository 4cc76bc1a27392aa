// Dynamic values, ordered JSON, dates with year 0 and microseconds, date patterns.

#include "BigInt.h"
#include "DatePattern.h"
#include "DateTime.h"
#include "Json.h"
#include "StorageFormat.h"
#include "Value.h"

#include <QtTest>

using namespace ombrel;

// Checks dynamic values, JSON, big integers, dates and date patterns against exact expected text.
// A slot whose name ends in _data fills a table, and Qt Test then calls the slot of the same name
// without the suffix once per row, where QFETCH reads the columns by name. In the parsing tables
// an empty expected text means that the parser must return no value. The class has no fields, so
// the tests share no state of their own and can run singly or in a different order.
class TestValues : public QObject
{
    Q_OBJECT

private slots:
    void jsonKeepsMemberOrder()
    {
        // The keys are deliberately out of alphabetical order, so a map that sorts would fail. The
        // text has no spaces because the dump at the end is compared with it byte for byte.
        const QByteArray text = R"({"zeta":1,"alpha":{"y":true,"b":null},"mid":[3,"x",2.5]})";
        const Value v = Json::parseValue(text);
        QCOMPARE(v.toMap().keys(), QStringList({"zeta", "alpha", "mid"}));
        QCOMPARE(v.toMap().value("alpha").toMap().keys(), QStringList({"y", "b"}));
        QCOMPARE(Json::dumpValue(v), text);
    }

    // U+FEFF is text like any other, also first in a key or a value.
    void jsonKeepsByteOrderMarks()
    {
        // A hex escape in C++ takes in every hex digit that follows it. Here "k" and "v" end the
        // escapes, but text starting with a to f would be read as part of the last byte.
        const QByteArray text = "{\"\xEF\xBB\xBFkey\":[\"\xEF\xBB\xBF\xEF\xBB\xBFv\xEF\xBB\xBF\"]}";
        const Value v = Json::parseValue(text);
        const QString bom(QChar(0xFEFF));
        QCOMPARE(v.toMap().keys(), QStringList{bom + "key"});
        // Two marks in front and one behind show that not even a single leading mark is dropped
        // from a value.
        QCOMPARE(v.toMap().value(bom + "key").toList().value(0).toText(), bom + bom + "v" + bom);
        QCOMPARE(Json::dumpValue(v), text);
    }

    void jsonMalformedThrows()
    {
        // One text breaks off after the colon, the other never starts a value. Both must throw
        // JsonError itself; an unrelated exception type fails the test too.
        QVERIFY_THROWS_EXCEPTION(JsonError, Json::parse("{\"a\":"));
        QVERIFY_THROWS_EXCEPTION(JsonError, Json::parse("not json"));
    }

    void jsonNumbers()
    {
        // The type follows from how the number is written and its size. 1.0 stays a double
        // although it is whole; 18446744073709551615 is above the qint64 maximum of
        // 9223372036854775807 and becomes a BigInt; the last number is exactly the qint64 minimum
        // and still fits an int.
        const Value v = Json::parseValue("[1, 1.0, 18446744073709551615, -9223372036854775808]");
        QVERIFY(v.toList()[0].isInt());
        QVERIFY(v.toList()[1].isDouble());
        QVERIFY(v.toList()[2].isBigInt());
        QCOMPARE(v.toList()[2].toBigInt().toString(), QString("18446744073709551615"));
        QCOMPARE(v.toList()[3].toInt(), std::numeric_limits<qint64>::min());
        // The dump keeps ".0" on a whole double. As "1" it would be read back as an int, as the
        // first element above shows.
        QCOMPARE(Json::dumpValue(Value(1.0)), QByteArray("1.0"));
        QCOMPARE(Value(2.5).toText(), QString("2.5"));
        QCOMPARE(Value(3.0).toText(), QString("3.0"));
    }

    // Small maps and large ones (and one crossing between them on each change) alike.
    void mapOverwriteKeepsPlace_data()
    {
        QTest::addColumn<int>("size");
        // Each size n drops to n - 1 when "k1" is removed and returns to n when "new" is added, so
        // 17 goes 17, 16, 17.
        for (int size : {3, 16, 17, 18, 40})
            QTest::addRow("%d entries", size) << size;
    }
    void mapOverwriteKeepsPlace()
    {
        QFETCH(int, size);
        ValueMap m;
        QStringList keys;
        for (int i = 0; i < size; ++i) {
            keys << QString("k%1").arg(i);
            m.insert(keys.last(), i);
        }
        // Overwriting must change the value but leave "k0" first in the order.
        m.insert("k0", 99);
        QVERIFY(m.remove("k1"));
        // The second removal finds nothing and must say so by returning false.
        QVERIFY(!m.remove("k1"));
        keys.removeAt(1);
        // The index operator creates the missing key at the end. The insert after it must then
        // overwrite that entry, so the two lines add one entry, not two.
        m["new"] = Value("n");
        m.insert("new", Value("m"));
        keys << "new";
        QCOMPARE(m.keys(), keys);
        QCOMPARE(m.size(), keys.size());
        QCOMPARE(m.value("k0").toInt(), 99);
        QCOMPARE(m.value("new").toText(), QString("m"));
        QVERIFY(!m.contains("k1"));
        QVERIFY(!m.contains("K0")); // keys match exactly
        // Skips the first key, which now holds 99, and the last, "new". The others must still hold
        // the number in their name: "k12" gives 12.
        for (qsizetype i = 1; i < keys.size() - 1; ++i)
            QCOMPARE(m.value(keys[i]).toInt(), keys[i].mid(1).toInt());
        m.clear();
        QVERIFY(m.isEmpty() && !m.contains("k0"));
    }

    void containersAreValues()
    {
        Value a = ValueList{1, 2};
        Value b = a;
        // Changing b through the reference must leave a alone, so the two cannot go on sharing one
        // list after this line.
        b.listRef().append(3);
        QCOMPARE(a.toList().size(), 2);
        QCOMPARE(b.toList().size(), 3);

        Value s = Value::set();
        s.insertIntoSet("x");
        s.insertIntoSet("y");
        // The repeated "x" is ignored and keeps its first place, so the list is x, y.
        s.insertIntoSet("x");
        QCOMPARE(s.toList(), ValueList({"x", "y"}));
    }

    void bigInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised"); // empty: refused
        QTest::newRow("plain") << "123456789012345678901234567890" << "123456789012345678901234567890";
        QTest::newRow("leading zeros") << "000042" << "42";
        QTest::newRow("negative") << "-17" << "-17";
        // Zero carries no sign, so the text that comes out differs from the text that went in.
        QTest::newRow("minus zero") << "-0" << "0";
        QTest::newRow("spaces") << " 5 " << "5";
        QTest::newRow("letters") << "12a" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("sign only") << "-" << "";
    }
    void bigInt()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        const auto b = BigInt::parse(text);
        // Checked before the text, so a row that must be refused fails here if the parser accepts
        // it.
        QCOMPARE(b.has_value(), !normalised.isEmpty());
        if (b)
            QCOMPARE(b->toString(), normalised);
    }

    void dateYearZeroAndMicroseconds()
    {
        const DateTime t = DateTime::local(0, 1, 1, 9, 5);
        QCOMPARE(t.year(), 0);
        QCOMPARE(t.toString(), QString("0000-01-01 09:05:00.000"));

        // The last two arguments are milliseconds and microseconds: 12 and 345 give the fraction
        // .012345. With no microseconds the fraction has three digits, as the next check shows.
        const DateTime micro = DateTime::local(2024, 3, 5, 14, 30, 0, 12, 345);
        QCOMPARE(micro.toIso8601(), QString("2024-03-05T14:30:00.012345"));
        QCOMPARE(micro.withoutFractions().toIso8601(), QString("2024-03-05T14:30:00.000"));
        QCOMPARE(DateTime::utc(2024, 3, 5).toString(), QString("2024-03-05 00:00:00.000Z"));

        // Rolling over, as a calendar does.
        QCOMPARE(DateTime::local(2024, 13, 1).toString(), QString("2025-01-01 00:00:00.000"));
        // 2024 is a leap year, so February has 29 days and day 30 is one too many: 1 March.
        QCOMPARE(DateTime::local(2024, 2, 30).toString(), QString("2024-03-01 00:00:00.000"));
    }

    void parseIso_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("T") << "2024-03-05T14:30:00.000" << "2024-03-05 14:30:00.000";
        QTest::newRow("space") << "2024-03-05 14:30:00" << "2024-03-05 14:30:00.000";
        QTest::newRow("date only") << "2024-03-05" << "2024-03-05 00:00:00.000";
        QTest::newRow("micro") << "2024-03-05T14:30:00.123456" << "2024-03-05 14:30:00.123456";
        QTest::newRow("zulu") << "2024-03-05T14:30:00Z" << "2024-03-05 14:30:00.000Z";
        // The offset is applied and not kept: 14:30 at +02:00 is 12:30 in UTC, marked by the Z.
        // Texts without a zone come out without a Z.
        QTest::newRow("offset") << "2024-03-05T14:30:00+02:00" << "2024-03-05 12:30:00.000Z";
        QTest::newRow("year 0") << "0000-01-01T10:00:00.000" << "0000-01-01 10:00:00.000";
        QTest::newRow("compact") << "20240305T143000" << "2024-03-05 14:30:00.000";
        QTest::newRow("garbage") << "yesterday" << "";
        // A valid date at the start is not enough; left-over text refuses the whole input.
        // DatePattern::parse is more lenient, see "date ignores rest".
        QTest::newRow("trailing text") << "2024-03-05 tomorrow" << "";
        QTest::newRow("long year") << "2011111112-03-05T14:30:00" << "";
    }
    void parseIso()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto d = DateTime::parseIso(text);
        QCOMPARE(d.has_value(), !expected.isEmpty());
        if (d)
            QCOMPARE(d->toString(), expected);
    }

    void formatPattern_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        // Tuesday 5 March 2024, 14:30:07.250
        QTest::newRow("storage") << "EEE MMM d yyyy hh:mm:ss aa" << "Tue Mar 5 2024 02:30:07 PM";
        // Text between single quotes is copied as it stands, so the letters of 'at' are not read
        // as pattern letters. A single h is not padded.
        QTest::newRow("long") << "EEEE, MMMM d, yyyy 'at' h:mma" << "Tuesday, March 5, 2024 at 2:30PM";
        QTest::newRow("short year") << "dd/MM/yy" << "05/03/24";
        // Just two letters shorten the year; three give it in full.
        QTest::newRow("three y") << "dd/MM/yyy" << "05/03/2024";
        QTest::newRow("iso-ish") << "yyyy-MM-dd HH:mm" << "2024-03-05 14:30";
        // Small hh is the twelve-hour clock even with no AM or PM beside it, so 14 becomes 02.
        // Capital HH gives 14.
        QTest::newRow("log file") << "yyyy_MM_dd_hh" << "2024_03_05_02";
        QTest::newRow("fraction") << "ss.SSS" << "07.250";
        // Two quotes in a row inside quoted text stand for one quote.
        QTest::newRow("quote") << "h 'o''clock'" << "2 o'clock";
    }
    void formatPattern()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QCOMPARE(DatePattern::format(DateTime::local(2024, 3, 5, 14, 30, 7, 250), pattern), expected);
    }

    // An invalid date (from any source) formats as nothing, every pattern letter included.
    void formatInvalidDate()
    {
        QCOMPARE(DatePattern::format(DateTime(), "EEEE, MMMM d, yyyy h:mma"), QString());
    }

    void twelveHourClock()
    {
        // The twelve-hour clock has no hour 0: five past midnight is 12:05AM, and five past noon
        // is 12:05 PM.
        QCOMPARE(DatePattern::format(DateTime::local(2024, 1, 1, 0, 5), "h:mma"), QString("12:05AM"));
        QCOMPARE(DatePattern::format(DateTime::local(2024, 1, 1, 12, 5), "hh:mm aa"), QString("12:05 PM"));
        QCOMPARE(DatePattern::format(DateTime::local(0, 1, 1, 9, 5), "yyyy h:mma"), QString("0000 9:05AM"));
    }

    void parsePattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("storage pm") << "Tue Mar 5 2024 02:30:00 PM" << "EEE MMM d yyyy hh:mm:ss aa"
                                    << "2024-03-05 14:30:00.000";
        QTest::newRow("storage midnight") << "Fri Mar 1 2024 12:00:05 AM" << "EEE MMM d yyyy hh:mm:ss aa"
                                          << "2024-03-01 00:00:05.000";
        QTest::newRow("storage noon") << "Fri Mar 1 2024 12:00:05 PM" << "EEE MMM d yyyy hh:mm:ss aa"
                                      << "2024-03-01 12:00:05.000";
        // Parsing stops where the pattern ends, so the time in the text is dropped and the result
        // is midnight.
        QTest::newRow("date ignores rest") << "2024-03-05T14:30:00.000" << "yyyy-MM-dd" << "2024-03-05 00:00:00.000";
        // Parts missing from the pattern come from 1970-01-01.
        QTest::newRow("time only") << "14:30" << "HH:mm" << "1970-01-01 14:30:00.000";
        QTest::newRow("long form") << "Tuesday, March 5, 2024 at 2:30PM" << "EEEE, MMMM d, yyyy 'at' h:mma"
                                   << "2024-03-05 14:30:00.000";
        QTest::newRow("names any case") << "tuesday, MARCH 5, 2024 at 2:30pm" << "EEEE, MMMM d, yyyy 'at' h:mma"
                                        << "2024-03-05 14:30:00.000";
        // The two-digit year 23 is read as 2023, and the day comes before the month.
        QTest::newRow("short year") << "04/03/23" << "dd/MM/yy" << "2023-03-04 00:00:00.000";
        QTest::newRow("wrong literal") << "2024/03/05" << "yyyy-MM-dd" << "";
        QTest::newRow("no digits") << "March" << "yyyy-MM-dd" << "";
        QTest::newRow("unknown month") << "Tue Foo 5 2024 02:30:00 PM" << "EEE MMM d yyyy hh:mm:ss aa" << "";
        QTest::newRow("empty") << "" << "HH:mm" << "";
        // Years no date can hold stay text, never an invalid date that later formatting trips over.
        QTest::newRow("huge year") << "Tue Mar 5 300000000 02:30:00 PM" << "EEE MMM d yyyy hh:mm:ss aa" << "";
        QTest::newRow("huge year, iso-ish") << "2011111112-03-05" << "yyyy-MM-dd" << "";
        QTest::newRow("digits beyond any number") << "99999999999999999999999-03-05" << "yyyy-MM-dd" << "";
    }
    void parsePattern()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        const auto d = DatePattern::parse(text, pattern);
        QCOMPARE(d.has_value(), !expected.isEmpty());
        if (d)
            QCOMPARE(d->toString(), expected);
    }

    // The stored form's twelve-hour clock around midnight and noon, both ways.
    void storageClock_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("text");
        // Hours 0 and 12 are both written as 12 and differ only in AM and PM. From 13 on, 12 is
        // taken off: 23 becomes 11 PM.
        QTest::newRow("0") << 0 << "Sun Dec 31 2023 12:59:58 AM";
        QTest::newRow("1") << 1 << "Sun Dec 31 2023 01:59:58 AM";
        QTest::newRow("11") << 11 << "Sun Dec 31 2023 11:59:58 AM";
        QTest::newRow("12") << 12 << "Sun Dec 31 2023 12:59:58 PM";
        QTest::newRow("13") << 13 << "Sun Dec 31 2023 01:59:58 PM";
        QTest::newRow("23") << 23 << "Sun Dec 31 2023 11:59:58 PM";
    }
    void storageClock()
    {
        QFETCH(int, hour);
        QFETCH(QString, text);
        const QString pattern = "EEE MMM d yyyy hh:mm:ss aa";
        const DateTime t = DateTime::local(2023, 12, 31, hour, 59, 58);
        QCOMPARE(DatePattern::format(t, pattern), text);
        QCOMPARE(DatePattern::parse(text, pattern)->toString(), t.toString());
        QCOMPARE(StorageFormat::formatDate(t), text);
    }

    // The store's own writer says what the pattern says, in every year and zone.
    void storedDateAsThePatternSays_data()
    {
        QTest::addColumn<DateTime>("date");
        QTest::newRow("one-digit day") << DateTime::local(2024, 3, 5, 9, 7, 3);
        QTest::newRow("leap day") << DateTime::local(2024, 2, 29, 23, 0, 0);
        QTest::newRow("first year of four digits") << DateTime::local(1000, 1, 1, 12, 0, 0);
        QTest::newRow("last year of four digits") << DateTime::local(9999, 12, 31, 23, 59, 59);
        QTest::newRow("three-digit year") << DateTime::local(999, 6, 15, 0, 30, 0);
        QTest::newRow("five-digit year") << DateTime::local(10000, 1, 1, 1, 0, 0);
        QTest::newRow("time-only (year 0)") << DateTime::local(0, 1, 1, 14, 30, 0);
        QTest::newRow("UTC") << DateTime::utc(2024, 7, 1, 22, 15, 0);
        // A writer that rounded would reach second 1, one that cuts off stays at 0; both sides
        // must do the same.
        QTest::newRow("fractions") << DateTime::local(2024, 7, 1, 22, 15, 0, 999, 999);
        QTest::newRow("invalid") << DateTime();
    }
    void storedDateAsThePatternSays()
    {
        QFETCH(DateTime, date);
        // The pattern writes a date's own clock time, so a UTC date is converted first. formatDate
        // gets the date unconverted and has to arrive at local time by itself.
        const DateTime local = date.isUtc() ? date.toLocal() : date;
        QCOMPARE(StorageFormat::formatDate(date), DatePattern::format(local, StorageFormat::datePattern()));
    }
};

// Runs the tests with a core application and no GUI. The .moc file has to be included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestValues)
#include "tst_values.moc"
