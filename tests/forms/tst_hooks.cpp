// The catalogue's hooks on a real store: what submitting stores, what the
// lists show, titles, the transfers into the registers, the merges that never
// write, and the employee and resource pickers.

#include "CatalogueHooks.h"
#include "CheckboxSetDef.h"
#include "DataTestSupport.h"
#include "DataUpdated.h"
#include "DynamicFieldDef.h"
#include "FaultyVfs.h"
#include "Json.h"
#include "Query.h"
#include "RepeatingFormDef.h"
#include "all_forms.h"
#include "daily_forms.h"
#include "people_forms.h"

#include <QtTest>

using namespace ombrel;
using namespace testsupport;

// Runs the catalogue's form definitions against a store and compares what they write with what
// they show. Tests that touch the store create an AppFixture first, then look a form up through
// Catalogue and feed it data that is either packed as the editor does or stored directly.
// storedOf() and storedDefaultData() read the records without going through a definition, which
// separates stored values from those a list changes in memory. Tests that submit set the
// connectivity offline, so there a successful save ends in AddSubmissionResult::offline. Installed
// hooks outlive a single test, hence the reset in init().
Q_DECLARE_METATYPE(ombrel::Value)
Q_DECLARE_METATYPE(ombrel::ValueMap)

namespace {

// Without hour and minute this is midnight, which titles show as a date alone. Year 0 is used
// below for values that carry only a time of day.
Value day(int y, int m, int d, int h = 0, int min = 0)
{
    return Value(DateTime::local(y, m, d, h, min));
}

Value list(const QStringList &items)
{
    return Value::fromStringList(items);
}

// Comparing JSON text checks the shape as well as the content: a one-item list and a plain text
// differ.
QString js(const Value &v)
{
    return QString::fromUtf8(Json::dumpValue(v));
}

// Queries the store directly instead of asking the form definition, so none of the changes that
// getSubmissions() makes for display appear here.
SubmissionList storedOf(const QString &formType)
{
    SubmissionList out;
    for (const DataObjectPtr &o : Query("QVLFormSubmission").where("FormType").equalTo(formType).all())
        out << std::dynamic_pointer_cast<QVLFormSubmission>(o);
    return out;
}

// Writes a DefaultRecord, not a QVLFormSubmission, so storedOf() does not find it. Lists in the
// data keep their shape because the answers are stored as JSON.
void storeDefault(const QString &formType, const ValueMap &data)
{
    auto d = std::make_shared<DefaultRecord>();
    d->setValue("FormType", formType);
    d->setValue("Data", QString::fromUtf8(Json::dumpValue(Value(data))));
    Ombrel::write(d);
}

// Returns the stored JSON unparsed, so comparing two calls shows the slightest rewrite of a
// default record.
QStringList storedDefaultData()
{
    QStringList out;
    for (const DataObjectPtr &o : Query("DefaultRecord").all())
        out << o->getValue("Data").toText();
    return out;
}

// A signed-in updater as far as the member ID goes.
class SignedIn : public SimpleNetworkUpdate
{
public:
    // Equals the ID of the Member stored in businessNameOfTheSignedInMember(); the two have to
    // change together.
    QString memberID() const override { return QStringLiteral("member-7"); }
};

// Tests often use a temporary, as in Catalogue()["Hazard"]. The returned shared pointer is what
// they hold on to after the temporary and its pages are gone.
struct Catalogue
{
    QList<all_forms::Page> pages = all_forms::pages();
    std::shared_ptr<const FormDefinition> operator[](const QString &formType) const
    {
        return all_forms::definitionFor(pages, formType);
    }
};

// What the editor does on a submit: pack every field, then run the action.
SubmissionPtr packed(const FormDefinition &d, const ValueMap &data)
{
    auto s = std::make_shared<QVLFormSubmission>(d.id);
    s->setData(data);
    // Packing turns the answers already set into their stored form, so setData() has to come
    // first.
    s->packFields(fieldCodecs(d.allFields()));
    return s;
}

// Blocks until the coroutine has finished while an event loop keeps running, then hands back its
// result. The task is moved in because it cannot be copied.
template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The rating is taken as given, not worked out from the two answers, so a test can choose either
// branch. Control4 is empty and Control3 and Control5 are absent, which shows how gaps are treated
// when the controls are joined.
ValueMap analysisData(const QString &rating)
{
    return ValueMap{{"Name", Value("Ana")},
                    {"AssessmentDate", day(2024, 3, 5)},
                    {"Location", Value("1 Quay St")},
                    {"Description", Value("Loose scaffold board")},
                    {"HowMuchHarm", list({"Broken bones or hospital"})},
                    {"WhatChanceAccident", list({"Could happen"})},
                    {"HazardAssessment", Value(rating)},
                    {"CanRemove", Value(true)},
                    {"Control1", Value("Tie boards down")},
                    {"Control2", Value("Inspect daily")},
                    {"Control4", Value("")},
                    {"Control6", Value("Sign off")}};
}

} // namespace

