/*
 * Builds a fixed set of sample schemas and records for an account, in the same form as data sent
 * in by a client. dataSet puts the schemas of three classes first, then adds one member record,
 * the pages and the hazards from the constant tables. builtinSchema and record both take their
 * field lists from builtinFieldNames, so a record and its schema agree on the fields. Nothing is
 * written here: the caller receives the finished set. The record ids and values depend only on the
 * tables and the account, never on the clock or on chance.
 */
#include "DemoSeed.h"

#include "BuiltinSchemas.h"
#include "DateTime.h"
#include "StorageFormat.h"

namespace qserver::DemoSeed {

namespace {

// One row becomes one Content record: id is the record's own id, while key, title and html go into
// its values. Only html is markup, so an ampersand is written as &amp; there but stays bare in
// title and key.
struct Page
{
    // Fixed ids make a repeated run name the same records instead of adding new ones. Changing an
    // id here would therefore seed a further record beside the old one.
    const char *id;
    const char *key;
    const char *title;
    const char *html;
};

// Fresh demo text. The placeholders in square brackets are filled in by the
// application with the business's own details.
const Page pages[] = {
    {"demo-content-policy", "H&SPolicy", "Health & Safety Policy",
     "<h1>Health &amp; Safety Policy</h1>\n"
     "<p>[company_name] is committed to a workplace where everyone goes home unharmed at the end of each day.</p>\n"
     "<h2>Our commitments</h2>\n"
     "<ul>\n"
     "<li>Find hazards before work starts and control them at the source wherever we can.</li>\n"
     "<li>Give every worker the induction, training and protective equipment their tasks need.</li>\n"
     "<li>Record every injury, incident and near miss, and learn from each one.</li>\n"
     "<li>Talk about safety at our regular toolbox meetings and act on what we hear.</li>\n"
     "</ul>\n"
     "<p>Every worker has the right to stop a task they believe is unsafe and to raise it without blame.</p>\n"
     "<table style=\"width: 448px; height: 128px;\"><tr><td>Signed: [manager_name]</td></tr>"
     "<tr><td>Issued: [issue_date]</td></tr><tr><td>Review by: [expiry_date]</td></tr></table>\n"},
    {"demo-content-why", "WhyYouNeed", "Why You Need This Kit",
     "<h1>Why you need this kit</h1>\n"
     "<p>Small teams carry the same duty of care as large ones, with fewer people to share the paperwork.</p>\n"
     "<p>This kit keeps the records a business like [company_name] is expected to hold, in one place and up to "
     "date:</p>\n"
     "<ol>\n"
     "<li>a register of the hazards on your jobs and how you control them;</li>\n"
     "<li>reports of injuries and incidents, with their investigations;</li>\n"
     "<li>inductions and training for everyone who works with you;</li>\n"
     "<li>notes from your safety meetings.</li>\n"
     "</ol>\n"
     "<p>Kit issued to [manager_name] on [issue_date]; it runs until [expiry_date].</p>\n"},
    {"demo-content-cross", "CrossContamination", "Cross Contamination Control",
     "<h1>Cross contamination control</h1>\n"
     "<p>Moving between sites can carry soil, seeds, chemicals and germs from one place to the next.</p>\n"
     "<h3>Before you leave a site</h3>\n"
     "<ul>\n"
     "<li>Brush down boots and tools over the site you are leaving.</li>\n"
     "<li>Bag used gloves and wipes; never shake them out in the van.</li>\n"
     "<li>Keep clean and dirty equipment in separate, labelled tubs.</li>\n"
     "</ul>\n"
     "<p>Questions? Ask [manager_name] at [company_name].</p>\n"},
    {"demo-content-emergency", "EmergencyPlan", "Emergency Plan",
     "<h2>In an emergency</h2>\n"
     "<p>Make the area safe, care for anyone hurt, then call for help.</p>\n"
     "<p>Emergency services: <a href=\"http://tel:111\">111</a><br>\n"
     "Office of [company_name]: <a href=\"http://tel:5550100\">555 0100</a></p>\n"
     "<p>Practise this plan with your team at least once a year and record each drill below.</p>\n"},
    {"demo-content-hazards", "HazardRegister", "Hazard Register",
     "<p>List every hazard your work brings, the harm it could do and the controls you use. The entries "
     "supplied with the kit are a starting point: add your own controls and review dates to them.</p>\n"},
};

// One row becomes one DefaultRecord. The four texts after id do not become fields of their own:
// dataSet packs them into a single JSON text.
struct Hazard
{
    const char *id;
    const char *hazard;
    // Several choices share one string: "Falls`Broken bones" stands for two of them. A backtick
    // inside a choice would split it.
    const char *harm;
    // One control per line, so the entry for working at height holds three.
    const char *controls;
    const char *assess;
};

// Harm and assessment choices are stored as the check-box sets store them: joined with backticks.
const Hazard hazards[] = {
    {"demo-hazard-height", "Working at height", "Falls`Broken bones",
     "Use a ladder rated for the load and set at a safe angle\nKeep three points of contact\n"
     "Use scaffolding or edge protection on roofs",
     "Daily`Regular Site Audits"},
    {"demo-hazard-electrical", "Power tools and extension leads", "Electric shock`Burns",
     "Inspect leads and plugs before each use\nPlug in through a residual current device\n"
     "Tag out damaged tools until repaired",
     "Test & Tag at 6 monthly intervals`Weekly"},
    {"demo-hazard-lifting", "Manual handling", "Back Injury`Strains",
     "Plan the lift and clear the route first\nUse trolleys or a second person for heavy items\n"
     "Lift with bent knees and a straight back",
     "Constant"},
    {"demo-hazard-noise", "Noise from machinery", "Ear injury",
     "Wear ear protection near saws, grinders and compressors\nChoose quieter equipment when replacing it",
     "Regular Site Audits"},
    {"demo-hazard-sun", "Working outdoors in the sun", "Sunburn`Cancer",
     "Wear a hat, long sleeves and sunscreen\nSchedule heavy work for the cooler hours\nDrink water often",
     "Daily"},
};

// Lists the field names of a built-in class without its first two entries, and gives an empty list
// for a class that has no schema.
QStringList builtinFieldNames(const QString &className)
{
    QStringList names;
    const auto fields = BuiltinSchemas::fields(className);
    // Starts at 2 because builtinSchema puts ID and State in front by itself; starting at 0 would
    // send the leading entries along as ordinary fields. The null test sits in the loop condition,
    // so an unknown class never reaches size().
    for (std::size_t i = 2; fields && i < fields->size(); ++i)
        names << QString::fromStdString((*fields)[i].value("name", std::string()));
    return names;
}

// Describes a built-in class the way an incoming schema does. The class must exist in
// BuiltinSchemas, because the field list is dereferenced without a test.
WireSchema builtinSchema(const QString &className)
{
    WireSchema s;
    s.name = className;
    s.fields = *BuiltinSchemas::fields(className);
    s.fieldNames = QStringList{QStringLiteral("ID"), QStringLiteral("State")} + builtinFieldNames(className);
    // Kept in a local because both iterators below must come from the same list; two separate
    // calls would return two unrelated ones.
    const QStringList names = builtinFieldNames(className);
    s.senderFields = std::make_shared<QSet<QString>>(names.cbegin(), names.cend());
    return s;
}

// Wraps values as an incoming record. Its senderFields come from the class and not from values, so
// they name fields the record leaves unset too: a hazard fills only Data and FormType, yet lists
// every name builtinFieldNames gives for DefaultRecord.
WireRecord record(const QString &className, const QString &id, Json values)
{
    WireRecord r;
    r.className = className;
    r.id = id;
    r.values = std::move(values);
    const QStringList names = builtinFieldNames(className);
    r.senderFields = std::make_shared<QSet<QString>>(names.cbegin(), names.cend());
    return r;
}

} // namespace

IncomingDataSet dataSet(const Account &account)
{
    IncomingDataSet set;
    // These are the classes of the records added below. A record of a further class needs its name
    // here as well.
    for (const char *className : {"Member", "Content", "DefaultRecord"})
        set.schemas.push_back(builtinSchema(QString::fromLatin1(className)));

    // Registered when the account was made, so seeding again gives the same record.
    const ombrel::DateTime registered = ombrel::DateTime::fromMSecsSinceEpoch(account.createdMs).withoutFractions();
    Json member = Json::object();
    member["Type"] = "v";
    // The account's e-mail serves twice, here and as UserName, so the profile matches the account
    // it is seeded for. The other personal details are invented constants.
    member["Email"] = account.email.toStdString();
    member["FirstName"] = "Aroha";
    member["Surname"] = "Pennington";
    member["PersonTitle"] = "Ms";
    member["UserName"] = account.email.toStdString();
    member["AddressLine1"] = "14 Kiln Street";
    member["AddressLine2"] = "Unit 3";
    member["City"] = "Ferndale";
    member["RegistrationDate"] = ombrel::StorageFormat::formatDate(registered).toStdString();
    member["MobileNumber"] = "021 555 0147";
    member["BusinessName"] = "Pennington Joinery & Fitout";
    // Uses the account's own member id, unlike the pages and hazards, whose ids are the same for
    // whichever account is seeded.
    set.records.push_back(record(QStringLiteral("Member"), account.memberId, std::move(member)));

    for (const Page &p : pages) {
        Json values = Json::object();
        values["Title"] = p.title;
        values["Content"] = p.html;
        values["Key"] = p.key;
        set.records.push_back(record(QStringLiteral("Content"), QString::fromLatin1(p.id), std::move(values)));
    }

    for (const Hazard &h : hazards) {
        Json data = Json::object();
        data["Hazard"] = h.hazard;
        data["HarmText"] = h.harm;
        data["Controls"] = h.controls;
        data["AssessText"] = h.assess;
        Json values = Json::object();
        // Data holds JSON as text, not as a nested object. The noise entry thus ends up with two
        // values: FormType "Hazard", and a Data string that contains Hazard, HarmText, Controls
        // and AssessText.
        values["Data"] = data.dump();
        values["FormType"] = "Hazard";
        set.records.push_back(record(QStringLiteral("DefaultRecord"), QString::fromLatin1(h.id), std::move(values)));
    }
    return set;
}

} // namespace qserver::DemoSeed
