// The submission manager's queries over a real store, including the data
// shapes that arrive from older versions and from the server.

#include "DataTestSupport.h"
#include "Json.h"
#include "StorageFormat.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

// Runs data_manager's queries over a real store and compares what they return. A test that needs
// records makes an AppFixture first and fills it through AppFixture::stored(), Ombrel::write() or
// plain SQL; the queries are static calls that take no store, so the fixture has to come before
// them and live as long as they run. A submission's fields are JSON text in its Data column,
// reached through data(). The tests fix the order of lists, the tolerance for mixed value types,
// and the rule that a caller's changes to a returned submission stay out of the store until
// written.
class TestQueries : public QObject
{
    Q_OBJECT

private slots:
    // Default records lead in the order they were written, and the user's own submissions follow
    // from the newest Created date down.
    void defaultsFirstThenNewest()
    {
        AppFixture app;
        for (const char *hazard : {"Noise", "Dust"}) {
            auto d = std::make_shared<DefaultRecord>();
            d->setValue("FormType", "Hazard");
            d->setValue("Data", QStringLiteral("{\"Hazard\":\"%1\"}").arg(hazard));
            Ombrel::write(d);
        }
        // Stored as 2023, 2025, 2024, so neither the order of storing nor its reverse would pass
        // for the order by date.
        AppFixture::stored("Hazard", {{"Hazard", Value("old")}}, DateTime::local(2023, 1, 1));
        AppFixture::stored("Hazard", {{"Hazard", Value("newest")}}, DateTime::local(2025, 1, 1));
        AppFixture::stored("Hazard", {{"Hazard", Value("middle")}}, DateTime::local(2024, 1, 1));
        AppFixture::stored("Employee", {{"Name", Value("Ana")}});

        QStringList order;
        const SubmissionList all = data_manager::getAllSubmissions("Hazard");
        for (const SubmissionPtr &s : all)
            order << s->data().value("Hazard").toText() + (s->readOnly ? "*" : "");
        // The asterisk marks submissions with readOnly set, which must be the two made from
        // default records and no others. The Employee record is filtered out by form type.
        QCOMPARE(order, (QStringList{"Noise*", "Dust*", "newest", "middle", "old"}));

        // Asks for copies through the second argument. The last check compares pointers, not
        // contents: a copy must be another object than the one in the first list.
        const SubmissionList copies = data_manager::getAllSubmissions("Hazard", true);
        copies.last()->data().insert("Hazard", Value("renamed in the copy"));
        QCOMPARE(copies.size(), 5);
        QVERIFY(copies.last() != all.last());
    }

