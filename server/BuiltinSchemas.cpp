/*
 * Builds the field list of a record class from tables written into the code. fields() compares the
 * class name with the names it knows and hands that class's own name and type pairs to make(),
 * which puts the two common fields in front. Nothing is cached or shared: each call builds a new
 * list that the caller may change.
 */
#include "BuiltinSchemas.h"

#include <utility>
#include <vector>

namespace qserver::BuiltinSchemas {

namespace {

using Fields = std::vector<std::pair<const char *, const char *>>;

nlohmann::ordered_json make(const Fields &own)
{
    // ordered_json keeps insertion order, so "name" stays ahead of "dataType" in the output; plain
    // json would sort the keys and swap them.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    auto add = [&](const char *name, const char *type) {
        nlohmann::ordered_json field = nlohmann::ordered_json::object();
        field["name"] = name;
        field["dataType"] = type;
        list.push_back(std::move(field));
    };
    // The common fields lead, so DefaultRecord's table of two yields four entries: ID, State,
    // Data, FormType.
    add("ID", "String");
    add("State", "String");
    for (const auto &[name, type] : own)
        add(name, type);
    return list;
}

} // namespace

std::optional<nlohmann::ordered_json> fields(const QString &className)
{
    if (className == QLatin1String("QVLFormSubmission"))
        return make({{"Data", "String"},
                     {"Lat", "Double"},
                     {"Lng", "Double"},
                     {"Created", "Date"},
                     {"LastEdited", "Date"},
                     {"FormType", "String"},
                     {"Details", "String"},
                     {"FranchiseGroup", "String"},
                     {"FranchiseManager", "String"},
                     {"FranchiseNumber", "String"},
                     {"ContactName", "String"},
                     {"CustomerName", "String"},
                     {"LegacyID", "Int"},
                     {"Processed", "Bool"}});
    if (className == QLatin1String("DefaultRecord"))
        return make({{"Data", "String"}, {"FormType", "String"}});
    if (className == QLatin1String("Content"))
        return make({{"Title", "String"}, {"Content", "String"}, {"Key", "String"}});
    if (className == QLatin1String("Member"))
        return make({{"Type", "String"},
                     {"Email", "String"},
                     {"FirstName", "String"},
                     {"Surname", "String"},
                     {"PersonTitle", "String"},
                     {"UserName", "String"},
                     {"AddressLine1", "String"},
                     {"AddressLine2", "String"},
                     {"City", "String"},
                     {"RegistrationDate", "Date"},
                     {"MobileNumber", "String"},
                     {"LastAuth", "Date"},
                     {"BusinessName", "String"}});
    // Names are compared with case, so "member" ends here too. No value means an unknown class,
    // which callers can tell from a list.
    return std::nullopt;
}

} // namespace qserver::BuiltinSchemas
