#pragma once

// Submission schemas and data sets in wire form, written by hand rather than
// by the serializer under test, for the sync server's tests.

#include "WireHelpers.h"

namespace testsupport::wire {

inline Json field(const char *name, const char *type)
{
    Json f = Json::object();
    f["name"] = name;
    f["dataType"] = type;
    return f;
}

// A submission schema: ID, State, Data, FormType, Created at positions 0 to
// 4, then `extraFields`.
inline Json submissionSchema(const Json &extraFields = Json::array())
{
    Json fields = Json::array({field("ID", "String"), field("State", "String"), field("Data", "String"),
                               field("FormType", "String"), field("Created", "Date")});
    for (const Json &f : extraFields)
        fields.push_back(f);
    Json schema = Json::object();
    schema["name"] = "QVLFormSubmission";
    schema["fields"] = fields;
    return schema;
}

inline Json dataSet(const Json &objects, Json schemas)
{
    Json set = Json::object();
    set["metaData"] = Json::object();
    set["metaData"]["updateTime"] = "Tue Mar 5 2024 02:30:00 PM";
    set["metaData"]["databaseVersion"] = "0";
    set["metaData"]["ombrelVersion"] = "0.1.1";
    set["schemas"] = std::move(schemas);
    set["objects"] = objects;
    return set;
}

} // namespace testsupport::wire