    // A store from before the form type's index: it gains the index on
    // opening; its list keeps the order (equal dates as first stored) and
    // reads each record whole when asked, or when it is written back.
    void olderStoreListsAsBefore()
    {
        AppFixture app;
        SqliteDatabase &old = app.store->database();
        // Takes the store back to its earlier shape; opening it again below has to restore the
        // index.
        old.execute("DROP INDEX \"QVLFormSubmission_FormType\"");
        const QString march = StorageFormat::formatDate(DateTime::local(2024, 3, 5, 9, 0));
        const QString april = StorageFormat::formatDate(DateTime::local(2024, 4, 1, 9, 0));
        // IDs c and a share a date and stand against alphabetical order, so a list that broke ties
        // by ID would put a first and fail.
        const QList<QStringList> rows{{"c", "first", march, "Hazard"},
                                      {"a", "second", march, "Hazard"},
                                      {"b", "newest", april, "Hazard"},
                                      {"d", "not listed", april, "Employee"}};
        // Plain SQL goes around the object layer, so that what the queries return later must come
        // from the rows themselves.
        for (const QStringList &r : rows)
            old.execute("INSERT INTO \"QVLFormSubmission\" (\"ID\", \"State\", \"Data\", \"Created\", \"FormType\", "
                        "\"Details\") VALUES (?, 'CREATED', ?, ?, ?, ?)",
                        {r[0], QStringLiteral("{\"Hazard\":\"%1\"}").arg(r[1]), r[2], r[3], "details of " + r[0]});

        // A second storage on the same database file. Opening it is the step that has to add the
        // index, and initDefaults() then makes it the store that the queries use.
        const auto reopened = std::make_shared<SQLStorage>(app.dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(app.dir.path() + u'/', appRecordFactories(), reopened);
        const SqlResult indexes = reopened->database().select(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'QVLFormSubmission'");
        QStringList names;
        for (const auto &row : indexes.rows)
            names << row.first().toString();
        QVERIFY2(names.contains("QVLFormSubmission_FormType"), qPrintable(names.join(", ")));

        // Written back unopened.
        for (const SubmissionPtr &s : data_manager::getAllSubmissions("Hazard")) {
            // The test has not touched this submission's data yet. If write() saved parts that
            // were never loaded, it would blank the Data or Details column checked next.
            if (s->id() == "a")
                QVERIFY(s->write());
        }
        const SqlResult kept = reopened->database().select(
            "SELECT \"Data\", \"Details\" FROM \"QVLFormSubmission\" WHERE \"ID\" = 'a'");
        // Compared as exact text: writing an untouched record back must not even reformat its
        // JSON.
        QCOMPARE(kept.rows.first().value(0).toString(), QString("{\"Hazard\":\"second\"}"));
        QCOMPARE(kept.rows.first().value(1).toString(), QString("details of a"));

        QStringList listed;
        for (const SubmissionPtr &s : data_manager::getAllSubmissions("Hazard"))
            listed << s->id() + ':' + s->data().value("Hazard").toText() + ':' + s->getValue("Details").toText();
        // April's b comes first; c and a have equal dates and keep the order in which they were
        // stored. Reading Details shows that the list still gives access to the whole record.
        QCOMPARE(listed, (QStringList{"b:newest:details of b", "c:first:details of c", "a:second:details of a"}));
    }

    void lookups()
    {
        AppFixture app;
        // One ID is stored as text and the next as a number, and later records have null or
        // missing fields, to show that the lookups cope with each.
        AppFixture::stored("Employee", {{"Name", Value("Ana")}, {"ID", Value("42")}, {"Team", Value("North")}});
        AppFixture::stored("Employee", {{"Name", Value("Ben")}, {"ID", Value(7)}, {"Team", Value("North")}});
        AppFixture::stored("Employee", {{"Name", Value("Ana")}, {"Team", Value()}});
        AppFixture::stored("Employee", {{"Name", Value()}});

        // Values match across types: the number 42 finds the text "42", and the text "7" finds the
        // number 7.
        QCOMPARE(data_manager::getSubmissionWhere("Employee", "ID", Value(42))->data().value("Name").toText(), QStringLiteral("Ana"));
        QCOMPARE(data_manager::getSubmissionWhere("Employee", "ID", Value("7"))->data().value("Name").toText(), QStringLiteral("Ben"));
        // No match gives a null pointer, so callers must test the result before using it.
        QVERIFY(!data_manager::getSubmissionWhere("Employee", "ID", Value(8)));
        // Of the four records two say North, one has a null Team and one has none: each value
        // appears once, and null or missing ones are left out.
        QCOMPARE(data_manager::getField("Employee", "Team"), QStringList{"North"});
        QCOMPARE(data_manager::getEmployees(), (QStringList{"Ana", "Ben"}));

        // What a caller does to its submissions stays with the caller, and the
        // next change to the store shows at once.
        data_manager::getAllSubmissions("Employee").first()->data().insert("Team", Value("Changed by a caller"));
        // Neither of these changes is written, so the next reads must not show them, even if the
        // store hands out records it keeps in memory.
        data_manager::getSubmissionWhere("Employee", "Name", Value("Ben"))->data().insert("Team", Value("Also changed"));
        QCOMPARE(data_manager::getField("Employee", "Team"), QStringList{"North"});
        AppFixture::stored("Employee", {{"Name", Value("Cal")}, {"Team", Value("South")}}, DateTime::local(2025, 1, 1));
        QCOMPARE(data_manager::getEmployees(), (QStringList{"Ana", "Ben", "Cal"}));
        // getField() follows the list, newest first, so Cal's South from 2025 comes before North,
        // while getEmployees() above still has Cal last.
        QCOMPARE(data_manager::getField("Employee", "Team"), (QStringList{"South", "North"}));
        // The lookup supplies only the ID; the object to delete is fetched from the store by that
        // ID.
        Ombrel::deleteObjects({Ombrel::getByID("QVLFormSubmission", data_manager::getSubmissionWhere("Employee", "Name", Value("Cal"))->id())});
        QCOMPARE(data_manager::getEmployees(), (QStringList{"Ana", "Ben"}));
    }

    // What a pull changes shows in the next read: the lists follow the
    // records it updated, added, deleted and moved to another form, in the
    // order a fresh read gives, also after more changes than the store
    // remembers one by one.
    void mergedChangesShow_data()
    {
        QTest::addColumn<int>("bulk");
        QTest::newRow("a few records") << 0;
        // With this many changes in one pull the lists cannot be brought up to date record by
        // record, yet the result must be the same as for a few.
        QTest::newRow("more than the store remembers") << 4200;
    }
    void mergedChangesShow()
    {
        QFETCH(int, bulk);
        AppFixture app;
        const SubmissionPtr a = AppFixture::stored("Hazard", {{"Hazard", Value("a")}}, DateTime::local(2023, 1, 1));
        const SubmissionPtr b = AppFixture::stored("Hazard", {{"Hazard", Value("b")}}, DateTime::local(2024, 1, 1));
        const SubmissionPtr c = AppFixture::stored("Hazard", {{"Hazard", Value("c")}}, DateTime::local(2025, 1, 1));
        const SubmissionPtr e = AppFixture::stored("Hazard", {{"Hazard", Value("e")}}, DateTime::local(2022, 1, 1));
        const auto listed = [](const QString &formType) {
            QStringList names;
            for (const SubmissionPtr &s : data_manager::getAllSubmissions(formType))
                names << s->data().value("Hazard").toText();
            return names;
        };
        // Both queries run before the pull, so that a result kept from here would show up as stale
        // in the checks below.
        QCOMPARE(listed("Hazard"), (QStringList{"c", "b", "a", "e"}));
        QCOMPARE(data_manager::getField("Hazard", "Hazard"), (QStringList{"c", "b", "a", "e"}));

        // Builds a record as the server would send it, with the ID set by hand: an ID already in
        // the store updates that record, a new one adds to it. The state DELETED asks for removal.
        const auto received = [](const QString &id, const QString &formType, const QString &name, const DateTime &when,
                                 const QString &state = QStringLiteral("SYNCED")) {
            auto s = std::make_shared<QVLFormSubmission>(formType);
            s->setValue("ID", id, false);
            s->setValue("Data", QStringLiteral("{\"Hazard\":\"%1\"}").arg(name), false);
            s->setValue("Created", when, false);
            s->setValue("State", state, false);
            return DataObjectPtr(s);
        };
        // One record for each kind of change: b gets a new name and date, d is new, a is deleted,
        // and e moves from Hazard to Incident.
        DataSet pull({received(b->id(), "Hazard", "b renamed", DateTime::local(2026, 1, 1)),
                      received("from-server", "Hazard", "d", DateTime::local(2024, 6, 1)),
                      received(a->id(), "Hazard", "a", DateTime::local(2023, 1, 1), "DELETED"),
                      received(e->id(), "Incident", "e", DateTime::local(2022, 1, 1))},
                     {Ombrel::getSchema("QVLFormSubmission")});
        // These are dated 2020, before e's 2022, so that e must stay at the head of the Incident
        // list however many there are.
        for (int i = 0; i < bulk; ++i)
            pull.objects << received(QStringLiteral("bulk-%1").arg(i), "Incident", "x", DateTime::local(2020, 1, 1));
        pull.metaData.databaseVersion = 12;
        QCOMPARE(Ombrel::processUpdate(pull).status, Status::SUCCESS);

        // The new date moves b to the front: 2026, then c from 2025, then d from June 2024. Both a
        // and e have left the list.
        QCOMPARE(listed("Hazard"), (QStringList{"b renamed", "c", "d"}));
        QCOMPARE(data_manager::getField("Hazard", "Hazard"), (QStringList{"b renamed", "c", "d"}));
        QCOMPARE(listed("Incident").first(), QStringLiteral("e"));
        // The extra one is e; with no bulk records the list holds e alone.
        QCOMPARE(listed("Incident").size(), bulk + 1);

        // And a change of the app's own after the pull.
        AppFixture::stored("Hazard", {{"Hazard", Value("f")}}, DateTime::local(2024, 6, 1));
        // f has the same date as d and was stored later, so it comes after d.
        QCOMPARE(listed("Hazard"), (QStringList{"b renamed", "c", "d", "f"}));
    }

    // Twins decode a record once between them; what one of them changes,
    // however deep, stays its own.
    void twinsKeepTheirChanges()
    {
        AppFixture app;
        // The list holding a map gives the test something nested to change, where a shallow copy
        // would still be shared.
        AppFixture::stored("Hazard", {{"Hazard", Value("a")}, {"Rows", Value(ValueList{Value(ValueMap{{"k", Value("v")}})})}});
        const SubmissionPtr first = data_manager::getAllSubmissions("Hazard").first();
        const SubmissionPtr second = data_manager::getAllSubmissions("Hazard").first();
        // Changes the value in place, three levels down. Each level has to be separated from the
        // twin's on the way, or the second submission would see "changed".
        first->data()["Rows"].listRef()[0].mapRef().insert("k", Value("changed"));
        first->data().insert("Hazard", Value("renamed"));
        // The second twin is first looked at only after the first was changed, so it must get the
        // record as stored and not its twin's state.
        QCOMPARE(second->data().value("Hazard").toText(), QStringLiteral("a"));
        QCOMPARE(second->data().value("Rows").toList().first().toMap().value("k").toText(), QStringLiteral("v"));
        // Nothing was written, so the store and any later reader still have the original values.
        QCOMPARE(data_manager::getField("Hazard", "Hazard"), QStringList{"a"});
        QCOMPARE(data_manager::getAllSubmissions("Hazard").first()->data().value("Rows").toList().first().toMap().value("k").toText(),
                 QStringLiteral("v"));
    }

    // The ID goes before the name: in the first row e2 gives Ben Hall although the record says Old
    // Name. An unknown ID falls back to the name, a list counts by its first element, a name that
    // no employee has is returned as it is, and with nothing to go by the result is empty.
    void employeeName_data()
    {
        QTest::addColumn<QString>("data"); // JSON
        QTest::addColumn<QString>("expected");
        QTest::newRow("by id") << "{\"EmployeeID\":\"e2\",\"Employee\":\"Old Name\"}" << "Ben Hall";
        QTest::newRow("unknown id, by name") << "{\"EmployeeID\":\"nope\",\"Employee\":\"Ana Lee\"}" << "Ana Lee";
        QTest::newRow("name in a list") << "{\"Employee\":[\"Ana Lee\",\"Ben Hall\"]}" << "Ana Lee";
        QTest::newRow("unknown name kept") << "{\"Employee\":\"Visitor\"}" << "Visitor";
        QTest::newRow("empty list") << "{\"Employee\":[]}" << "";
        QTest::newRow("nothing") << "{}" << "";
    }

    void employeeName()
    {
        QFETCH(QString, data);
        QFETCH(QString, expected);
        AppFixture app;
        AppFixture::stored("Employee", {{"Name", Value("Ana Lee")}, {"ID", Value("e1")}});
        AppFixture::stored("Employee", {{"Name", Value("Ben Hall")}, {"ID", Value("e2")}});
        QCOMPARE(data_manager::getEmployeeName(Json::parseValue(data.toUtf8()).toMap()), expected);
    }

    void workersInEitherEncoding()
    {
        AppFixture app;
        // The newer form: a list of maps. Ben has no phone, which must not add an empty entry to
        // the phone list.
        ValueList rows{Value(ValueMap{{"Name", Value("Ana")}, {"Phone", Value("021 555")}}),
                       Value(ValueMap{{"Name", Value("Ben")}})};
        AppFixture::stored("StarterSiteCheck", {{"WorkersText", Value(rows)}});
        // The same field as plain text: a bar parts the workers and a backtick parts name from
        // phone. This gives Cal with 022 777, Ana with 021 555, and Dee without a phone.
        AppFixture::stored("StarterSiteCheck", {{"WorkersText", Value("Cal`022 777|Ana`021 555|Dee")}});
        // A number fits neither encoding, and the record after it lacks the field; both must be
        // passed over without harm to the others.
        AppFixture::stored("StarterSiteCheck", {{"WorkersText", Value(12)}});
        AppFixture::stored("StarterSiteCheck", {});
        // True asks for names and false for phones. Ana and her number occur in both encodings but
        // are listed once.
        QCOMPARE(data_manager::getWorker(true), (QStringList{"Ana", "Ben", "Cal", "Dee"}));
        QCOMPARE(data_manager::getWorker(false), (QStringList{"021 555", "022 777"}));
    }

    // Turns any value into a list: text is split at backticks, null gives an empty list, a single
    // value is wrapped, and a list stays as it is. Empty text is not like null: it gives one empty
    // element.
    void confirmList_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // JSON of the list
        QTest::newRow("backticks") << "\"a`b\"" << "[\"a\",\"b\"]";
        QTest::newRow("null") << "null" << "[]";
        QTest::newRow("number") << "7" << "[7]";
        QTest::newRow("list") << "[1,\"x\"]" << "[1,\"x\"]";
        QTest::newRow("empty text") << "\"\"" << "[\"\"]";
    }

    void confirmList()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const ValueList list = data_manager::confirmList(Json::parseValue(json.toUtf8()));
        // Comparing as JSON checks the types too: the number must come back as [7] and not as
        // ["7"]. No store is needed for this.
        QCOMPARE(QString::fromUtf8(Json::dumpValue(Value(list))), expected);
    }