class TestHooks : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test, so a reminder hook set by one test cannot reach the
    // next.
    void init() { CatalogueHooks::reset(); }

    void titles_data()
    {
        QTest::addColumn<Value>("first");
        QTest::addColumn<Value>("second");
        QTest::addColumn<QString>("title");
        // Midnight counts as no time, so only the date appears before the separator.
        QTest::newRow("meeting") << Value("2024-03-05T00:00:00.000") << Value("Depot")
                                 << "Tuesday, March 5, 2024 - Depot";
        // A missing second item leaves no trailing separator.
        QTest::newRow("date and time") << Value("2024-03-05T15:05:00.000") << Value()
                                       << "Tuesday, March 5, 2024 at 3:05PM";
        QTest::newRow("space for T") << Value("2024-03-05 00:00:00") << Value("x") << "Tuesday, March 5, 2024 - x";
        // The date 1 January 1970 marks a value that is only a time, so the title drops the date.
        QTest::newRow("time read back") << Value("1970-01-01T09:30:00.000") << Value() << "9:30AM";
        QTest::newRow("time as picked, year 0") << Value("0000-01-01T14:30:00.000") << Value() << "2:30PM";
        QTest::newRow("a date-time") << day(2024, 3, 5, 15, 5) << Value() << "Tuesday, March 5, 2024 at 3:05PM";
        // Text that cannot be read as a date is shown as it is, except that its midnight part is
        // cut off.
        QTest::newRow("text that is no date") << Value("05/03/2024 00:00:00") << Value("Depot") << "05/03/2024 - Depot";
        QTest::newRow("a list and a number") << list({"a", "b"}) << Value(7) << "[a, b] - 7";
        QTest::newRow("none") << Value() << Value() << "";
    }

    void titles()
    {
        QFETCH(Value, first);
        QFETCH(Value, second);
        QFETCH(QString, title);
        ValueMap data;
        if (!first.isNull())
            data.insert("MeetingDate", first);
        if (!second.isNull())
            data.insert("Site", second);
        // The order of the field names sets the order of the title's parts.
        QCOMPARE(all_forms::getNiceItems(data, {"MeetingDate", "Site"}), title);
    }

    void titlesOfStoredSubmissions()
    {
        AppFixture app;
        Catalogue forms;
        const SubmissionPtr meeting = AppFixture::stored(
            "HealthAndSafetyMeetingRecord", ValueMap{{"MeetingDate", day(2024, 3, 5)}, {"Site", Value("Depot")}});
        QCOMPARE(forms["HealthAndSafetyMeetingRecord"]->getSubmissionTitle(meeting), QStringLiteral("Tuesday, March 5, 2024 - Depot"));
        // The employee's ID is a number while the training record refers to it as text, and the
        // two must still match.
        AppFixture::stored("Employee", ValueMap{{"ID", Value(11)}, {"Name", Value("Ana Smith")}});
        const SubmissionPtr training = AppFixture::stored("EmployeeTrainingRecord", ValueMap{{"EmployeeID", Value("11")}});
        QCOMPARE(forms["EmployeeTrainingRecord"]->getSubmissionTitle(training), QStringLiteral("Ana Smith"));
    }

    // Takes a high-risk analysis through the actions of its later pages one at a time. Page index
    // 2 saves the analysis and index 3 hands it on to the hazard register.
    void analysisThroughItsLastPage()
    {
        AppFixture app;
        app.connectivity->isOnline = false;
        const auto jsa = Catalogue()["JobSafetyAnalysis"];
        const SubmissionPtr analysis = packed(*jsa, analysisData("High"));
        // The second page offers its early submit only for a low rating, so here there is no
        // action.
        QVERIFY(!jsa->specialPageActions->value(1).actionFor(analysis->data()));

        // Index 0 holds the task that ends in an AddSubmissionResult. The early submit in the next
        // test uses index 1, whose task yields a page number. Moving the result lets the task be
        // taken out of it.
        ActionResult saved = jsa->specialPageActions->value(2).action(analysis);
        QCOMPARE(run(std::get<0>(std::move(saved))), AddSubmissionResult::offline);
        // Each action is preceded by packing, as in the editor.
        analysis->packFields(fieldCodecs(jsa->allFields()));
        ActionResult handed = jsa->specialPageActions->value(3).action(analysis);
        QCOMPARE(run(std::get<0>(std::move(handed))), AddSubmissionResult::offline);

        // Both actions worked on the same submission, so there must be one stored analysis and not
        // two.
        QCOMPARE(storedOf("JobSafetyAnalysis").size(), 1);
        const SubmissionList hazards = storedOf("Hazard");
        QCOMPARE(hazards.size(), 1);
        QCOMPARE(hazards.first()->data().value("Hazard"), Value("Loose scaffold board"));
        // Six controls are joined by line breaks, and a missing or empty one keeps its place.
        // Controls 3, 4 and 5 therefore leave three empty lines between "Inspect daily" and "Sign
        // off".
        QCOMPARE(hazards.first()->data().value("Controls"),
                 Value("Tie boards down\r\nInspect daily\r\n\r\n\r\n\r\nSign off"));
    }

    void analysisRatedLowEndsOnItsSecondPage()
    {
        AppFixture app;
        app.connectivity->isOnline = false;
        const auto jsa = Catalogue()["JobSafetyAnalysis"];
        const SubmissionPtr analysis = packed(*jsa, analysisData("Low"));
        // With a rating of "Low" the same page that had no action in the test above now has one.
        const FormAction submitHere = jsa->specialPageActions->value(1).actionFor(analysis->data());
        QVERIFY(submitHere);
        QCOMPARE(jsa->specialPageActions->value(1).name, QStringLiteral("Submit"));
        ActionResult result = submitHere(analysis);
        QCOMPARE(run(std::get<1>(std::move(result))), 4); // past the last page: the form ends
        QCOMPARE(storedOf("JobSafetyAnalysis").size(), 1);
        // A low-risk analysis is stored without making a register entry.
        QCOMPARE(storedOf("Hazard").size(), 0);
        // Read-only views leave the controls out of a low-risk analysis.
        QVERIFY(jsa->excludeField("Control3", analysis->data()));
        QVERIFY(!jsa->excludeField("Description", analysis->data()));
        // Only a rating of "Low" hides the controls. They stay for "High" and also when there is
        // no rating yet.
        QVERIFY(!jsa->excludeField("Control3", analysisData("High")));
        QVERIFY(!jsa->excludeField("Control3", ValueMap{}));
    }

    void analysisSubmitStoresBoth()
    {
        AppFixture app;
        app.connectivity->isOnline = false;
        const auto jsa = Catalogue()["JobSafetyAnalysis"];
        // One call to submit() covers what the page actions above do in two steps, and gives one
        // result for both records.
        QCOMPARE(run(jsa->submit(packed(*jsa, analysisData("High")))), AddSubmissionResult::offline);
        QCOMPARE(storedOf("JobSafetyAnalysis").size(), 1);
        QCOMPARE(storedOf("Hazard").size(), 1);
    }

    // No register entry without its source, and no success when the source
    // itself was refused.
    void refusedSourceMakesNoEntry_data()
    {
        QTest::addColumn<QString>("formType");
        QTest::addColumn<QString>("entryType");
        QTest::addColumn<ValueMap>("data");
        QTest::newRow("job safety analysis") << "JobSafetyAnalysis" << "Hazard" << analysisData("High");
        QTest::newRow("injury report") << "InjuryIncidentModel" << "IncidentAndInjuryRecord"
                                       << ValueMap{{"EventDate", day(2024, 3, 5)},
                                                   {"TimeEvent", day(0, 1, 1, 14, 30)},
                                                   {"Describe", Value("Slipped on wet floor")},
                                                   {"TypeOfEvent", list({"Minor (non-notifable)"})},
                                                   {"Treatment", list({"First aid"})},
                                                   {"AffectedPersonName", Value("Ana")}};
    }
    // Submits with a disk that fails once, then expects a failure and an empty store for both form
    // types. A failed source must stop the work before the register entry is attempted.
    void refusedSourceMakesNoEntry()
    {
        QFETCH(QString, formType);
        QFETCH(QString, entryType);
        QFETCH(ValueMap, data);
        // Installed before AppFixture, so that it is in place when the fixture sets up the store.
        FaultyVfs &disk = FaultyVfs::install();
        AppFixture app;
        app.connectivity->isOnline = false;
        // The disk refuses the first store only.
        const QMetaObject::Connection firstOnly = connect(&DataUpdated::instance(), &DataUpdated::submissionStored,
                                                          this, [&disk] { disk.disarm(); });
        const auto definition = Catalogue()[formType];
        // Armed only now, so the set-up above writes undisturbed. The first submissionStored
        // signal disarms it, so a register entry attempted after the refused source would be
        // written and show up in the last check.
        disk.failFrom(1);
        const AddSubmissionResult result = run(definition->submit(packed(*definition, data)));
        // The connection belongs to the test object, which lives on through the other rows, so it
        // has to be cut by hand.
        disconnect(firstOnly);
        disk.disarm();
        // Proves that the disk fault really struck; otherwise the failure below could have another
        // cause.
        QVERIFY(disk.tripped());
        QCOMPARE(result, AddSubmissionResult::failure);
        QCOMPARE(storedOf(formType).size(), 0);
        QCOMPARE(storedOf(entryType).size(), 0);
    }

    void injuryReportStartsARegisterEntry()
    {
        AppFixture app;
        app.connectivity->isOnline = false;
        const auto report = Catalogue()["InjuryIncidentModel"];
        const SubmissionPtr s = packed(*report, ValueMap{{"EventDate", day(2024, 3, 5)},
                                                         {"TimeEvent", day(0, 1, 1, 14, 30)},
                                                         {"Describe", Value("Slipped on wet floor")},
                                                         {"TypeOfEvent", list({"Minor (non-notifable)"})},
                                                         {"Treatment", list({"First aid"})},
                                                         {"AffectedPersonName", Value("Ana")}});
        QCOMPARE(run(report->submit(s)), AddSubmissionResult::offline);

        const SubmissionList reports = storedOf("InjuryIncidentModel");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first()->data().value("TypeOfEvent"), Value("Minor")); // stored as "Minor"...
        // Decodes the stored record with the form's codecs, which is how a short stored value gets
        // its full label back.
        const SubmissionPtr shown = QVLFormSubmission::fromData(fieldCodecs(report->allFields()), *reports.first());
        QCOMPARE(shown->data().value("TypeOfEvent"), list({"Minor (non-notifable)"})); // ...shown with its label

        const SubmissionList entries = storedOf("IncidentAndInjuryRecord");
        QCOMPARE(entries.size(), 1);
        // The exact text also fixes the order of the keys and shows what is carried over:
        // EventDate, TimeEvent, Describe and Treatment become Date, Time, Details and
        // ImmediateAction. The treatment changes from a list to plain text, and the type of event
        // and the person's name are left behind.
        QCOMPARE(entries.first()->getValue("Data").toText(),
                 QStringLiteral("{\"Date\":\"2024-03-05T00:00:00.000\",\"Time\":\"0000-01-01T14:30:00.000\","
                                "\"Details\":\"Slipped on wet floor\",\"ImmediateAction\":\"First aid\"}"));
    }

    // Stores three default hazards and one own entry, each with an addition of the same name, and
    // checks how the list merges them. The defaults differ in whether a value is text, a list or
    // absent, because the merge follows the shape of the default's value.
    void defaultHazardsShowTheirAdditions()
    {
        AppFixture app;
        storeDefault("Hazard", ValueMap{{"Hazard", Value("Noise")}, {"Controls", Value("A")}});
        storeDefault("Hazard", ValueMap{{"Hazard", Value("Dust")},
                                        {"Controls", list({"Mask"})},
                                        {"AnnualReviewText", Value("2023-01-01 00:00:00.000")}});
        storeDefault("Hazard", ValueMap{{"Hazard", Value("Heat")}, {"AnnualReviewText", list({"2022-01-01"})}});
        AppFixture::stored("Hazard", ValueMap{{"Hazard", Value("Ladder")}, {"Controls", Value("Footing")}});
        AppFixture::stored("DefaultHazardAdditions", ValueMap{{"Hazard", Value("Noise")}, {"Controls", Value("B\nC")}});
        AppFixture::stored("DefaultHazardAdditions",
                           ValueMap{{"Hazard", Value("Dust")},
                                    {"Controls", Value("Water spray\nVacuum")},
                                    {"AnnualReviewText", Value("2024-01-01 00:00:00.000|2024-06-01 00:00:00.000")}});
        AppFixture::stored("DefaultHazardAdditions",
                           ValueMap{{"Hazard", Value("Heat")}, {"AnnualReviewText", Value("2024-02-02 00:00:00.000")}});
        AppFixture::stored("DefaultHazardAdditions", ValueMap{{"Hazard", Value("Ladder")}, {"Controls", Value("Spotter")}});
        // Taken before the list is read, so the checks at the end can prove that reading wrote
        // nothing.
        const QStringList defaultsBefore = storedDefaultData();
        const qint64 countBefore = Ombrel::count(Query("QVLFormSubmission"));

        const auto register_ = Catalogue()["Hazard"];
        QMap<QString, ValueMap> shown;
        // The map sorts its keys, so the order in which the list returned the hazards has to be
        // kept separately.
        QStringList order;
        for (const SubmissionPtr &s : register_->getSorted()) {
            order << s->data().value("Hazard").toText();
            shown.insert(order.last(), s->data());
        }
        // getSorted() orders by hazard name, with own entries placed among the defaults.
        QCOMPARE(order, (QStringList{"Dust", "Heat", "Ladder", "Noise"}));
        // Text controls stay text, with the addition appended on a new line.
        QCOMPARE(shown["Noise"].value("Controls"), Value("A\nB\nC"));
        // When the default holds a list, the addition is split at its line breaks and each line
        // becomes an item.
        QCOMPARE(shown["Dust"].value("Controls"), list({"Mask", "Water spray", "Vacuum"}));
        // Review dates held as text are joined with a bar, the default's own first.
        QCOMPARE(shown["Dust"].value("AnnualReviewText"),
                 Value("2023-01-01 00:00:00.000|2024-01-01 00:00:00.000|2024-06-01 00:00:00.000"));
        // A review held as a list gains the addition as a further item and stays a list.
        QCOMPARE(shown["Heat"].value("AnnualReviewText"), list({"2022-01-01", "2024-02-02 00:00:00.000"}));
        QCOMPARE(shown["Ladder"].value("Controls"), Value("Footing")); // own entries are not merged

        QCOMPARE(storedDefaultData(), defaultsBefore);
        QCOMPARE(Ombrel::count(Query("QVLFormSubmission")), countBefore);
        // data_manager returns the default as stored, so the merge belongs to the form's own
        // lists.
        QCOMPARE(data_manager::getAllSubmissions("Hazard").first()->data().value("Controls"), Value("A"));
    }

    void additionWithoutReviewOfItsOwnIsCopied()
    {
        AppFixture app;
        storeDefault("Hazard", ValueMap{{"Hazard", Value("Noise")}, {"Controls", Value("A")}});
        AppFixture::stored("DefaultHazardAdditions",
                           ValueMap{{"Hazard", Value("Noise")}, {"AnnualReviewText", Value("2024-02-02 00:00:00.000")}});
        const SubmissionList shown = Catalogue()["Hazard"]->getSubmissions();
        // The default has no review to join to, so the addition's text is taken over with no
        // separator in front.
        QCOMPARE(shown.first()->data().value("AnnualReviewText"), Value("2024-02-02 00:00:00.000"));
        // Entries that come from default records cannot be edited.
        QVERIFY(shown.first()->readOnly);
    }

    void clientAddressFromTheLatestEarlierCheck()
    {
        AppFixture app;
        const auto checks = Catalogue()["StarterSiteCheck"];
        // Stores one check for a client, created on the given day of July 2024. A null edited
        // value leaves LastEdited out.
        const auto check = [](const char *client, const char *address, const Value &edited, int createdDay) {
            ValueMap data{{"ClientName", Value(client)}, {"SiteAddress", Value(address)}};
            if (!edited.isNull())
                data.insert("LastEdited", edited);
            AppFixture::stored("StarterSiteCheck", data, DateTime::local(2024, 7, createdDay));
        };
        // Walked newest created first.
        check("Acme", "Old St", Value("2024-01-01T09:00:00.000"), 9);
        // Without LastEdited a check does not win, even though it was created after the one that
        // does.
        check("Acme", "None St", Value(), 8);
        check("Acme", "New St", Value("2024-06-01T09:00:00.000"), 7);
        // A LastEdited that is no date must not end the search or win it.
        check("Acme", "Bad St", Value("soon"), 6);
        // This has the latest edit of them all but belongs to another client, so it must not be
        // chosen.
        check("Other", "Elsewhere", Value("2025-01-01T09:00:00.000"), 5);

        auto editing = std::make_shared<QVLFormSubmission>(QStringLiteral("StarterSiteCheck"));
        editing->setData(ValueMap{{"ClientName", Value("Acme")}});
        // For "Acme" the readable edit times are January for "Old St" and June for "New St". The
        // later edit wins, although "Old St" was created more recently.
        const ValueMap filled = checks->fieldUpdated("ClientName", Value("Acme"), editing);
        QCOMPARE(filled.value("SiteAddress"), Value("New St"));
        // The address goes into the submission being edited as well as into the returned map.
        QCOMPARE(editing->data().value("SiteAddress"), Value("New St"));

        auto fresh = std::make_shared<QVLFormSubmission>(QStringLiteral("StarterSiteCheck"));
        // A client with no earlier check adds no key at all, rather than an empty address.
        QVERIFY(!checks->fieldUpdated("ClientName", Value("Nobody"), fresh).contains("SiteAddress"));
        // Only a change of ClientName starts the search; another field with a known client's name
        // as its value does not.
        QVERIFY(!checks->fieldUpdated("Date", Value("Acme"), fresh).contains("SiteAddress"));

        const QString log = app.logText();
        QVERIFY(log.contains("Field updated ClientName"));
        QVERIFY(log.contains("address found: New St"));
        QVERIFY(log.contains("no address entered for Nobody"));
        QVERIFY(log.contains("Error parsing date-{LogManagerLevel.WARNING}"));
    }

    void listsMapOlderValuesInMemory()
    {
        AppFixture app;
        AppFixture::stored("InjuryIncidentModel", ValueMap{{"Weather", list({"None"})}});
        AppFixture::stored("InjuryIncidentModel", ValueMap{{"Weather", list({"Rain"})}});
        AppFixture::stored("InductionRecord", ValueMap{{"People", Value("Ana")}, {"InductionResources", Value("1")}});
        AppFixture::stored("Employee", ValueMap{{"ID", Value(11)}, {"Name", Value("Ana Smith")}});
        // Created later than the next one, and the list returns the newest first, so this is item
        // 0 below.
        AppFixture::stored("EmployeeInduction", ValueMap{{"EmployeeID", Value("11")}}, DateTime::local(2024, 2, 1));
        AppFixture::stored("EmployeeInduction", ValueMap{{"Employee", list({"Kept"})}}, DateTime::local(2024, 1, 1));
        Catalogue forms;

        QStringList weather;
        for (const SubmissionPtr &s : forms["InjuryIncidentModel"]->getSubmissions())
            weather << js(s->data().value("Weather"));
        // Sorted because the order of the two reports is not what is being tested.
        weather.sort();
        QCOMPARE(weather, (QStringList{"[\"Not Applicable\"]", "[\"Rain\"]"}));

        // The older InductionResources answer is dropped from what the list shows.
        QVERIFY(!forms["InductionRecord"]->getSubmissions().first()->data().contains("InductionResources"));

        const SubmissionList inductions = forms["EmployeeInduction"]->getSubmissions();
        // The name is looked up through EmployeeID and shown as a one-item list. A record that
        // already has Employee keeps it.
        QCOMPARE(inductions.at(0)->data().value("Employee"), list({"Ana Smith"}));
        QCOMPARE(inductions.at(1)->data().value("Employee"), list({"Kept"}));

        // Nothing of this was written.
        for (const SubmissionPtr &stored : storedOf("InductionRecord"))
            QVERIFY(stored->getValue("Data").toText().contains("InductionResources"));
        for (const SubmissionPtr &stored : storedOf("EmployeeInduction")) {
            const QString data = stored->getValue("Data").toText();
            // A record holding both keys would mean that the name filled in for display had been
            // written back.
            QVERIFY(!data.contains("EmployeeID") || !data.contains("\"Employee\""));
        }
        QStringList weatherStored;
        for (const SubmissionPtr &stored : storedOf("InjuryIncidentModel"))
            weatherStored << stored->getValue("Data").toText();
        weatherStored.sort();
        QCOMPARE(weatherStored, (QStringList{"{\"Weather\":[\"None\"]}", "{\"Weather\":[\"Rain\"]}"}));
    }

    void certificateRule_data()
    {
        QTest::addColumn<QString>("fieldId");
        QTest::addColumn<Value>("verifiedBy");
        QTest::addColumn<bool>("included");
        QTest::newRow("on file") << "Certificate" << Value("Certificate on file") << true;
        QTest::newRow("on file, chosen") << "Certificate" << list({"Certificate on file"}) << true;
        // Any other way of verifying hides the certificate field, whether stored as text or as a
        // list.
        QTest::newRow("training") << "Certificate" << Value("Training") << false;
        QTest::newRow("training, chosen") << "Certificate" << list({"Training"}) << false;
        // With no answer yet the certificate field stays hidden.
        QTest::newRow("nothing") << "Certificate" << Value() << false;
        // The rule concerns Certificate alone, so other fields are included whatever VerifiedBy
        // holds.
        QTest::newRow("other fields always") << "Competency" << Value() << true;
    }

    void certificateRule()
    {
        QFETCH(QString, fieldId);
        QFETCH(Value, verifiedBy);
        QFETCH(bool, included);
        ValueMap data;
        if (!verifiedBy.isNull())
            data.insert("VerifiedBy", verifiedBy);
        QCOMPARE(Catalogue()["EmployeeTrainingRecord"]->includeFormField(fieldId, data), included);
    }

    // The picker stores a reference that reads back as the chosen employee,
    // in the form, in titles and PDFs (getEmployeeName): for an employee the
    // server sent with an "ID" of its own, one stored here without it, and
    // one added from the picker a moment ago.
    void employeePicker()
    {
        AppFixture app;
        app.connectivity->isOnline = false;
        AppFixture::stored("Employee", ValueMap{{"ID", Value(11)}, {"Name", Value("Smith")}});
        AppFixture::stored("Employee", ValueMap{{"Name", Value("Asmara")}});
        const auto staff = daily_forms::getEmployeeField("Staff", "Staff", false);
        QCOMPARE(run(staff->addNew()("Zed Young")), QStringLiteral("Zed Young"));
        // A name of blanks counts as none: the result is a message instead of the name, and the
        // options below show that nothing was added.
        QCOMPARE(run(staff->addNew()("   ")), QStringLiteral("A name is required to add a new member"));
        // Refreshed after the employees were stored and added, so that the options cover all
        // three.
        staff->refreshOptions();
        QStringList options = *staff->options();
        options.sort();
        QCOMPARE(options, (QStringList{"Asmara", "Smith", "Zed Young"}));

        for (const QString name : {"Smith", "Asmara", "Zed Young"}) {
            const Value stored = staff->getResult(list({name}));
            // The stored value must be a reference, neither the bare name nor the text "null".
            QVERIFY2(stored.toText() != "null" && stored.toText() != name, qPrintable(stored.toText()));
            QCOMPARE(js(staff->fromResult(stored)), "[\"" + name + "\"]");
            // The same reference has to resolve outside the picker too.
            QCOMPARE(data_manager::getEmployeeName(ValueMap{{"EmployeeID", stored}}), name);
            // Packed again when the record is edited later, it stays the same.
            QCOMPARE(staff->getResult(staff->fromResult(stored)), stored);
        }
        const Value both = staff->getResult(list({"Smith", "Asmara"}));
        // Several employees fit in one stored value and come back in the order chosen.
        QCOMPARE(js(staff->fromResult(both)), QStringLiteral("[\"Smith\",\"Asmara\"]"));

        // What older versions stored still reads: a name, the "ID" in the data.
        QCOMPARE(js(staff->fromResult(Value("Jones"))), QStringLiteral("[\"Jones\"]"));
        QCOMPARE(js(staff->fromResult(Value(11))), QStringLiteral("[\"Smith\"]"));
        QCOMPARE(data_manager::getEmployeeName(ValueMap{{"EmployeeID", Value("11")}}), QStringLiteral("Smith"));
        // A name that matches no employee is kept as typed, not as "null".
        QCOMPARE(staff->getResult(list({"Stranger"})), Value("Stranger"));
    }

    void suggestions()
    {
        AppFixture app;
        AppFixture::stored("Employee", ValueMap{{"Name", Value("Smith")}});
        AppFixture::stored("Employee", ValueMap{{"Name", Value("Jones")}});
        AppFixture::stored("Employee", ValueMap{{"Name", Value("Asmara")}});
        // In the stored text a bar separates the workers and a backtick separates name from phone.
        AppFixture::stored("StarterSiteCheck", ValueMap{{"WorkersText", Value("Ann`0412 555 000|Bob`9404 1111")}});
        const auto who = daily_forms::getEmployeeAutocomplete("EquipmentReminderWho", "Task Assigned to");
        QStringList names = run(who->suggestions("sm"));
        names.sort();
        // The typed text may stand anywhere in the name and in any case, so "sm" finds "Asmara" as
        // well as "Smith".
        QCOMPARE(names, (QStringList{"Asmara", "Smith"}));

        // Fields are fetched by position, so moving the workers field in the form means changing
        // this index.
        const auto workers = std::dynamic_pointer_cast<RepeatingFormDef>(
            Catalogue()["StarterSiteCheck"]->allFields().at(10));
        const auto phone = std::dynamic_pointer_cast<AutoCompleteDef>(workers->fields().at(1));
        // Phone numbers match from their start: "9404 1111" contains 04 but is not offered.
        QCOMPARE(run(phone->suggestions("04")), QStringList{"0412 555 000"});
        const auto name = std::dynamic_pointer_cast<AutoCompleteDef>(workers->fields().at(0));
        // Names match inside the word and regardless of case, so "O" finds "Bob" but not "Ann".
        QCOMPARE(run(name->suggestions("O")), QStringList{"Bob"});
    }

    void inductionResources()
    {
        AppFixture app;
        const auto resources = std::dynamic_pointer_cast<CheckboxSetDef>(people_forms::inductionRegisterFields().at(3));
        resources->refreshOptions();
        // With no InductionResource stored, the picker falls back on four built-in choices, whose
        // references are their positions counted from 1.
        QCOMPARE(*resources->options(),
                 (QStringList{"Induction/Training Info", "Hazard Register", "Hazards Notice", "Care Card"}));
        QCOMPARE(js(resources->fromResult(Value("1`3"))), QStringLiteral("[\"Induction/Training Info\",\"Hazards Notice\"]"));
        // A name that matches no resource takes its place in the stored text as "null".
        QCOMPARE(resources->getResult(list({"Hazards Notice", "Unknown"})), Value("3`null"));

        AppFixture::stored("InductionResource", ValueMap{{"ID", Value("r-9")}, {"Name", Value("Site map")}});
        resources->refreshOptions();
        // A single stored resource replaces the whole built-in list.
        QCOMPARE(*resources->options(), QStringList{"Site map"});
        // "Care Card" is no longer offered, yet it still packs to its old reference 4, so answers
        // given earlier survive.
        QCOMPARE(resources->getResult(list({"Site map", "Care Card"})), Value("r-9`4"));
        // A reference that matches nothing is shown as it stands.
        QCOMPARE(js(resources->fromResult(Value("r-9`4`x"))), QStringLiteral("[\"Site map\",\"Care Card\",\"x\"]"));
    }

    void otherDetailsOnlyForOther_data()
    {
        QTest::addColumn<Value>("item");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Other") << list({"Other"}) << true;
        QTest::newRow("Gloves") << list({"Gloves - rubber"}) << false;
        QTest::newRow("nothing") << Value() << false;
    }

    // The check works on one row of the repeating form: the row's Item decides whether its "Other"
    // field appears.
    void otherDetailsOnlyForOther()
    {
        QFETCH(Value, item);
        QFETCH(bool, shown);
        const auto clothing = std::dynamic_pointer_cast<RepeatingFormDef>(people_forms::safetyItemsIssuedFields().at(0));
        ValueMap row;
        if (!item.isNull())
            row.insert("Item", item);
        QCOMPARE(clothing->includeField()(row, "Other"), shown);
        // DateIssued appears whatever the item is, even when none is chosen.
        QVERIFY(clothing->includeField()(row, "DateIssued"));
    }

    // Follows the field from nobody signed in, through a member without a business name, to one
    // that has it. The first two stages both give a dash.
    void businessNameOfTheSignedInMember()
    {
        AppFixture app;
        const auto name = std::dynamic_pointer_cast<DynamicFieldDef>(daily_forms::toolboxMeetingFields().at(0));
        QCOMPARE(name->compute({}), Value("-")); // nobody signed in
        auto member = std::make_shared<Member>();
        member->setValue("ID", "member-7", false);
        Ombrel::write(member);
        Ombrel::setNetworkUpdater(std::make_shared<SignedIn>());
        QCOMPARE(name->compute({}), Value("-")); // no business name
        member->setValue("BusinessName", "Harbour Joinery");
        Ombrel::write(member);
        // The name was written after the field had already computed a dash, so it has to be read
        // afresh on every call.
        QCOMPARE(name->compute({}), Value("Harbour Joinery"));
    }

    void hooksOfTheLayersAbove()
    {
        AppFixture app;
        Catalogue forms;
        const auto meeting = forms["HealthAndSafetyMeetingRecord"];
        QVERIFY(!meeting->getPDF()); // generic PDF until a layout is installed
        // Null arguments do no harm here because no reminder is installed to receive them.
        run(meeting->postSubmission(nullptr, nullptr)); // nothing installed: nothing happens

        SubmissionPtr reminded;
        // The local variable is captured by reference, which holds because run() below waits for
        // the coroutine to end. The co_return is what makes this lambda a coroutine, although it
        // awaits nothing.
        CatalogueHooks::setMeetingReminders([&reminded](QWidget *, SubmissionPtr s) -> QCoro::Task<void> {
            reminded = s;
            co_return;
        });
        const SubmissionPtr s = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
        run(meeting->postSubmission(nullptr, s));
        // The hook receives the very submission that was passed in, not a copy.
        QVERIFY(reminded == s);
    }
};

// No widget is created, since the widget arguments above are null, so an application without a GUI
// is enough.
QTEST_GUILESS_MAIN(TestHooks)
#include "tst_hooks.moc"
