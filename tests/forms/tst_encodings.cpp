// The stored encodings of every field kind: what each encoder writes into a
// submission's data and what each decoder makes of stored and older values.

#include "AddressFieldDef.h"
#include "AutoCompleteDef.h"
#include "CheckboxFieldDef.h"
#include "CheckboxSetDef.h"
#include "ContentFieldDef.h"
#include "DataTestSupport.h"
#include "DateFieldDef.h"
#include "DynamicFieldDef.h"
#include "FileFieldDef.h"
#include "HazardFieldDef.h"
#include "Json.h"
#include "LinkFieldDef.h"
#include "RepeatingFormDef.h"
#include "TextFieldDef.h"
#include "TitleFieldDef.h"

#include <QtTest>

using namespace ombrel;
using namespace testsupport;

// Lets QTest::addColumn and QFETCH carry these two types through the data tables.
Q_DECLARE_METATYPE(ombrel::Value)
Q_DECLARE_METATYPE(InputType)

namespace {

// Comparing JSON text shows differences that plain text would hide, such as 7 against "7" or none
// against "null", and it fixes the order of map keys as well.
QString js(const Value &v)
{
    return QString::fromUtf8(Json::dumpValue(v));
}

Value list(const QStringList &items)
{
    return Value::fromStringList(items);
}

// Builds a local date-time, at midnight unless a time is given.
Value day(int y, int m, int d, int h = 0, int min = 0)
{
    return Value(DateTime::local(y, m, d, h, min));
}

// The sub-form of the worked example: an item, notes, a date and dated checks.
std::shared_ptr<RepeatingFormDef> exampleForm()
{
    // The nested form has a single field, so its rows contain no backtick that could be mistaken
    // for a break between the outer row's cells.
    const FieldList checks{std::make_shared<DateFieldDef>("Date", "On")};
    return std::make_shared<RepeatingFormDef>(
        "Items", "Items",
        FieldList{std::make_shared<CheckboxSetDef>("Item", "Item", QStringList{"Gloves", "Boots"},
                                                   CheckboxSetDef::Settings{.dropdown = true, .single = true}),
                  std::make_shared<TextFieldDef>("Notes", "Notes"), std::make_shared<DateFieldDef>("Done", "Done"),
                  std::make_shared<RepeatingFormDef>("Checks", "Checks", checks)});
}

std::shared_ptr<RepeatingFormDef> twoTexts()
{
    return std::make_shared<RepeatingFormDef>(
        "Rows", "Rows", FieldList{std::make_shared<TextFieldDef>("A", "A"), std::make_shared<TextFieldDef>("B", "B")});
}

// Gives a braced list of entries a definite type, so it can be nested inside Value(...) and in
// lists of rows.
ValueMap row(std::initializer_list<ValueMap::Entry> entries)
{
    return ValueMap(entries);
}

} // namespace

// The tests work on two opposite calls: getResult turns a field's value into what is stored, and
// fromResult turns a stored value back. Slots ending in _data fill the table for the slot of the
// same name without that ending, which then runs once per row.
class TestEncodings : public QObject
{
    Q_OBJECT

private slots:
    // Backticks decide first: if the text has one, commas are left alone. Without a backtick, text
    // that equals an option stays whole, and other text is split at commas with the blanks kept,
    // so "Cuts, Burns" gives "Cuts" and " Burns".
    void checkboxSetDecodes_data()
    {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("backticks") << Value("Cuts`Other`Other: glass") << "[\"Cuts\",\"Other\",\"Other: glass\"]";
        QTest::newRow("commas, untrimmed") << Value("Cuts, Burns") << "[\"Cuts\",\" Burns\"]";
        QTest::newRow("backticks win over commas") << Value("Cuts, deep`Burns") << "[\"Cuts, deep\",\"Burns\"]";
        QTest::newRow("one name") << Value("Yes") << "[\"Yes\"]";
        QTest::newRow("an option with commas") << Value("Scratch, bruise") << "[\"Scratch, bruise\"]";
        QTest::newRow("an option with a bare comma") << Value("Cuts,bruises") << "[\"Cuts,bruises\"]";
        QTest::newRow("a list stays") << list({"a", "b"}) << "[\"a\",\"b\"]";
        // A value that is neither text nor a list becomes a list of one and keeps its type, so 7
        // does not turn into "7".
        QTest::newRow("a number") << Value(7) << "[7]";
        QTest::newRow("none") << Value() << "null";
    }

