// Form definitions: their pages and fields, and the order in which a form
// lists its submissions, also when the list follows the store's changes one
// record at a time.

#include "DataTestSupport.h"
#include "FormDefinition.h"
#include "TextFieldDef.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

FieldList texts(const QStringList &ids)
{
    FieldList list;
    for (const QString &id : ids)
        list << std::make_shared<TextFieldDef>(id, id);
    return list;
}

QStringList ids(const FieldList &fields)
{
    QStringList out;
    for (const FieldDefPtr &f : fields)
        out << f->id();
    return out;
}

// A submission named by its "Name", made in memory.
SubmissionPtr named(const QString &name, std::optional<DateTime> created, const Value &sortValue = Value())
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Thing"));
    ValueMap data{{"Name", Value(name)}};
    // A null sort value leaves "Key" out of the data altogether, which is how the tests get a
    // submission without a sort key.
    if (!sortValue.isNull())
        data.insert("Key", sortValue);
    s->setData(data);
    if (created)
        s->setCreated(*created);
    return s;
}

QStringList names(const SubmissionList &list)
{
    QStringList out;
    for (const SubmissionPtr &s : list)
        out << s->data().value("Name").toText();
    return out;
}

// The supplier captures the list by value, so each sort starts from the same submissions in the
// order given, while the submission objects themselves are shared with the test.
FormDefinition listing(SubmissionList submissions, FormOptions options = {})
{
    return FormDefinition("Things", "Thing", texts({"Name"}), nullptr, [submissions] { return submissions; },
                          nullptr, false, std::move(options));
}

QStringList idsOf(const SubmissionList &list)
{
    QStringList out;
    for (const SubmissionPtr &s : list)
        out << s->id();
    return out;
}

// A few random edits of the stored "Thing"s, stored at once as a sync does:
// new ones, ones written again with another date or key, deleted ones, ones
// moved to another form, and records of another form. Dates and keys come
// from a few values, so that equal ones are common.
void editThings(QRandomGenerator &random, QStringList &stored, int edits, bool keysMayBeMissing)
{
    static const QStringList keys{"apple", "Apple", "banana", "cherry", "10", "b"};
    QHash<QString, SubmissionPtr> listed;
    for (const SubmissionPtr &s : data_manager::getAllSubmissions("Thing"))
        listed.insert(s->id(), s);
    DataObjectList written;
    DataObjectList deleted;
    SubmissionList things; // still "Thing"s once written
    for (int i = 0; i < edits; ++i) {
        // Kinds 0 to 3 make a new "Thing", 4 to 6 rewrite a stored one, 7 deletes one, 8 moves one
        // to "Other" and 9 makes a new "Other". With nothing stored, only a new "Thing" is
        // possible, hence 0.
        const int kind = stored.isEmpty() ? 0 : random.bounded(10);
        SubmissionPtr s;
        if (kind >= 4 && kind <= 8) {
            // Taking the id out keeps one batch from picking the same record twice. Rewritten
            // records get their id back after the write; deleted and moved ones do not.
            const QString id = stored.takeAt(random.bounded(stored.size()));
            if (!listed.contains(id))
                continue; // deleted or moved away before
            s = listed.value(id)->copy();
        } else {
            s = std::make_shared<QVLFormSubmission>(kind == 9 ? QStringLiteral("Other") : QStringLiteral("Thing"));
        }
        if (kind == 7) {
            deleted << s;
            continue;
        }
        if (kind == 8)
            s->setFormID(QStringLiteral("Other"));
        ValueMap data{{"Name", Value(QStringLiteral("n%1").arg(random.bounded(1000)))}};
        // Where keys may be missing, about one record in four goes without. Otherwise the short
        // circuit skips that draw, so the same seed gives the data rows different sequences.
        if (!keysMayBeMissing || random.bounded(4) != 0)
            data.insert("Key", Value(keys.at(random.bounded(keys.size()))));
        s->setData(data);
        // About one in six has no date; the others get one of six, January 1 to 3 at 9:00 or 9:01.
        // Ties are therefore frequent, and the order among them is compared too.
        if (random.bounded(6) == 0)
            s->setValue("Created", Value(), false);
        else
            s->setCreated(DateTime::local(2024, 1, 1 + random.bounded(3), 9, random.bounded(2)));
        QVERIFY(s->prepareWrite());
        written << s;
        if (kind <= 6)
            things << s;
    }
    // The writes go as one batch ahead of the deletions. A failed batch leaves the function before
    // any id is noted as stored.
    if (!written.isEmpty())
        QVERIFY(Ombrel::writeAll(written));
    for (const SubmissionPtr &s : std::as_const(things))
        stored << s->id(); // new ones have theirs once written
    if (!deleted.isEmpty())
        QVERIFY(Ombrel::deleteObjects(deleted));
}

} // namespace

