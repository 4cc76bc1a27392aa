// The catalogue as built, compared with a fixture typed by hand from the
// text: pages and entries, every form's title, type, options and every field
// with its label, kind, required flag and settings.

#include "AddressFieldDef.h"
#include "AutoCompleteDef.h"
#include "CheckboxFieldDef.h"
#include "CheckboxSetDef.h"
#include "DataTestSupport.h"
#include "DateFieldDef.h"
#include "FileFieldDef.h"
#include "Json.h"
#include "RepeatingFormDef.h"
#include "TextFieldDef.h"
#include "TitleFieldDef.h"
#include "all_forms.h"

#include <QFile>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;
using J = ombrel::OrderedJson;

namespace {

// Used on both sides: initTestCase puts it in the configuration, and expectField puts it where the
// fixture writes its link placeholder. Changing the value here therefore changes what is built and
// what is expected together.
const QString regulator = QStringLiteral("https://regulator.test/hazardous-work");

J text(const QString &s)
{
    // A null QString becomes an empty JSON string, not JSON null. Where absence matters, go
    // through optionalText.
    return J(s.toStdString());
}

J optionalText(const std::optional<QString> &s)
{
    return s ? text(*s) : J(nullptr);
}

J optionalInt(std::optional<int> v)
{
    return v ? J(*v) : J(nullptr);
}

J texts(const QStringList &list)
{
    // Starts as an array so that an empty list dumps as [] and stays distinct from null, which the
    // callers use for a list that is not set.
    J out = J::array();
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

// The words are the fixture's vocabulary. Values other than phone and text all collapse to
// "other", so two such keyboards cannot be told apart here.
const char *keyboard(KeyboardType k)
{
    switch (k) {
    case KeyboardType::phone:
        return "phone";
    case KeyboardType::text:
        return "text";
    default:
        return "other";
    }
}

// With no default label, a compiler that warns about unhandled enumerators can point out a new
// one. The final return serves both.
const char *input(InputType t)
{
    switch (t) {
    case InputType::date:
        return "date";
    case InputType::time:
        return "time";
    case InputType::both:
        break;
    }
    return "both";
}

// ---- what was built ----------------------------------------------------------

J describeFields(const FieldList &fields);

// Turns one built field into the five-part array [id, title, kind, required, settings] that
// expectField also produces. The results are compared as dumped text, so the shape, the key names
// and the key order of each branch must stay in step with the branch of the same kind there.
J describeField(const FieldDefPtr &f)
{
    J settings = J::object();
    // The kind comes from className() while the branch comes from the dynamic type. A class that
    // matches no cast still yields its kind, with noResult as its only setting.
    const QString kind = f->className();
    if (auto t = std::dynamic_pointer_cast<TextFieldDef>(f)) {
        settings = {{"keyboard", keyboard(t->inputType())}, {"lines", t->lines()}, {"max", optionalInt(t->maxLength())},
                    {"hint", optionalText(t->hint())}};
    } else if (auto t = std::dynamic_pointer_cast<TitleFieldDef>(f)) {
        settings = {{"subtitle", text(t->subtitle())}, {"prominent", t->prominent()}};
    } else if (auto c = std::dynamic_pointer_cast<CheckboxFieldDef>(f)) {
        settings = {{"message", optionalText(c->message())}};
    } else if (auto c = std::dynamic_pointer_cast<CheckboxSetDef>(f)) {
        // Options that are not set give null and an empty list gives []. The callbacks are reduced
        // to whether they are set, since functions cannot be compared with a fixture.
        settings = {{"options", c->options() ? texts(*c->options()) : J(nullptr)},
                    {"dropdown", c->dropdown()},
                    {"single", c->single()},
                    {"other", optionalText(c->other())},
                    {"generator", bool(c->generator())},
                    {"getMap", bool(c->getMap())},
                    {"fromMap", bool(c->fromMap())},
                    {"addNew", bool(c->addNew())}};
    } else if (auto d = std::dynamic_pointer_cast<DateFieldDef>(f)) {
        settings = {{"input", input(d->inputType())}};
    } else if (auto d = std::dynamic_pointer_cast<FileFieldDef>(f)) {
        settings = {{"file", d->fileType() == FileType::PHOTO ? "PHOTO" : "DOCUMENT"}};
    } else if (auto r = std::dynamic_pointer_cast<RepeatingFormDef>(f)) {
        // Recurses through describeFields, so the fields of a row are checked to the same depth as
        // those at the top level, including repeating forms inside repeating forms.
        settings = {{"reorderable", r->reorderable()},
                    {"rowRule", bool(r->includeField())},
                    {"fields", describeFields(r->fields())}};
    } else if (auto a = std::dynamic_pointer_cast<AutoCompleteDef>(f)) {
        settings = {{"keyboard", keyboard(a->inputType())},
                    {"top", a->topOfForm()},
                    {"max", optionalInt(a->maxLength())},
                    {"suggestions", a->hasSuggestions()}};
    } else if (auto a = std::dynamic_pointer_cast<AddressFieldDef>(f)) {
        settings = {{"keyboard", keyboard(a->inputType())}, {"max", a->maxLength()}};
    }
    settings["noResult"] = f->noResult();
    return J::array({text(f->id()), text(f->title()), text(kind), f->required(), settings});
}

J describeFields(const FieldList &fields)
{
    J out = J::array();
    for (const FieldDefPtr &f : fields)
        out.push_back(describeField(f));
    return out;
}

// Gives title, multipage, either pages or fields, and options. expectForm builds the same layout
// from the fixture, so an option added here needs its counterpart there at the same place.
J describeForm(const FormDefinition &d)
{
    J form = {{"title", text(d.title)}, {"multipage", d.multipage}};
    if (d.multipage) {
        J pages = J::array();
        for (const FieldList &page : d.pages())
            pages.push_back(describeFields(page));
        form["pages"] = pages;
    } else {
        form["fields"] = describeFields(d.allFields());
    }
    J hooks = J::array();
    // Only the presence of a hook is recorded. The names stand in alphabetical order because
    // expectForm sorts the fixture's hooks and the two arrays are compared in order; a new hook
    // has to be inserted at its sorted place.
    for (const auto &[name, set] : std::initializer_list<std::pair<const char *, bool>>{
             {"customDisplay", bool(d.customDisplay)},
             {"excludeField", bool(d.excludeField)},
             {"fieldUpdated", bool(d.fieldUpdated)},
             {"getPDF", bool(d.getPDF)},
             {"includeFormField", bool(d.includeFormField)},
             {"postSubmission", bool(d.postSubmission)}}) {
        if (set)
            hooks.push_back(name);
    }
    // Stays null when no conditions are set, while a list that is set but empty becomes [].
    J skip = nullptr;
    if (d.skipToEndConditions) {
        skip = J::array();
        for (const SkipDefinition &c : *d.skipToEndConditions)
            skip.push_back(J::array({text(c.id), Json::fromValue(c.value)}));
    }
    J actions = nullptr;
    if (d.specialPageActions) {
        actions = J::object();
        for (auto it = d.specialPageActions->cbegin(); it != d.specialPageActions->cend(); ++it) {
            // JSON object keys are strings, so page 2 is stored under "2". Of the action itself
            // only the dynamic kind is noted here; pageActionsHaveActions exercises some of the
            // others.
            actions[std::to_string(it.key())] = {{"name", text(it->name)},
                                                 {"dynamic", bool(it->dynamicAction)},
                                                 {"message", optionalText(it->message)}};
        }
    }
    J content = nullptr;
    // The hook is really called, and reads what initTestCase stored. Three outcomes stay distinct:
    // null for no hook, "(none)" for a hook that returns nothing, otherwise the key of the content
    // it returned.
    if (d.getContent) {
        const auto c = d.getContent();
        content = c ? text(c->getValue("Key").toText()) : J("(none)");
    }
    // The default edit form appears by id alone. Its own fields are checked when everyForm reaches
    // it under its own type.
    form["options"] = {{"reverseResults", d.reverseResults},
                       {"sortBy", optionalText(d.sortSubmssionsBy)},
                       {"groupedExport", d.includeGroupedExport ? J(*d.includeGroupedExport) : J(nullptr)},
                       {"duplication", d.duplication},
                       {"group", d.groupSubmissions},
                       {"ignoreFields", texts(d.ignoreFields)},
                       {"priorityTitles", d.priorityTitles ? texts(*d.priorityTitles) : J(nullptr)},
                       {"message", optionalText(d.submissionMessge)},
                       {"skip", skip},
                       {"hooks", hooks},
                       {"content", content},
                       {"defaultEdit", d.defaultEdit ? text(d.defaultEdit->id) : J(nullptr)},
                       {"pageActions", actions}};
    return form;
}

// ---- what the fixture says, with the settings it leaves out filled in --------

J expectFields(const J &fields, const J &lists);

// Expands one fixture entry to the full form that describeField gives. Settings read through get
// may be left out and then assert the default; those read with at must be written in the fixture,
// and a missing one throws.
J expectField(const J &field, const J &lists)
{
    const std::string kind = field.at(2).get<std::string>();
    const J given = field.at(4);
    // Returns by value, so a temporary passed as the fallback does not have to outlive the call.
    const auto get = [&](const char *key, const J &fallback) { return given.contains(key) ? given.at(key) : fallback; };
    J settings = J::object();
    if (kind == "TextFieldDef") {
        settings = {{"keyboard", get("keyboard", "text")}, {"lines", given.at("lines")}, {"max", given.at("max")},
                    {"hint", get("hint", nullptr)}};
    } else if (kind == "TitleFieldDef") {
        settings = {{"subtitle", given.at("subtitle")}, {"prominent", given.at("prominent")}};
    } else if (kind == "CheckboxFieldDef") {
        settings = {{"message", get("message", nullptr)}};
    } else if (kind == "CheckboxSetDef") {
        // Options are written in place or as a string naming a shared list. The first character of
        // the string is dropped before the lookup, so "@colours" would take the list "colours"
        // from optionLists. An unknown name throws.
        J options = given.at("options");
        if (options.is_string())
            options = lists.at(options.get<std::string>().substr(1));
        settings = {{"options", options},
                    {"dropdown", get("dropdown", false)},
                    {"single", get("single", false)},
                    {"other", get("other", nullptr)},
                    {"generator", get("generator", false)},
                    {"getMap", get("getMap", false)},
                    {"fromMap", get("fromMap", false)},
                    {"addNew", get("addNew", false)}};
    } else if (kind == "DateFieldDef") {
        settings = {{"input", given.at("input")}};
    } else if (kind == "FileFieldDef") {
        settings = {{"file", given.at("file")}};
    } else if (kind == "RepeatingFormDef") {
        settings = {{"reorderable", given.at("reorderable")},
                    {"rowRule", get("rowRule", false)},
                    {"fields", expectFields(given.at("fields"), lists)}};
    } else if (kind == "AutoCompleteDef") {
        // Suggestions are demanded of every field of this kind; the fixture has no say in it.
        settings = {{"keyboard", get("keyboard", "text")}, {"top", get("top", false)}, {"max", get("max", nullptr)},
                    {"suggestions", true}};
    } else if (kind == "AddressFieldDef") {
        // Both values are fixed here, so anything the fixture gives for an address field's
        // settings is ignored.
        settings = {{"keyboard", "text"}, {"max", 255}};
    }
    // Derived from the kind, not read from the fixture. A further kind without a result has to be
    // added to this list.
    settings["noResult"] = kind == "TitleFieldDef" || kind == "ContentFieldDef" || kind == "LinkFieldDef";
    J key = field.at(0);
    if (key == "@links/regulator")
        key = regulator.toStdString();
    return J::array({key, field.at(1), field.at(2), field.at(3), settings});
}

J expectFields(const J &fields, const J &lists)
{
    J out = J::array();
    for (const J &f : fields)
        out.push_back(expectField(f, lists));
    return out;
}

// Whether a form is multipage is not stated in the fixture but follows from its having "pages"
// instead of "fields".
J expectForm(const J &form, const J &lists)
{
    J out = {{"title", form.at("title")}, {"multipage", form.contains("pages")}};
    if (form.contains("pages")) {
        J pages = J::array();
        for (const J &page : form.at("pages"))
            pages.push_back(expectFields(page, lists));
        out["pages"] = pages;
    } else {
        out["fields"] = expectFields(form.at("fields"), lists);
    }
    const J given = form.at("options");
    const auto get = [&](const char *key, const J &fallback) { return given.contains(key) ? given.at(key) : fallback; };
    J hooks = get("hooks", J::array());
    // Lets the fixture list hooks in any order; describeForm already emits them sorted.
    std::sort(hooks.begin(), hooks.end());
    J actions = nullptr;
    if (given.contains("pageActions")) {
        actions = J::object();
        for (const auto &[page, action] : given.at("pageActions").items()) {
            actions[page] = {{"name", action.at("name")},
                             {"dynamic", action.contains("dynamic") ? action.at("dynamic") : J(false)},
                             {"message", action.contains("message") ? action.at("message") : J(nullptr)}};
        }
    }
    // An option missing from the fixture is still checked, against the default given here. Note
    // that reverseResults defaults to true, unlike the other flags.
    out["options"] = {{"reverseResults", get("reverseResults", true)},
                      {"sortBy", get("sortBy", nullptr)},
                      {"groupedExport", get("groupedExport", nullptr)},
                      {"duplication", get("duplication", false)},
                      {"group", get("group", false)},
                      {"ignoreFields", get("ignoreFields", J::array())},
                      {"priorityTitles", get("priorityTitles", nullptr)},
                      {"message", get("message", nullptr)},
                      {"skip", get("skip", nullptr)},
                      {"hooks", hooks},
                      {"content", get("content", nullptr)},
                      {"defaultEdit", get("defaultEdit", nullptr)},
                      {"pageActions", actions}};
    return out;
}

// The macro is a string literal joined to the path at compile time. A file that cannot be opened
// gives null, which the is_object check in initTestCase turns into a failure.
J loadFixture()
{
    QFile file(QStringLiteral(QUILLON_TEST_FIXTURES "/forms/catalogue.json"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Json::parse(file.readAll());
}

// Comparing text instead of JSON values lets QCOMPARE print both sides when they differ.
QString dump(const J &j)
{
    return QString::fromStdString(j.dump());
}

void storeContent(const QString &key)
{
    auto c = std::make_shared<Content>();
    c->setValue("Key", key);
    c->setValue("Content", "<p>" + key + "</p>");
    Ombrel::write(c);
}

} // namespace

// initTestCase fills the three members once, and the tests then read them. A function ending in
// _data supplies the rows for the test of the same name.
class TestCatalogue : public QObject
{
    Q_OBJECT

    J fixture;
    std::unique_ptr<AppFixture> app;
    QList<all_forms::Page> pages;

private slots:
    void initTestCase()
    {
        // Loaded first, so that an unusable fixture ends the run before the application is set up.
        fixture = loadFixture();
        QVERIFY(fixture.is_object());
        app = std::make_unique<AppFixture>();
        // The regulator's address is a setting, read when the statement's fields are first built.
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "salt-of-21-characters"},
                                              {"ids/device_salt", "device-salt-20-chars"},
                                              {"links/regulator", regulator}}));
        for (const char *key : {"EmergencyPlan", "HazardRegister", "WhyYouNeed"})
            storeContent(key);
        // Built last, once the configuration and the stored content are in place.
        pages = all_forms::pages();
    }

    void cleanupTestCase() { app.reset(); }

    void pagesAndEntries()
    {
        J built = J::array();
        for (const all_forms::Page &page : pages) {
            J entries = J::array();
            for (const auto &[button, entry] : page) {
                // An entry holds either a form definition, written as [button, id], or a reading
                // page, written as [button, object].
                if (const auto *d = std::get_if<0>(&entry)) {
                    entries.push_back(J::array({text(button), text((*d)->id)}));
                } else {
                    const all_forms::ContentPage &c = std::get<1>(entry);
                    J content = {{"content", text(c.key)}};
                    // The key is added only when a restriction is set, so the fixture must leave
                    // memberTypes out for a page without one.
                    if (c.memberTypes)
                        content["memberTypes"] = texts(*c.memberTypes);
                    entries.push_back(J::array({text(button), content}));
                }
            }
            built.push_back(entries);
        }
        QCOMPARE(dump(built), dump(fixture.at("pages")));
    }

    void everyForm_data()
    {
        QTest::addColumn<QString>("formType");
        for (const auto &[type, form] : fixture.at("forms").items())
            QTest::newRow(type.c_str()) << QString::fromStdString(type);
    }

    void everyForm()
    {
        QFETCH(QString, formType);
        std::shared_ptr<const FormDefinition> d = all_forms::definitionFor(pages, formType);
        // A form used only as the default edit of another is not found among the pages. Hazard is
        // the one form searched for such a definition; a default edit reachable only through a
        // different form would fail the check below.
        if (!d) {
            const auto hazards = all_forms::definitionFor(pages, "Hazard");
            if (hazards && hazards->defaultEdit && hazards->defaultEdit->id == formType)
                d = hazards->defaultEdit;
        }
        QVERIFY2(d, qPrintable(formType));
        QCOMPARE(d->id, formType);
        const J built = describeForm(*d);
        const J expected = expectForm(fixture.at("forms").at(formType.toStdString()), fixture.at("optionLists"));
        QCOMPARE(dump(built.at("title")), dump(expected.at("title")));
        QCOMPARE(dump(built.at("multipage")), dump(expected.at("multipage")));
        QCOMPARE(dump(built.at("options")), dump(expected.at("options")));
        // Field by field, so that a failure names the field.
        const J builtPages = built.contains("pages") ? built.at("pages") : J::array({built.at("fields")});
        // A form without pages is wrapped as a single page, so one loop serves both layouts.
        const J expectedPages = expected.contains("pages") ? expected.at("pages") : J::array({expected.at("fields")});
        QCOMPARE(builtPages.size(), expectedPages.size());
        for (size_t p = 0; p < expectedPages.size(); ++p) {
            const J &b = builtPages.at(p);
            const J &e = expectedPages.at(p);
            // Runs to the longer of the two lists so that a missing or extra field is reported.
            // With three fields built and four expected, the last round compares "(none)" with the
            // fourth expected field.
            for (size_t i = 0; i < std::max(b.size(), e.size()); ++i)
                QCOMPARE(i < b.size() ? dump(b.at(i)) : QStringLiteral("(none)"),
                         i < e.size() ? dump(e.at(i)) : QStringLiteral("(none)"));
        }
    }

    // Covers the direction everyForm cannot: its rows come from the fixture, so a built form
    // absent there would go unnoticed. Lists are compared, not sets, so an id built twice fails
    // too.
    void everyFormOfTheFixtureIsBuilt()
    {
        QStringList built;
        for (const auto &d : all_forms::definitions(pages)) {
            built << d->id;
            if (d->defaultEdit)
                built << d->defaultEdit->id;
        }
        QStringList expected;
        for (const auto &[type, form] : fixture.at("forms").items())
            expected << QString::fromStdString(type);
        built.sort();
        expected.sort();
        QCOMPARE(built, expected);
    }

    // Each call of pages() makes new definition objects, yet their field objects are the same.
    // Both checks compare pointers, not contents. This sharing is why settings that affect fields
    // must be in place before the first build.
    void definitionsAreNewFieldListsShared()
    {
        const QList<all_forms::Page> again = all_forms::pages();
        const auto first = all_forms::definitionFor(pages, "StarterSiteCheck");
        const auto second = all_forms::definitionFor(again, "StarterSiteCheck");
        QVERIFY(first != second);
        QVERIFY(first->allFields().first() == second->allFields().first());
    }

    void pageActionsHaveActions()
    {
        const auto jsa = all_forms::definitionFor(pages, "JobSafetyAnalysis");
        QVERIFY(jsa->specialPageActions->value(2).action);
        QVERIFY(jsa->specialPageActions->value(3).action);
        // Page 1 decides from the values entered: "High" and no answer at all give no action,
        // "LOW" gives one. The last check also shows that the entry exists, since value() on a
        // missing key would return a default one.
        QVERIFY(!jsa->specialPageActions->value(1).actionFor(ValueMap{{"HazardAssessment", Value("High")}}));
        QVERIFY(!jsa->specialPageActions->value(1).actionFor(ValueMap{}));
        QVERIFY(jsa->specialPageActions->value(1).actionFor(ValueMap{{"HazardAssessment", Value("LOW")}}));
    }

    void memberTypesOfReadingPages_data()
    {
        QTest::addColumn<QString>("memberType");
        QTest::addColumn<bool>("shown");
        QTest::newRow("d") << "d" << false;
        QTest::newRow("V") << "V" << true;
        QTest::newRow("no type counts as c") << QString() << false;
    }

    void memberTypesOfReadingPages()
    {
        QFETCH(QString, memberType);
        QFETCH(bool, shown);
        // Picked by position, counted from zero: the sixth entry of the second page. Reordering
        // the catalogue means changing these indices, and the key check below catches a different
        // reading page at that place.
        const all_forms::ContentPage &cross = std::get<1>(pages.at(1).at(5).second);
        QCOMPARE(cross.key, QStringLiteral("CrossContamination"));
        QCOMPARE(cross.isShownTo(memberType), shown);
        // The first entry of the first page serves as the contrast: it must be shown for each
        // member type in the rows, including the empty one.
        QVERIFY(std::get<1>(pages.at(0).at(0).second).isShownTo(memberType));
    }
};

// Runs under a QCoreApplication, without a GUI. The moc include that follows is needed because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