    void controlsForHazard()
    {
        AppFixture app;
        auto d = std::make_shared<DefaultRecord>();
        d->setValue("FormType", "Hazard");
        // A default record takes part as well. Its name ends in a space, and its list mixes text
        // with a number that has to come out as the text "3".
        d->setValue("Data", "{\"Hazard\":\"Noise \",\"Controls\":[\"Ear muffs\",3]}");
        Ombrel::write(d);
        // Windows line ends with blank lines between and after, which must give A and B and no
        // empty controls.
        AppFixture::stored("Hazard", {{"Hazard", Value(" noise")}, {"Controls", Value("A\r\n\r\n\r\nB\r\n")}});
        AppFixture::stored("Hazard", {{"Hazard", Value("NOISE")}, {"Controls", Value("Single line")}});
        // Matches by name but has no Controls, so it must add nothing.
        AppFixture::stored("Hazard", {{"Hazard", Value("Noise")}});
        AppFixture::stored("Hazard", {{"Hazard", Value("Dust")}, {"Controls", Value("Masks")}});
        AppFixture::stored("Hazard", {{"Controls", Value("no hazard named")}});

        QStringList controls = data_manager::getControlsForHazard("Noise");
        // Sorted here, so the test makes no demand on the order in which the controls are
        // returned.
        controls.sort();
        // The names "Noise ", " noise" and "NOISE" all match, so case and outer spaces do not
        // count. Dust's Masks must stay out.
        QCOMPARE(controls, (QStringList{"3", "A", "B", "Ear muffs", "Single line"}));
        // An empty name finds just the record that has no Hazard field; a missing hazard counts as
        // an empty one.
        QCOMPARE(data_manager::getControlsForHazard(""), QStringList{"no hazard named"});
    }