class TestDefinitions : public QObject
{
    Q_OBJECT

private slots:
    // An empty page adds nothing to allFields but still counts in pages: pages of 2, 0 and 3
    // fields give five ids and three pages.
    void allFieldsJoinsThePages()
    {
        const FormDefinition threePages("Form", "Form",
                                        FormDefinition::Pages{texts({"a", "b"}), FieldList{}, texts({"c", "d", "e"})},
                                        nullptr, nullptr, nullptr, true);
        QCOMPARE(ids(threePages.allFields()), (QStringList{"a", "b", "c", "d", "e"}));
        QCOMPARE(threePages.pages().size(), 3);

        const FormDefinition onePage("Form", "Form", texts({"x", "y"}), nullptr, nullptr, nullptr, false);
        QCOMPARE(ids(onePage.allFields()), (QStringList{"x", "y"}));
        QCOMPARE(onePage.pages().size(), 1);
    }

    // Of the options checked here only reverseResults starts out on; the others start off, empty
    // or unset.
    void defaultsOfTheNamedOptions()
    {
        const FormDefinition form("Form", "Form", texts({"x"}), nullptr, nullptr, nullptr, false);
        QVERIFY(form.reverseResults);
        QVERIFY(!form.duplication && !form.groupSubmissions);
        QVERIFY(form.ignoreFields.isEmpty());
        QVERIFY(!form.includeGroupedExport && !form.sortSubmssionsBy && !form.specialPageActions);
        QVERIFY(!form.excludeField && !form.includeFormField && !form.fieldUpdated && !form.getPDF);
    }

    // Without a sort key reverseResults must not matter, so both settings expect the newest first.
    // A missing date lands after 2023 but ahead of 1899, so it is not simply put last.
    void newestFirstByCreated()
    {
        AppFixture app;
        const SubmissionList given{named("2023", DateTime::local(2023, 1, 1)), named("none", std::nullopt),
                                   named("2024", DateTime::local(2024, 3, 5, 9, 0, 2)),
                                   named("1899", DateTime::local(1899, 12, 31)),
                                   named("2024 earlier", DateTime::local(2024, 3, 5, 9, 0, 1))};
        for (bool reverse : {true, false}) {
            const FormDefinition form = listing(given, {.reverseResults = reverse});
            QCOMPARE(names(form.getSorted()), (QStringList{"2024", "2024 earlier", "2023", "none", "1899"}));
        }
    }

    // The deleted submission is the newer one and would head the list by date if its state were
    // ignored. The order by key has to leave it out as well.
    void deletedSubmissionsAreLeftOut()
    {
        AppFixture app;
        const SubmissionPtr gone = named("gone", DateTime::local(2024, 1, 1));
        gone->setState(ObjectState::DELETED);
        const SubmissionPtr kept = named("kept", DateTime::local(2023, 1, 1));
        kept->setState(ObjectState::SYNCED);
        QCOMPARE(names(listing({gone, kept}).getSorted()), QStringList{"kept"});
        QCOMPARE(names(listing({gone, kept}, {.sortSubmssionsBy = "Key"}).getSorted()), QStringList{"kept"});
    }

