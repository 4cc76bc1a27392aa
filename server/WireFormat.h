#pragma once

#include <QByteArray>
#include <QString>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qserver {

using Json = nlohmann::ordered_json;

// A data set that cannot be accepted; the text says why, without echoing values.
class BadDataSet : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct WireSchema
{
    QString name;
    Json fields = Json::array(); // field objects by position, "ID" and "State" first
    QStringList fieldNames;      // the same, names only
    // Every field besides ID and State, shared by all records of this schema:
    // a copy per record would grow with records x fields, not with the body.
    std::shared_ptr<const QSet<QString>> senderFields = std::make_shared<QSet<QString>>();
};

// One record of a received data set, turned from positions into field names.
struct WireRecord
{
    QString className;
    QString id;
    bool deleted = false;
    Json values = Json::object(); // name -> value, only fields that have one, never ID or State
    std::shared_ptr<const QSet<QString>> senderFields; // the sender's schema's, see WireSchema
};

struct IncomingDataSet
{
    std::vector<WireSchema> schemas;
    std::vector<WireRecord> records;
};

struct StoredRecord
{
    QString className;
    QString id;
    QString state;
    qint64 version = 0;
    Json fields = Json::object(); // name -> value
};

namespace WireFormat {

inline constexpr const char *libraryVersion = "0.1.1";
inline constexpr int maxJsonDepth = 64;

// Parses JSON text, refusing nesting deeper than `maxDepth` (deep nesting
// would exhaust the stack when the value is later written out) and objects
// so wide that reading them would take minutes.
std::optional<Json> parseJson(const QByteArray &bytes, int maxDepth = maxJsonDepth);

// A database version written as decimal digits, 0 up to the largest 64-bit
// integer; nothing for any other text.
std::optional<qint64> versionNumber(const QString &digits);

// Checks a received data set completely; throws BadDataSet at the first problem.
IncomingDataSet parse(const QByteArray &bytes);

// The account's latest schema for a class, as received (field objects), if any.
using SchemaSource = std::function<std::optional<Json>(const QString &className)>;

// A data set of `records` (deleted ones as ID and state only) with the schemas
// of their classes, positions agreeing with "data".
QByteArray build(qint64 databaseVersion, const std::vector<StoredRecord> &records, const SchemaSource &schemaFor);

} // namespace WireFormat

} // namespace qserver
