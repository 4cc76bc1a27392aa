/*
 * Implements a dynamic value on top of a variant, and the insertion-ordered map it can hold. The
 * variant's index is the value's type; the conversions switch on it and return a neutral default
 * for kinds they do not convert. Lists, sets and maps sit behind shared pointers, so copying a
 * Value copies a pointer, and listRef and mapRef give the Value its own container before a write.
 * ValueMap finds keys by scanning its entry list while it is small and through a hash of positions
 * once it has grown past kLinear.
 */
#include "Value.h"

#include "DataObject.h"

#include <QLocale>
#include <cmath>

namespace ombrel {

namespace {
const ValueList &emptyList()
{
    static const ValueList l;
    return l;
}
const ValueMap &emptyMap()
{
    static const ValueMap m;
    return m;
}

QString doubleText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Whole numbers keep a decimal part, so 1.0 gives "1.0" and can be told from the integer 1.
    // From 1e21 on, the shortest form below takes over.
    if (d == std::floor(d) && std::fabs(d) < 1e21)
        return QString::number(d, 'f', 0) + QStringLiteral(".0");
    // The fewest digits that still read back as the same double.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}
} // namespace

Value::Value(const ValueMap &m) : m_v(std::make_shared<ValueMap>(m)) {}
// A null pointer leaves the value Null, so an Object made here holds a record; toText and typeText
// dereference it without a check.
Value::Value(std::shared_ptr<DataObject> o)
{
    if (o)
        m_v = std::move(o);
}

// Items go in one by one, so of equal items the first keeps its place. Each insertion scans the
// set, which makes the cost quadratic for long lists.
Value Value::set(const ValueList &items)
{
    Value v;
    v.m_v = SetBox{std::make_shared<ValueList>()};
    for (const Value &item : items)
        v.insertIntoSet(item);
    return v;
}

Value Value::fromStringList(const QStringList &items)
{
    ValueList l;
    l.reserve(items.size());
    for (const QString &s : items)
        l.append(Value(s));
    return Value(l);
}

// Works because Storage lists its alternatives in the same order as the Type enumerators; a change
// to one list needs the same change in the other.
Value::Type Value::type() const
{
    return static_cast<Type>(m_v.index());
}

bool Value::toBool() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v);
    case Type::Int: return std::get<qint64>(m_v) != 0;
    // Only the word "true", in any letter case, counts; "1" gives false.
    case Type::String: return std::get<QString>(m_v).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    default: return false;
    }
}

qint64 Value::toInt() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v) ? 1 : 0;
    case Type::Int: return std::get<qint64>(m_v);
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    case Type::Double: return qint64(std::get<double>(m_v));
    case Type::BigInt: return std::get<BigInt>(m_v).toInt64();
    // Text that is not entirely a whole number gives 0, for instance "2.5".
    case Type::String: return std::get<QString>(m_v).trimmed().toLongLong();
    default: return 0;
    }
}

double Value::toDouble() const
{
    switch (type()) {
    case Type::Int: return double(std::get<qint64>(m_v));
    case Type::Double: return std::get<double>(m_v);
    case Type::BigInt: return std::get<BigInt>(m_v).toString().toDouble();
    case Type::String: return std::get<QString>(m_v).trimmed().toDouble();
    default: return 0.0;
    }
}

BigInt Value::toBigInt() const
{
    switch (type()) {
    case Type::BigInt: return std::get<BigInt>(m_v);
    case Type::Int: return BigInt(std::get<qint64>(m_v));
    case Type::String: return BigInt::parse(std::get<QString>(m_v)).value_or(BigInt());
    default: return BigInt();
    }
}

QString Value::toStringValue() const
{
    return type() == Type::String ? std::get<QString>(m_v) : QString();
}

DateTime Value::toDateTime() const
{
    return type() == Type::DateTime ? std::get<DateTime>(m_v) : DateTime();
}