    void contentByKey()
    {
        AppFixture app;
        auto c = std::make_shared<Content>();
        c->setValue("Key", "EmergencyPlan");
        c->setValue("Content", "<p>Assemble at the gate</p>");
        Ombrel::write(c);
        QCOMPARE(data_manager::getContent("EmergencyPlan")->content(), QStringLiteral("<p>Assemble at the gate</p>"));
        // An unknown key gives a null pointer, not an empty Content object.
        QVERIFY(!data_manager::getContent("Missing"));
    }

    void employeeLinksRepaired()
    {
        AppFixture app;
        // Five cases: the employee to be found, a record to be repaired whose name sits in a list,
        // one that already has a link, one whose name nobody has, and one of a form type that the
        // repair passes over.
        const SubmissionPtr ana = AppFixture::stored("Employee", {{"Name", Value("Ana Lee")}});
        const SubmissionPtr induction = AppFixture::stored("EmployeeInduction", {{"Employee", Value(ValueList{Value("Ana Lee")})}});
        const SubmissionPtr linked = AppFixture::stored("InjuryIncidentModel", {{"Employee", Value("Ana Lee")}, {"EmployeeID", Value("kept")}});
        const SubmissionPtr stranger = AppFixture::stored("InductionRecord", {{"Employee", Value("Nobody")}});
        const SubmissionPtr other = AppFixture::stored("SiteCheck", {{"Employee", Value("Ana Lee")}});

        data_manager::fixMembersEntries();
        // Gets the record by its ID again, so that the checks do not rest on the pointers made
        // before the repair.
        const auto reread = [](const SubmissionPtr &s) {
            return std::dynamic_pointer_cast<QVLFormSubmission>(Ombrel::getByID("QVLFormSubmission", s->id()))->data();
        };
        QCOMPARE(reread(induction).value("EmployeeID").toText(), ana->id());
        // An existing link is kept even though it differs from the ID of the employee with that
        // name.
        QCOMPARE(reread(linked).value("EmployeeID").toText(), QStringLiteral("kept"));
        QVERIFY(!reread(stranger).contains("EmployeeID"));
        // The name would match here, so it is the form type alone that keeps the repair away.
        QVERIFY(!reread(other).contains("EmployeeID"));
        QVERIFY(app.logText().contains("employee entry updated in submission " + induction->id()));
    }

