// The application's record classes on a real store: the decoded data of a
// submission, its dates, packing through field codecs, copies and read-only mode.

#include "DataTestSupport.h"
#include "Json.h"
#include "NetworkUpdate.h"

#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

// Stores text in upper case and reads it back in lower case, so a test can
// see which values went through the codec.
class ShoutingField : public FieldCodec
{
public:
    // An id listed as silent gets noResult true, which packingThroughCodecs uses to show a field
    // whose value packing leaves alone.
    explicit ShoutingField(QString id, bool noResult = false) : m_id(std::move(id)), m_noResult(noResult) {}
    QString id() const override { return m_id; }
    bool noResult() const override { return m_noResult; }
    // The depth goes unused on the way in, so a packed value shows upper case and nothing else.
    Value getResult(const Value &v, int) const override { return Value(v.toText().toUpper()); }
    // A non-zero depth is appended as a suffix, so the result shows that the caller's depth
    // reached the codec: "ONE" at depth 2 reads "one@2", at depth 0 just "one".
    Value fromResult(const Value &v, int depth) const override
    {
        return Value(v.toText().toLower() + (depth ? QStringLiteral("@%1").arg(depth) : QString()));
    }

private:
    QString m_id;
    bool m_noResult;
};

// Makes one codec per id, in the order given. An id in silent has an effect only if it is in ids
// too.
FieldCodecList codecs(const QStringList &ids, const QStringList &silent = {})
{
    FieldCodecList list;
    for (const QString &id : ids)
        list << std::make_shared<ShoutingField>(id, silent.contains(id));
    return list;
}

// Fetches the record by its ID instead of using the object in hand, so the checks see what write()
// stored. The result is null when the record found is not a QVLFormSubmission, and callers
// dereference it at once, so write first.
SubmissionPtr reread(const SubmissionPtr &s)
{
    return std::dynamic_pointer_cast<QVLFormSubmission>(Ombrel::getByID("QVLFormSubmission", s->id()));
}