// The reference points into this value's storage, or to one shared empty list for other kinds, so
// it must not outlive the value or a change to it.
const ValueList &Value::toList() const
{
    if (type() == Type::List)
        return *std::get<std::shared_ptr<ValueList>>(m_v);
    if (type() == Type::Set)
        return *std::get<SetBox>(m_v).items;
    return emptyList();
}

const ValueMap &Value::toMap() const
{
    return type() == Type::Map ? *std::get<std::shared_ptr<ValueMap>>(m_v) : emptyMap();
}

std::shared_ptr<DataObject> Value::toObject() const
{
    return type() == Type::Object ? std::get<std::shared_ptr<DataObject>>(m_v) : nullptr;
}

// Any value that is neither a list nor a set, not just null, is discarded for an empty list. A set
// hands out its list directly, so appending through this reference bypasses the duplicate check
// that insertIntoSet makes.
ValueList &Value::listRef()
{
    if (type() == Type::Set) {
        auto &p = std::get<SetBox>(m_v).items;
        if (p.use_count() > 1)
            p = std::make_shared<ValueList>(*p);
        return *p;
    }
    if (type() != Type::List)
        m_v = std::make_shared<ValueList>();
    auto &p = std::get<std::shared_ptr<ValueList>>(m_v);
    // Another Value still holds this list, so this one takes a copy before the caller writes. A
    // Value copied afterwards shares the list again, so call listRef afresh instead of keeping an
    // old reference.
    if (p.use_count() > 1)
        p = std::make_shared<ValueList>(*p);
    return *p;
}

// Detaches like listRef; a value of any other kind, lists and sets included, is replaced by an
// empty map.
ValueMap &Value::mapRef()
{
    if (type() != Type::Map)
        m_v = std::make_shared<ValueMap>();
    auto &p = std::get<std::shared_ptr<ValueMap>>(m_v);
    if (p.use_count() > 1)
        p = std::make_shared<ValueMap>(*p);
    return *p;
}

void Value::insertIntoSet(const Value &v)
{
    // Whatever else was held, a list included, is dropped and an empty set takes its place.
    if (type() != Type::Set)
        m_v = SetBox{std::make_shared<ValueList>()};
    ValueList &items = listRef();
    // Equality is that of operator==, so a set holding the integer 1 does not take in the double
    // 1.0.
    if (!items.contains(v))
        items.append(v);
}

QString Value::toText() const
{
    switch (type()) {
    case Type::Null: return QStringLiteral("null");
    case Type::Bool: return std::get<bool>(m_v) ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int: return QString::number(std::get<qint64>(m_v));
    case Type::BigInt: return std::get<BigInt>(m_v).toString();
    case Type::Double: return doubleText(std::get<double>(m_v));
    case Type::String: return std::get<QString>(m_v);
    case Type::DateTime: return std::get<DateTime>(m_v).toString();
    case Type::List:
    case Type::Set: {
        QStringList parts;
        for (const Value &v : toList())
            parts << v.toText();
        const QString inner = parts.join(QStringLiteral(", "));
        // toList serves both kinds, so only the brackets tell them apart: [1, 2] is a list, {1, 2}
        // a set.
        return type() == Type::List ? u'[' + inner + u']' : u'{' + inner + u'}';
    }
    case Type::Map: {
        QStringList parts;
        for (const auto &[k, v] : toMap())
            parts << k + QStringLiteral(": ") + v.toText();
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    case Type::Object: return QStringLiteral("Instance of '%1'").arg(toObject()->getClassName());
    }
    return {};
}

QString Value::typeText() const
{
    switch (type()) {
    case Type::String: return QStringLiteral("DataType.String");
    case Type::Int: return QStringLiteral("DataType.Int");
    case Type::BigInt: return QStringLiteral("DataType.Long");
    case Type::Bool: return QStringLiteral("DataType.Bool");
    case Type::Double: return QStringLiteral("DataType.Double");
    case Type::DateTime: return QStringLiteral("DataType.Date");
    case Type::Object: return toObject()->getClassName();
    // Lists, maps and sets end up here together with null.
    default: return QStringLiteral("null");
    }
}

bool Value::operator==(const Value &o) const
{
    if (type() != o.type()) {
        // Int and Double compare by numeric value, so 1 equals 1.0. A BigInt equals only another
        // BigInt.
        if (isNumber() && o.isNumber() && !isBigInt() && !o.isBigInt())
            return toDouble() == o.toDouble();
        return false;
    }
    switch (type()) {
    case Type::Null: return true;
    case Type::List:
    // Elements are compared position by position.
    case Type::Set: return toList() == o.toList();
    case Type::Map: return toMap() == o.toMap();
    // Compares pointers: two records with the same contents are still different values.
    case Type::Object: return toObject() == o.toObject();
    case Type::Bool: return std::get<bool>(m_v) == std::get<bool>(o.m_v);
    case Type::Int: return std::get<qint64>(m_v) == std::get<qint64>(o.m_v);
    case Type::BigInt: return std::get<BigInt>(m_v) == std::get<BigInt>(o.m_v);
    case Type::Double: return std::get<double>(m_v) == std::get<double>(o.m_v);
    case Type::String: return std::get<QString>(m_v) == std::get<QString>(o.m_v);
    case Type::DateTime: return std::get<DateTime>(m_v) == std::get<DateTime>(o.m_v);
    }
    return false;
}

// A key given twice keeps its first place and takes the last value.
ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    for (const auto &e : entries)
        insert(e.first, e.second);
}

