/*
 * Converts between JSON bytes, nlohmann's ordered tree and the program's Value. Reading goes from
 * parse, which checks the nesting first, to toValue; writing goes from fromValue to dump. Both
 * conversions call themselves for nested values. The way back is not exact: dates, big integers,
 * sets and records are written as plainer JSON and read back as texts, lists or whatever the ID
 * was.
 */
#include "Json.h"

#include "DataObject.h"

#include <algorithm>
#include <string>

namespace ombrel::Json {

namespace {

// Brackets outside strings, counted before the parser builds anything.
void checkDepth(const QByteArray &utf8)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Going byte by byte is enough for UTF-8, because no byte of a multi-byte character equals a
    // quote, a backslash or a bracket. The escape flag keeps the quote in \" from ending the
    // string.
    for (const char c : utf8) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                throw JsonError("JSON nested more than " + std::to_string(maxDepth) + " levels deep");
            break;
        case ']':
        case '}':
            // Stops at zero so that stray closing brackets cannot offset later opening ones and
            // let deeper nesting through; the parser reports the imbalance itself.
            depth = std::max(0, depth - 1);
            break;
        default:
            break;
        }
    }
}

} // namespace

OrderedJson parse(const QByteArray &utf8)
{
    checkDepth(utf8);
    try {
        return OrderedJson::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const nlohmann::json::exception &e) {
        // Turns the library's parse errors into JsonError, so callers can catch malformed and too
        // deeply nested input as one type.
        throw JsonError(e.what());
    }
}

Value parseValue(const QByteArray &utf8)
{
    return toValue(parse(utf8));
}

Value toValue(const OrderedJson &json)
{
    switch (json.type()) {
    case OrderedJson::value_t::null:
    case OrderedJson::value_t::discarded:
        return {};
    case OrderedJson::value_t::boolean:
        return json.get<bool>();
    case OrderedJson::value_t::number_integer:
        return Value(qint64(json.get<std::int64_t>()));
    // The parser gives non-negative integers this type, so a plain 5 arrives here too. Up to
    // 9223372036854775807 it becomes an ordinary integer; 9223372036854775808 and above no longer
    // fit qint64 and become a BigInt.
    case OrderedJson::value_t::number_unsigned: {
        const std::uint64_t u = json.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return Value(qint64(u));
        return Value(*BigInt::parse(QString::number(u)));
    }
    case OrderedJson::value_t::number_float:
        return json.get<double>();
    case OrderedJson::value_t::string:
        return toQt(json.get_ref<const std::string &>());
    case OrderedJson::value_t::array: {
        ValueList list;
        list.reserve(qsizetype(json.size()));
        for (const auto &item : json)
            list.append(toValue(item));
        return list;
    }
    case OrderedJson::value_t::object: {
        ValueMap map;
        for (auto it = json.begin(); it != json.end(); ++it)
            map.insert(toQt(it.key()), toValue(it.value()));
        return map;
    }
    case OrderedJson::value_t::binary:
        return {};
    }
    return {};
}

OrderedJson fromValue(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Bool: return value.toBool();
    case Value::Type::Int: return std::int64_t(value.toInt());
    // Written as text because JSON readers often hold numbers as doubles, which lose digits above
    // 2^53. Reading it back with toValue gives a string, which the caller has to convert.
    case Value::Type::BigInt: return toStd(value.toBigInt().toString());
    case Value::Type::Double: return value.toDouble();
    case Value::Type::String: return toStd(value.toStringValue());
    case Value::Type::DateTime: return toStd(value.toDateTime().toIso8601());
    case Value::Type::List:
    case Value::Type::Set: {
        OrderedJson arr = OrderedJson::array();
        for (const Value &v : value.toList())
            arr.push_back(fromValue(v));
        return arr;
    }
    case Value::Type::Map: {
        OrderedJson obj = OrderedJson::object();
        for (const auto &[k, v] : value.toMap())
            obj[toStd(k)] = fromValue(v);
        return obj;
    }
    case Value::Type::Object: {
        // Writes only the ID and not the record's fields, so records that refer to each other
        // cannot send this function round in circles.
        auto o = value.toObject();
        return fromValue(o->getValue(QStringLiteral("ID"), true));
    }
    }
    return nullptr;
}

QByteArray dump(const OrderedJson &json)
{
    // The indent of -1 gives one line, and false leaves non-ASCII characters unescaped. Without
    // the replace handler, dump would throw on invalid UTF-8.
    const std::string text = json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray dumpValue(const Value &value)
{
    return dump(fromValue(value));
}

} // namespace ombrel::Json