    void resultMessages_data()
    {
        // Passed as int and cast back in the test, so the enum needs no metatype declaration of
        // its own.
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("submission");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << int(AddSubmissionResult::success) << true << "Form submitted";
        QTest::newRow("offline submit") << int(AddSubmissionResult::offline) << true << "Network offline.\nForm saved locally";
        // Only the offline text differs by the flag here: a submission has been saved locally,
        // while an update has not gone through.
        QTest::newRow("offline update") << int(AddSubmissionResult::offline) << false << "Network offline.\nCouldn't update";
        QTest::newRow("failure") << int(AddSubmissionResult::failure) << true << "Something went wrong.\nPlease try again later";
    }

    void resultMessages()
    {
        QFETCH(int, result);
        QFETCH(bool, submission);
        QFETCH(QString, text);
        QStringList shown;
        data_manager::setMessageContext(nullptr);
        data_manager::showSubmissionResult(AddSubmissionResult(result), submission); // no sink: nothing
        data_manager::setMessageContext([&](const QString &t, std::chrono::milliseconds d) {
            // A QCOMPARE that fails inside the lambda returns from the lambda only. The text is
            // then not added, so the last check fails as well.
            QCOMPARE(d, std::chrono::milliseconds(4000));
            shown << t;
        });
        data_manager::showSubmissionResult(AddSubmissionResult(result), submission);
        // Removed before the last check, because the lambda refers to the local list and must not
        // stay behind when a failing check leaves the function.
        data_manager::setMessageContext(nullptr);
        QCOMPARE(shown, QStringList{text});
    }
};

// The queries need an application object but no window, so the main without a GUI is enough.
QTEST_GUILESS_MAIN(TestQueries)
#include "tst_queries.moc"