// A logged-in updater as far as the member ID goes.
class SignedIn : public SimpleNetworkUpdate
{
public:
    // Must equal the ID given to the Member in defaultsMembersAndContent, or getCurrent() has no
    // record to find.
    QString memberID() const override { return QStringLiteral("member-7"); }
};

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void absentDataIsAnEmptyObject()
    {
        AppFixture app;
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Employee"));
        QVERIFY(s->data().isEmpty());
        s->write();
        // Nothing was put in the data, yet the stored text is an empty JSON object and not a null.
        QCOMPARE(reread(s)->getValue("Data").toText(), QStringLiteral("{}"));
        QCOMPARE(reread(s)->formType(), QStringLiteral("Employee"));
        QCOMPARE(reread(s)->getValue("State", true).toText(), QStringLiteral("CREATED"));
    }

    void undecodableDataIsLoggedAndReadsEmpty()
    {
        AppFixture app;
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Employee"));
        // The closing brace is left out on purpose, so the text cannot be decoded.
        s->setValue("Data", "{\"Name\": \"Ana\"", false);
        QVERIFY(s->data().isEmpty());
        // The log has to hold both the message and the offending text, so that the lost content
        // can still be found there.
        const QString log = app.logText();
        QVERIFY(log.contains("Unable to decode data: "));
        QVERIFY(log.contains("{\"Name\": \"Ana\""));
        // The next write stores an object again, with whatever was set since.
        s->data().insert("Name", Value("Ben"));
        s->write();
        // Only the key inserted afterwards is stored; nothing is salvaged from the broken text.
        QCOMPARE(reread(s)->getValue("Data").toText(), QStringLiteral("{\"Name\":\"Ben\"}"));
    }

    void datesBecomeText()
    {
        AppFixture app;
        const DateTime when = DateTime::local(2024, 3, 5, 14, 30);
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("SiteCheck"));
        ValueMap nested{{"At", Value(when)}};
        // Two kinds of list element: a map with a date inside it, and a date standing directly in
        // the list. The conversion in setData reaches the first but not the second.
        ValueList rows{Value(ValueMap{{"Due", Value(when)}}), Value(when)};
        s->setData(ValueMap{{"Top", Value(when)}, {"Nested", Value(nested)}, {"Rows", Value(rows)}});

        ValueMap &data = s->data();
        // The text carries milliseconds but no zone suffix, so 14:30 local stays 14:30 whatever
        // zone the test runs in.
        QCOMPARE(data.value("Top").toText(), QStringLiteral("2024-03-05T14:30:00.000"));
        QCOMPARE(data.value("Nested").toMap().value("At").toText(), QStringLiteral("2024-03-05T14:30:00.000"));
        QCOMPARE(data.value("Rows").toList().at(0).toMap().value("Due").toText(), QStringLiteral("2024-03-05T14:30:00.000"));
        QVERIFY(data.value("Rows").toList().at(1).isDateTime()); // a bare list element stays a date...
        s->write();
        const QString stored = reread(s)->getValue("Data").toText();
        QVERIFY2(stored.contains("\"Rows\":[{\"Due\":\"2024-03-05T14:30:00.000\"},\"2024-03-05T14:30:00.000\"]"),
                 qPrintable(stored)); // ...until it is written as JSON
        QVERIFY(stored.startsWith("{\"Top\":")); // key order kept
    }

    void packingThroughCodecs()
    {
        AppFixture app;
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Form"));
        s->setData(ValueMap{{"a", Value("one")}, {"title", Value("heading")}, {"extra", Value("kept")}});
        // Each name covers one case: "a" has a value and a codec, "b" a codec but no value,
        // "title" a codec without a result, and "extra" a value but no codec.
        s->packFields(codecs({"a", "b", "title"}, {"title"}));
        const ValueMap &packed = s->rawData();
        // Packing keeps the key order, carries "extra" along and adds no empty entry for "b".
        QCOMPARE(packed.keys(), (QStringList{"a", "title", "extra"}));
        QCOMPARE(packed.value("a").toText(), QStringLiteral("ONE"));
        QCOMPARE(packed.value("title").toText(), QStringLiteral("heading")); // no result: untouched
        QVERIFY(!packed.contains("b"));

        // Decodes the packed record, where "a" is now "ONE", at depth 2. "extra" has no codec here
        // either and is passed on as it is.
        const SubmissionPtr decoded = QVLFormSubmission::fromData(codecs({"a"}), *s, 2);
        QCOMPARE(decoded->data().value("a").toText(), QStringLiteral("one@2"));
        QCOMPARE(decoded->data().value("extra").toText(), QStringLiteral("kept"));
        QVERIFY(!decoded->readOnly);
        // The decoded values live in data(); the record's own "Data" field stays unset.
        QVERIFY(decoded->getValue("Data", true).isNull());
    }

    void readOnlyIsNeverStored()
    {
        AppFixture app;
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Hazard"), true);
        s->setData(ValueMap{{"Hazard", Value("Noise")}});
        // Setting and packing data are still allowed on a read-only record. Only write() has no
        // effect, which the count of 0 shows.
        s->packFields(codecs({"Hazard"}));
        s->write();
        QCOMPARE(Ombrel::count(Query("QVLFormSubmission")), 0);
    }

    void copies_data()
    {
        QTest::addColumn<bool>("newRecord");
        QTest::addColumn<bool>("tempCopy");
        // True when a change made through the copy is expected to show in the original as well.
        QTest::addColumn<bool>("sharesData");
        QTest::addColumn<bool>("keepsId");
        QTest::newRow("plain") << false << false << true << true;
        QTest::newRow("temp") << false << true << false << true;
        QTest::newRow("new") << true << false << false << false;
        // With both flags set the result equals the "temp" row: separate data, but the same ID.
        QTest::newRow("both: temp wins") << true << true << false << true;
    }

    void copies()
    {
        QFETCH(bool, newRecord);
        QFETCH(bool, tempCopy);
        QFETCH(bool, sharesData);
        QFETCH(bool, keepsId);
        AppFixture app;
        const SubmissionPtr original = AppFixture::stored("Employee", ValueMap{{"Name", Value("Ana")},
                                                                             {"Skills", Value(ValueList{Value("first aid")})}});
        // Any state other than CREATED would do; it makes a reset to CREATED visible in the copy.
        original->setValue("State", "SYNCED", false);
        original->readOnly = true;

        const SubmissionPtr c = original->copy(newRecord, tempCopy);
        QVERIFY(c->readOnly);
        // One change replaces a top-level value, the next appends to the nested list in place. A
        // copy that duplicated only the outer map would pass the first check and fail the second.
        c->data().insert("Name", Value("Changed"));
        c->data()["Skills"].listRef().append(Value("forklift"));
        QCOMPARE(original->data().value("Name").toText() == "Changed", sharesData);
        QCOMPARE(original->data().value("Skills").toList().size() == 2, sharesData);
        QCOMPARE(c->id() == original->id(), keepsId);
        // Only a new record that is not a temporary copy starts again at CREATED; the other three
        // rows keep SYNCED.
        QCOMPARE(c->getValue("State", true).toText(), newRecord && !tempCopy ? QStringLiteral("CREATED") : QStringLiteral("SYNCED"));
        QCOMPARE(c->getValue("FormType").toText(), QStringLiteral("Employee"));
    }

    void mergeTakesTheOtherData()
    {
        AppFixture app;
        auto a = std::make_shared<QVLFormSubmission>(QStringLiteral("Employee"));
        a->setData(ValueMap{{"Name", Value("Ana")}});
        auto b = std::make_shared<QVLFormSubmission>(QStringLiteral("Employee"));
        b->setData(ValueMap{{"Name", Value("Ben")}, {"Start", Value(DateTime::local(2024, 1, 2))}});
        a->merge(*b);
        QCOMPARE(a->data().value("Start").toText(), QStringLiteral("2024-01-02T00:00:00.000"));
        // Changing b after the merge also changes a, so merge shares the other record's data and
        // does not copy it.
        b->data().insert("Name", Value("Both"));
        QCOMPARE(a->data().value("Name").toText(), QStringLiteral("Both"));
    }

    void defaultsMembersAndContent()
    {
        AppFixture app;
        auto d = std::make_shared<DefaultRecord>();
        d->setValue("FormType", "Hazard");
        d->setValue("Data", "{\"Hazard\":\"Noise\"}");
        Ombrel::write(d);
        // The default's "Data" text is decoded into a submission that is read-only.
        const SubmissionPtr asSub = d->asSubmission();
        QVERIFY(asSub->readOnly);
        QCOMPARE(asSub->formType(), QStringLiteral("Hazard"));
        QCOMPARE(asSub->data().value("Hazard").toText(), QStringLiteral("Noise"));
        QCOMPARE(DefaultRecord().type(), QString(""));

        // Has to run before the updater is set below, since the current member is looked up by the
        // updater's member ID.
        QVERIFY(!Member::getCurrent()); // nobody signed in
        auto m = std::make_shared<Member>();
        m->setValue("ID", "member-7", false);
        m->setValue("BusinessName", "Harbour Joinery");
        Ombrel::write(m);
        Ombrel::setNetworkUpdater(std::make_shared<SignedIn>());
        const auto current = Member::getCurrent();
        QVERIFY(current);
        QCOMPARE(current->businessName(), QStringLiteral("Harbour Joinery"));
        // Fields that were never set read as null, or as no date, and do not fail.
        QVERIFY(current->city().isNull());
        QVERIFY(!current->registrationDate());
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
