#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace qserver {

// The field lists of the application's four record classes, as wire-format
// field objects beginning with "ID" and "State". Used for records that no
// device has described yet (seeded data, copies made by sharing codes).
namespace BuiltinSchemas {

std::optional<nlohmann::ordered_json> fields(const QString &className);

} // namespace BuiltinSchemas

} // namespace qserver
