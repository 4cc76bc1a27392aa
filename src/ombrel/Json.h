#pragma once

#include "Utf8.h"
#include "Value.h"

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ombrel {

using OrderedJson = nlohmann::ordered_json;

class JsonError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// JSON that keeps member order both ways.
namespace Json {

// Far above any record the application writes; what readers and writers of
// nested values recurse through stays well inside a thread's stack.
inline constexpr int maxDepth = 512;

// Throws JsonError on malformed input and on arrays and objects nested deeper
// than maxDepth.
OrderedJson parse(const QByteArray &utf8);
Value parseValue(const QByteArray &utf8);

Value toValue(const OrderedJson &json);
// Dates become ISO text, big integers decimal text, sets arrays, records their ID.
OrderedJson fromValue(const Value &value);

// Compact text, as UTF-8 bytes; invalid UTF-8 inside texts is replaced.
QByteArray dump(const OrderedJson &json);
QByteArray dumpValue(const Value &value);

inline std::string toStd(const QString &s) { return s.toStdString(); }
inline QString toQt(const std::string &s) { return utf8Text(s); }

} // namespace Json
} // namespace ombrel