    // Compared with case, "Banana" would come before "apple", because capitals have the lower
    // codes. In lower case "[" still sorts after digits and before letters, which puts the list
    // second.
    void bySortKeyIgnoringCase()
    {
        AppFixture app;
        const SubmissionList given{named("c", std::nullopt, Value("cherry")), named("B", std::nullopt, Value("Banana")),
                                   named("a", std::nullopt, Value("apple")), named("n", std::nullopt, Value(10)),
                                   named("l", std::nullopt, Value::fromStringList({"Zinc", "Lead"}))};
        const FormDefinition form = listing(given, {.reverseResults = false, .sortSubmssionsBy = "Key"});
        // Numbers and lists sort by their text: "10" and "[zinc, lead]".
        QCOMPARE(names(form.getSorted()), (QStringList{"n", "l", "a", "B", "c"}));
    }

    void followingTheStoreListsAsTheFullSort_data()
    {
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("keysMayBeMissing");
        QTest::newRow("newest first") << true << false << false;
        QTest::newRow("newest first, not reversed") << false << false << false;
        QTest::newRow("by key") << true << true << false;
        QTest::newRow("by key, not reversed") << false << true << false;
        QTest::newRow("by key, some missing") << true << true << true;
    }

    // A list that follows the store record by record lists, after every
    // few edits, exactly what sorting the whole form again gives.
    void followingTheStoreListsAsTheFullSort()
    {
        QFETCH(bool, reverse);
        QFETCH(bool, byKey);
        QFETCH(bool, keysMayBeMissing);
        AppFixture app;
        FormOptions options{.reverseResults = reverse};
        if (byKey)
            options.sortSubmssionsBy = QStringLiteral("Key");
        // Both forms get the same options and differ only in their source: this one is given a
        // StoredListing, the other a function that fetches all "Thing"s from the store.
        const FormDefinition followed("Things", "Thing", texts({"Name", "Key"}), nullptr, StoredListing{"Thing"},
                                      nullptr, false, options);
        const FormDefinition sortedWhole("Things", "Thing", texts({"Name", "Key"}), nullptr,
                                         [] { return data_manager::getAllSubmissions("Thing"); }, nullptr, false,
                                         options);
        // The fixed seed repeats the same edits on each run, so a failing round can be reproduced.
        QRandomGenerator random(29);
        QStringList stored;
        // Five rounds of 20 edits fill the store; the other 75 make one to three edits each, small
        // changes against a longer list.
        for (int round = 0; round < 80; ++round) {
            editThings(random, stored, round < 5 ? 20 : 1 + random.bounded(3), keysMayBeMissing);
            // A failed QVERIFY inside editThings returns only from that function, so the test has
            // to stop itself here.
            if (QTest::currentTestFailed())
                return;
            const QStringList expected = idsOf(sortedWhole.getSorted());
            QCOMPARE(idsOf(followed.getSorted()), expected);
        }
        // Makes sure enough records remained for the comparisons to mean something, since two
        // empty lists would agree trivially.
        QVERIFY(stored.size() > 20);
    }

    // Standard library sorting is undefined when the comparison is not a consistent order, which
    // missing keys can easily cause. About a third of the 500 records lack a key; the test asks
    // that none is lost or doubled, not where they land.
    void missingKeysNeverBreakTheSort()
    {
        AppFixture app;
        SubmissionList given;
        QRandomGenerator random(7);
        for (int i = 0; i < 500; ++i) {
            const bool missing = random.bounded(3) == 0;
            given << named(QString::number(i), std::nullopt,
                           missing ? Value() : Value(QString::number(random.bounded(100000))));
        }
        const SubmissionList sorted = listing(given, {.sortSubmssionsBy = "Key"}).getSorted();
        QCOMPARE(sorted.size(), given.size());
        QStringList seen = names(sorted);
        QStringList all = names(given);
        // The names are running numbers and so unique. Sorting both lists as text takes the form's
        // own order out of the comparison.
        seen.sort();
        all.sort();
        QCOMPARE(seen, all);
    }
};

// No test here needs a GUI application. The .moc include that follows is required because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDefinitions)
#include "tst_definitions.moc"