Value ValueMap::value(const QString &key, const Value &fallback) const
{
    const Value *v = find(key);
    return v ? *v : fallback;
}

qsizetype ValueMap::indexOf(const QString &key) const
{
    // The hash is filled only above kLinear entries; at or below that it is empty and the scan has
    // to answer.
    if (m_entries.size() > kLinear) {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? -1 : *it;
    }
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first == key)
            return i;
    }
    return -1;
}

// The pointer leads into the entry list and is good only until the map next changes.
const Value *ValueMap::find(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &m_entries[i].second;
}

// The caller must have made sure that the key is absent, since no check is made here and a second
// entry would break the one-entry-per-key rule.
Value &ValueMap::append(const QString &key, const Value &v)
{
    m_entries.append({key, v});
    // The 17th entry is the first to need the hash, so all 17 are indexed at once; later ones add
    // just their own position.
    if (m_entries.size() == kLinear + 1)
        reindex();
    else if (m_entries.size() > kLinear)
        m_index.insert(key, m_entries.size() - 1);
    return m_entries.last().second;
}

void ValueMap::insert(const QString &key, const Value &v)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        m_entries[i].second = v;
    else
        append(key, v);
}

// Reading a missing key through this adds it with a null value; use find or value to look without
// changing the map. The reference lasts until the next change.
Value &ValueMap::operator[](const QString &key)
{
    const qsizetype i = indexOf(key);
    return i >= 0 ? m_entries[i].second : append(key, Value());
}

bool ValueMap::remove(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    m_entries.removeAt(i);
    // Removal moves every later entry down by one, so stored positions are rebuilt. Going from 17
    // entries to 16 empties the hash and lookups return to scanning.
    reindex();
    return true;
}

void ValueMap::clear()
{
    m_entries.clear();
    m_index.clear();
}

QStringList ValueMap::keys() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const auto &e : m_entries)
        out << e.first;
    return out;
}

bool ValueMap::operator==(const ValueMap &o) const
{
    if (size() != o.size())
        return false;
    // Keys are unique and the sizes match, so finding each of our keys in the other map also rules
    // out extra keys there.
    for (const auto &[k, v] : m_entries) {
        const Value *other = o.find(k);
        if (!other || *other != v)
            return false;
    }
    return true;
}

void ValueMap::reindex()
{
    m_index.clear();
    if (m_entries.size() <= kLinear)
        return;
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_index.insert(m_entries[i].first, i);
}

} // namespace ombrel