    void checkboxSetDecodes()
    {
        QFETCH(Value, stored);
        QFETCH(QString, expected);
        // The last two options contain commas on purpose. Without them in the set, "Scratch,
        // bruise" would be split into two choices.
        const CheckboxSetDef field("Harm", "HarmText", QStringList{"Cuts", "Burns", "Scratch, bruise", "Cuts,bruises"});
        QCOMPARE(js(field.fromResult(stored)), expected);
    }

    // Choices are joined with backticks whether or not they are among the options: "Other: glass"
    // and "Yes" are not in the field's set and are written all the same.
    void checkboxSetEncodes_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<Value>("expected");
        QTest::newRow("three options") << list({"Cuts", "Other", "Other: glass"}) << Value("Cuts`Other`Other: glass");
        QTest::newRow("one option") << list({"Yes"}) << Value("Yes");
        QTest::newRow("text is one option") << Value("Yes") << Value("Yes");
        QTest::newRow("none") << Value() << Value();
        // An empty list becomes empty text while none stays none, so the stored value still tells
        // the two apart.
        QTest::newRow("empty list") << Value(ValueList{}) << Value("");
    }

    void checkboxSetEncodes()
    {
        QFETCH(Value, value);
        QFETCH(Value, expected);
        const CheckboxSetDef field("Harm", "HarmText", QStringList{"Cuts", "Other"});
        QCOMPARE(js(field.getResult(value)), js(expected));
        // JSON writes a date-time as a quoted string, so the JSON text alone could not tell it
        // from text. The type is checked separately.
        QCOMPARE(field.getResult(value).type(), expected.type());
    }

    // The mappings run on single choices, not on the joined text. "Known" becomes 7 on the way
    // out, and the split piece "7" becomes "Known" on the way back. "Stranger" maps to none and
    // cannot be recovered: its "null" is handed to toName, which answers "?".
    void checkboxSetMapsEachChoice()
    {
        const CheckboxSetDef::Mapping toNumber = [](const Value &v) {
            return v.toText() == "Known" ? Value(7) : Value();
        };
        const CheckboxSetDef::Mapping toName = [](const Value &v) { return Value(v.toText() == "7" ? "Known" : "?"); };
        const CheckboxSetDef field("Staff", "Staff", std::nullopt,
                                   CheckboxSetDef::Settings{.getMap = toNumber, .fromMap = toName});
        // A choice that maps to none is stored as the text "null".
        QCOMPARE(field.getResult(list({"Known", "Stranger"})), Value("7`null"));
        QCOMPARE(js(field.fromResult(Value("7`null"))), QStringLiteral("[\"Known\",\"?\"]"));
    }

    // Ticked means yes in any case shown, 1 as text or number, or true as text or boolean. It is
    // not a test for non-zero, since 2 is unticked, and a list does not count even when it holds
    // "yes".
    void checkboxTruth_data()
    {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("YES") << Value("YES") << true;
        QTest::newRow("yes") << Value("yes") << true;
        QTest::newRow("text 1") << Value("1") << true;
        QTest::newRow("integer 1") << Value(1) << true;
        QTest::newRow("true") << Value(true) << true;
        QTest::newRow("text true, as a repeating row writes it") << Value("true") << true;
        QTest::newRow("text 0") << Value("0") << false;
        QTest::newRow("integer 0") << Value(0) << false;
        QTest::newRow("integer 2") << Value(2) << false;
        QTest::newRow("no") << Value("no") << false;
        QTest::newRow("false") << Value(false) << false;
        QTest::newRow("text false") << Value("false") << false;
        QTest::newRow("none") << Value() << false;
        QTest::newRow("a list") << list({"yes"}) << false;
    }

    void checkboxTruth()
    {
        QFETCH(Value, stored);
        QFETCH(bool, ticked);
        const CheckboxFieldDef field("First Aid", "ActionFirstAid");
        QCOMPARE(field.fromResult(stored), Value(ticked));
        // Older values going out again keep their meaning; none is unticked.
        QCOMPARE(field.getResult(stored), Value(ticked));
    }

    // The input type chooses how text is read. A date field drops the time of day, so 14:30 on
    // March 5 becomes midnight. A time field puts a bare "14:30" on January 1, 1970, but keeps the
    // date of full ISO text, here year 0. Code using a time field should therefore rely on the
    // clock part alone.
    void datesDecode_data()
    {
        QTest::addColumn<InputType>("type");
        QTest::addColumn<Value>("stored");
        QTest::addColumn<Value>("expected");
        QTest::newRow("date reads the start of ISO text")
            << InputType::date << Value("2024-03-05T14:30:00.000") << day(2024, 3, 5);
        QTest::newRow("plain date") << InputType::date << Value("2024-03-05") << day(2024, 3, 5);
        QTest::newRow("time") << InputType::time << Value("14:30") << day(1970, 1, 1, 14, 30);
        QTest::newRow("time of year 0, through ISO")
            << InputType::time << Value("0000-01-01T14:30:00.000") << day(0, 1, 1, 14, 30);
        // The long form shown to users is read back too, with its 12-hour clock: 3:05PM becomes
        // 15:05.
        QTest::newRow("both, as shown")
            << InputType::both << Value("Tuesday, March 5, 2024 at 3:05PM") << day(2024, 3, 5, 15, 5);
        QTest::newRow("both, ISO with a space")
            << InputType::both << Value("2024-03-05 15:05:00") << day(2024, 3, 5, 15, 5);
        QTest::newRow("both, ISO") << InputType::both << Value("2024-03-05T15:05:00.000") << day(2024, 3, 5, 15, 5);
        QTest::newRow("none") << InputType::date << Value() << Value();
        // A value that is already a date-time skips the parsing, whatever the input type, so its
        // date survives in a time field.
        QTest::newRow("a date-time stays") << InputType::time << day(2024, 3, 5, 9) << day(2024, 3, 5, 9);
    }

    void datesDecode()
    {
        QFETCH(InputType, type);
        QFETCH(Value, stored);
        QFETCH(Value, expected);
        const DateFieldDef field("Date", "Date", {.inputType = type});
        const Value decoded = field.fromResult(stored);
        // Checked apart from the text, so that a date left as a string cannot pass for a decoded
        // one.
        QCOMPARE(decoded.type(), expected.type());
        QCOMPARE(decoded.toText(), expected.toText());
    }

    // Decoding gives up on unreadable text and returns none, with the text kept in the log.
    // Encoding the same kind of text keeps it instead, as the last row of datesEncode_data shows.
    void unreadableDateIsLoggedAndNone()
    {
        AppFixture app;
        const DateFieldDef field("Date", "Date");
        QVERIFY(field.fromResult(Value("next Tuesday")).isNull());
        const QString log = app.logText();
        QVERIFY2(log.contains("error parsing time: next Tuesday"), qPrintable(log));
        QVERIFY(log.contains("{LogManagerLevel.ERROR}"));
    }

    // ISO text is turned into a real date-time before it is stored, with its time of day kept.
    // Numbers and empty text count as no date, while text that cannot be read goes through
    // unchanged, so encoding does not lose what was entered.
    void datesEncode_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<Value>("expected");
        QTest::newRow("ISO text") << Value("2024-03-05T14:30:00.000") << day(2024, 3, 5, 14, 30);
        QTest::newRow("ISO text with a space") << Value("2024-03-05 14:30") << day(2024, 3, 5, 14, 30);
        QTest::newRow("date-time") << day(2024, 3, 5) << day(2024, 3, 5);
        QTest::newRow("a number") << Value(5) << Value();
        QTest::newRow("empty text") << Value("") << Value();
        QTest::newRow("none") << Value() << Value();
        QTest::newRow("unreadable text is kept") << Value("sometime") << Value("sometime");
    }

    void datesEncode()
    {
        QFETCH(Value, value);
        QFETCH(Value, expected);
        const DateFieldDef field("Date", "Date");
        const Value stored = field.getResult(value);
        QCOMPARE(stored.type(), expected.type());
        QCOMPARE(stored.toText(), expected.toText());
    }

    // Only the ID of an upload answer is stored; the URL beside it is dropped. An answer without
    // an ID gives none, and so does a value that is not a map, number or text, such as true.
    void filesEncode_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<Value>("expected");
        QTest::newRow("upload answer") << Value(ValueMap{{"ID", Value("f-12")}, {"file_url", Value("https://x/f")}})
                                       << Value("f-12");
        QTest::newRow("answer without ID") << Value(ValueMap{{"file_url", Value("https://x/f")}}) << Value();
        QTest::newRow("number") << Value(12) << Value(12);
        QTest::newRow("stored text ID") << Value("f-12") << Value("f-12");
        QTest::newRow("none") << Value() << Value();
        QTest::newRow("anything else") << Value(true) << Value();
    }

    void filesEncode()
    {
        QFETCH(Value, value);
        QFETCH(Value, expected);
        const FileFieldDef field("Image", "IncidentPhoto1");
        QCOMPARE(field.getResult(value), expected);
        // Decoding does nothing for files: whatever is passed in comes back, even a whole upload
        // answer.
        QCOMPARE(field.fromResult(value), value);
    }

    void plainKindsPassThrough()
    {
        // A list is used because a field that converted to text, or expected it, would visibly
        // change the value.
        const Value v = list({"kept"});
        const FieldList plain{std::make_shared<TextFieldDef>("T", "t"),
                              std::make_shared<AutoCompleteDef>("A", "a"),
                              std::make_shared<AddressFieldDef>("Ad", "ad"),
                              std::make_shared<DynamicFieldDef>("D", "d", nullptr),
                              std::make_shared<HazardFieldDef>(nullptr),
                              std::make_shared<ContentFieldDef>("<b>x</b>"),
                              std::make_shared<LinkFieldDef>("L", "https://x")};
        for (const FieldDefPtr &f : plain) {
            QCOMPARE(f->getResult(v), v);
            QCOMPARE(f->fromResult(v), v);
        }
        // A title differs from the plain kinds in one direction: it encodes any value unchanged
        // but decodes to none.
        const TitleFieldDef title("Heading", "title");
        QCOMPARE(title.getResult(v), v);
        QVERIFY(title.fromResult(v).isNull());
    }

    // The example of the stored repeating form, character for character.
    void workedExampleEncodes()
    {
        // Cells are joined by backticks in the order of the sub-fields, rows by "|" and the nested
        // rows by "[:". The second row lacks three cells: the text and the date become "null", but
        // the nested form becomes empty text, which is why the result ends in a backtick. Dates
        // inside rows have a blank, not a T, before the time.
        const ValueList checks{Value(row({{"On", day(2024, 4, 1)}})), Value(row({{"On", day(2024, 5, 1)}}))};
        const ValueList rows{
            Value(row({{"Item", list({"Gloves"})}, {"Done", day(2024, 3, 5)}, {"Checks", Value(checks)}})),
            Value(row({{"Item", list({"Boots"})}}))};
        QCOMPARE(exampleForm()->getResult(Value(rows)).toText(),
                 QStringLiteral("Gloves`null`2024-03-05 00:00:00.000`2024-04-01 00:00:00.000[:2024-05-01 00:00:00.000"
                                "|Boots`null`null`"));
    }

    void workedExampleDecodes()
    {
        // Decoding does not restore the original rows exactly. The missing text comes back as the
        // word "null", since text fields pass it through, while the missing date becomes none. The
        // empty nested cell comes back as one row without a date, not as an empty list.
        const Value decoded = exampleForm()->fromResult(
            Value("Gloves`null`2024-03-05 00:00:00.000`2024-04-01 00:00:00.000[:2024-05-01 00:00:00.000|Boots`null`null`"));
        QCOMPARE(js(decoded),
                 QStringLiteral("[{\"Item\":[\"Gloves\"],\"Notes\":\"null\",\"Done\":\"2024-03-05T00:00:00.000\","
                                "\"Checks\":[{\"On\":\"2024-04-01T00:00:00.000\"},{\"On\":\"2024-05-01T00:00:00.000\"}]},"
                                "{\"Item\":[\"Boots\"],\"Notes\":\"null\",\"Done\":null,\"Checks\":[{\"On\":null}]}]"));
        // Dates come out as text, as the data view shows them.
        QVERIFY(decoded.toList().at(0).toMap().value("Done").isString());
    }

    // The separator depends on how deep the form is nested. Only the first three depths differ;
    // from depth 3 on it is "|" again, the same as at the top.
    void separatorsByDepth_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("separator");
        QTest::newRow("top") << 0 << "|";
        QTest::newRow("inside a row") << 1 << "[:";
        QTest::newRow("two deep") << 2 << "]:";
        QTest::newRow("three deep") << 3 << "|";
        QTest::newRow("four deep") << 4 << "|";
    }

    void separatorsByDepth()
    {
        QFETCH(int, depth);
        QFETCH(QString, separator);
        const auto form = twoTexts();
        const ValueList rows{Value(row({{"A", Value("a1")}, {"B", Value("b1")}})), Value(row({{"B", Value("b2")}}))};
        // Backticks part the cells at every depth; only the break between rows changes. At depth 1
        // the text is a1, backtick, b1, then "[:", then null, backtick, b2.
        const QString stored = QStringLiteral("a1`b1") + separator + QStringLiteral("null`b2");
        QCOMPARE(form->getResult(Value(rows), depth).toText(), stored);
        QCOMPARE(js(form->fromResult(Value(stored), depth)),
                 QStringLiteral("[{\"A\":\"a1\",\"B\":\"b1\"},{\"A\":\"null\",\"B\":\"b2\"}]"));
    }

    void innerRowsUseTheirOwnSeparator()
    {
        // Inner rows of one cell: more would share the outer rows' backticks.
        const auto inner = std::make_shared<RepeatingFormDef>("Rows", "Rows", FieldList{std::make_shared<TextFieldDef>("A", "A")});
        const auto outer = std::make_shared<RepeatingFormDef>(
            "Outer", "Outer", FieldList{std::make_shared<TextFieldDef>("Name", "Name"), inner});
        // The outer rows are encoded at depth 0 and the inner ones at depth 1. Three inner rows
        // need two "[:" breaks and two outer rows one "|". The second outer row has no inner rows
        // and adds only an empty cell.
        const ValueList three{Value(row({{"A", Value("1")}})), Value(row({{"A", Value("2")}})),
                              Value(row({{"A", Value("3")}}))};
        const ValueList rows{Value(row({{"Name", Value("x")}, {"Rows", Value(three)}})),
                             Value(row({{"Name", Value("y")}}))};
        const QString stored = outer->getResult(Value(rows)).toText();
        QCOMPARE(stored.count(u'|'), 1);
        QCOMPARE(stored.count(QStringLiteral("[:")), 2);
        // Splitting at "|" first leaves the inner text whole, so all three inner rows must come
        // back under the first outer row.
        QCOMPARE(js(outer->fromResult(Value(stored)).toList().at(0).toMap().value("Rows")),
                 QStringLiteral("[{\"A\":\"1\"},{\"A\":\"2\"},{\"A\":\"3\"}]"));
    }

    void storedTextIsKept_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("5") << 5;
    }

    // Text passed to the encoder is taken as already encoded and returned unchanged at any depth,
    // even where "|" is not that depth's separator. Encoding twice therefore does no harm. None
    // becomes empty text.
    void storedTextIsKept()
    {
        QFETCH(int, depth);
        QCOMPARE(twoTexts()->getResult(Value("a`b|c`d"), depth), Value("a`b|c`d"));
        QCOMPARE(twoTexts()->getResult(Value(), depth), Value(""));
    }

    void cellsBeyondTheSubFieldsAreDropped()
    {
        // Cells are matched to sub-fields by position. A third cell has no field and is dropped,
        // and a row with too few cells leaves the later keys out instead of setting them to none.
        const Value decoded = twoTexts()->fromResult(Value("a`b`surplus|only"));
        QCOMPARE(js(decoded), QStringLiteral("[{\"A\":\"a\",\"B\":\"b\"},{\"A\":\"only\"}]"));
        // Empty text still counts as one row with one empty cell, so it does not decode to an
        // empty list.
        QCOMPARE(js(twoTexts()->fromResult(Value(""))), QStringLiteral("[{\"A\":\"\"}]"));
    }

    void rowsGivenAsListOrSubmissions()
    {
        AppFixture app;
        const auto form = exampleForm();
        // A row may be a submission as well as a map; its data is then read as the row.
        auto asSubmission = std::make_shared<QVLFormSubmission>();
        asSubmission->setData(row({{"Item", Value("Boots")}, {"Done", Value("2024-03-05")}}));
        // A row still holding its nested rows as stored text reads them at the row's own depth.
        const ValueList rows{Value(row({{"Item", list({"Gloves"})}, {"Checks", Value("2024-04-01[:2024-05-01")}})),
                             Value(std::static_pointer_cast<DataObject>(asSubmission))};
        // In rows given as maps only the keys present are decoded, so "Notes" does not appear
        // here, whereas stored text yields "null" for it. The nested text is split at "[:", the
        // separator of depth 1.
        QCOMPARE(js(form->fromResult(Value(rows))),
                 QStringLiteral("[{\"Item\":[\"Gloves\"],\"Checks\":[{\"On\":\"2024-04-01T00:00:00.000\"},"
                                "{\"On\":\"2024-05-01T00:00:00.000\"}]},"
                                "{\"Item\":[\"Boots\"],\"Done\":\"2024-03-05T00:00:00.000\"}]"));
        // None gives an empty list, unlike empty text, which gives one row.
        QCOMPARE(js(form->fromResult(Value())), QStringLiteral("[]"));
    }

    // Every kind packed, written, read back from the store and decoded again.
    void roundTripThroughTheStore()
    {
        AppFixture app;
        // The title, content and link fields have no entry in the data below and must not add one
        // to the stored text.
        const FieldList fields{
            std::make_shared<TitleFieldDef>("Heading", "", TitleFieldDef::Settings{.subtitle = "under"}),
            std::make_shared<ContentFieldDef>("<b>read this</b>"),
            std::make_shared<LinkFieldDef>("More", "https://example.test/more"),
            std::make_shared<TextFieldDef>("Site", "Site"),
            std::make_shared<AutoCompleteDef>("Who", "Who"),
            std::make_shared<AddressFieldDef>("Where", "Where"),
            std::make_shared<CheckboxFieldDef>("Done", "Done"),
            std::make_shared<CheckboxSetDef>("Harm", "Harm", QStringList{"Cuts", "Burns", "Other"},
                                             CheckboxSetDef::Settings{.other = "Other"}),
            std::make_shared<DateFieldDef>("Day", "Day"),
            std::make_shared<DateFieldDef>("At", "At", DateFieldDef::Settings{.inputType = InputType::time}),
            std::make_shared<DateFieldDef>("When", "When", DateFieldDef::Settings{.inputType = InputType::both}),
            std::make_shared<DynamicFieldDef>("Business", "Business", nullptr),
            std::make_shared<FileFieldDef>("Image", "Image"),
            std::make_shared<HazardFieldDef>(nullptr),
            exampleForm(),
        };
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Everything"));
        const ValueList checks{Value(row({{"On", day(2024, 4, 1)}}))};
        // "Unclaimed" belongs to no field and has to survive both directions unchanged. The year 0
        // in "At" is a time-only value with a full date around it.
        s->setData(row({{"Site", Value("Depot")},
                        {"Who", Value("Ana")},
                        {"Where", Value("1 Quay St")},
                        {"Done", Value(true)},
                        {"Harm", list({"Cuts", "Other", "Other: glass"})},
                        {"Day", day(2024, 3, 5)},
                        {"At", day(0, 1, 1, 14, 30)},
                        {"When", day(2024, 3, 5, 15, 5)},
                        {"Business", Value("Harbour Joinery")},
                        {"Image", Value(ValueMap{{"ID", Value("f-9")}, {"image_url", Value("https://x/i.png")}})},
                        {"HazardAssessment", Value("High")},
                        {"Items", Value(ValueList{Value(row({{"Item", list({"Gloves"})}, {"Checks", Value(checks)}}))})},
                        {"Unclaimed", Value(42)}}));
        // Packing has to come before the write, because it replaces the values with their stored
        // encodings by running each field's codec.
        s->packFields(fieldCodecs(fields));
        s->write();

        // The record is fetched by its id after the write, so the checks see what the store holds
        // and not the object built above.
        const auto stored = std::dynamic_pointer_cast<QVLFormSubmission>(Ombrel::getByID("QVLFormSubmission", s->id()));
        // The exact text is the stored format, so a change here affects records already written.
        // The image is reduced to its ID and the choices and rows to single texts. Dates directly
        // in the data use a T, those inside "Items" a blank.
        QCOMPARE(stored->getValue("Data").toText(),
                 QStringLiteral("{\"Site\":\"Depot\",\"Who\":\"Ana\",\"Where\":\"1 Quay St\",\"Done\":true,"
                                "\"Harm\":\"Cuts`Other`Other: glass\",\"Day\":\"2024-03-05T00:00:00.000\","
                                "\"At\":\"0000-01-01T14:30:00.000\",\"When\":\"2024-03-05T15:05:00.000\","
                                "\"Business\":\"Harbour Joinery\",\"Image\":\"f-9\",\"HazardAssessment\":\"High\","
                                "\"Items\":\"Gloves`null`null`2024-04-01 00:00:00.000\",\"Unclaimed\":42}"));

        // The same codecs run the other way and give a new submission. The image URL is gone for
        // good, and the missing notes and date inside "Items" return as "null" and none.
        const SubmissionPtr decoded = QVLFormSubmission::fromData(fieldCodecs(fields), *stored);
        QCOMPARE(js(Value(decoded->data())),
                 QStringLiteral("{\"Site\":\"Depot\",\"Who\":\"Ana\",\"Where\":\"1 Quay St\",\"Done\":true,"
                                "\"Harm\":[\"Cuts\",\"Other\",\"Other: glass\"],\"Day\":\"2024-03-05T00:00:00.000\","
                                "\"At\":\"0000-01-01T14:30:00.000\",\"When\":\"2024-03-05T15:05:00.000\","
                                "\"Business\":\"Harbour Joinery\",\"Image\":\"f-9\",\"HazardAssessment\":\"High\","
                                "\"Items\":[{\"Item\":[\"Gloves\"],\"Notes\":\"null\",\"Done\":null,"
                                "\"Checks\":[{\"On\":\"2024-04-01T00:00:00.000\"}]}],\"Unclaimed\":42}"));
    }

    void copiesKeepSettingsAndFixedValues()
    {
        // Settings that are not defaults are used here, so a copy that forgot one of them would
        // show.
        const auto hint = std::make_shared<TextFieldDef>(
            "UN number", "UNNumber", TextFieldDef::Settings{.required = true, .maxLength = 255, .hint = "(if available from SDS)"});
        // copy() returns the general field type, so the cast also proves that the copy is still a
        // text field.
        const auto textCopy = std::dynamic_pointer_cast<TextFieldDef>(hint->copy());
        QVERIFY(textCopy->hint() == std::optional<QString>("(if available from SDS)"));
        QVERIFY(textCopy->maxLength() == std::optional<int>(255));
        textCopy->setRequired(false);
        QVERIFY(hint->required()); // the shared definition is untouched

        const auto dynamic = std::make_shared<DynamicFieldDef>("Controls", "Controls", nullptr,
                                                               DynamicFieldDef::Settings{.noResult = true});
        QVERIFY(dynamic->copy()->noResult());
        // The title and id of a hazard field are not constructor arguments; the copy must carry
        // the same fixed ones.
        const auto hazard = HazardFieldDef(nullptr).copy();
        QCOMPARE(hazard->title(), QStringLiteral("Hazard Assessment"));
        QCOMPARE(hazard->id(), QStringLiteral("HazardAssessment"));
        // Content only displays something: it has no id, gives no result and cannot be required.
        // The checkbox after it is the opposite case, an ordinary field whose copy must still give
        // a result.
        const auto content = ContentFieldDef("<i>x</i>").copy();
        QVERIFY(content->id().isEmpty() && content->noResult() && !content->required());
        QVERIFY(!CheckboxFieldDef("Done", "Done", {.required = true}).copy()->noResult());
    }
};

QTEST_GUILESS_MAIN(TestEncodings)
#include "tst_encodings.moc"
