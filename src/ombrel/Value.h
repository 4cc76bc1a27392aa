#pragma once

#include "BigInt.h"
#include "DateTime.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <variant>

namespace ombrel {

class DataObject;
class Value;
class ValueMap;
using ValueList = QList<Value>;

// One dynamic value: what a record field, a form value or a JSON node holds.
// Lists, maps and sets share their storage until written to.
class Value
{
public:
    enum class Type { Null, Bool, Int, BigInt, Double, String, DateTime, List, Map, Set, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(qint64(i)) {}
    Value(qint64 i) : m_v(i) {}
    Value(double d) : m_v(d) {}
    Value(const BigInt &b) : m_v(b) {}
    Value(const QString &s) : m_v(s) {}
    Value(const char *s) : m_v(QString::fromUtf8(s)) {}
    Value(const DateTime &d) : m_v(d) {}
    Value(const ValueList &l) : m_v(std::make_shared<ValueList>(l)) {}
    Value(const ValueMap &m);
    Value(std::shared_ptr<DataObject> o);

    // A set keeps insertion order and holds each value once.
    static Value set(const ValueList &items = {});
    static Value fromStringList(const QStringList &items);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isInt() const { return type() == Type::Int; }
    bool isBigInt() const { return type() == Type::BigInt; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInt() || isDouble() || isBigInt(); }
    bool isString() const { return type() == Type::String; }
    bool isDateTime() const { return type() == Type::DateTime; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }
    bool isSet() const { return type() == Type::Set; }
    bool isObject() const { return type() == Type::Object; }

    bool toBool() const;
    qint64 toInt() const;
    double toDouble() const;
    BigInt toBigInt() const;
    QString toStringValue() const; // the text held, or empty text for anything else
    DateTime toDateTime() const;
    const ValueList &toList() const; // elements of a list or a set
    const ValueMap &toMap() const;
    std::shared_ptr<DataObject> toObject() const;

    // Writable access; detaches shared storage first. Turns null into an empty container.
    ValueList &listRef();
    ValueMap &mapRef();
    // Adds to a set unless an equal value is already there.
    void insertIntoSet(const Value &v);

    // The value's text as a program would print it ("null", "true", "1.0",
    // "2024-03-05 14:30:00.000", "[a, b]", "{k: v}").
    QString toText() const;
    // The type name used in the store's messages: "DataType.String", "DataType.Int",
    // the class name of a record, "null" for anything else.
    QString typeText() const;

    bool operator==(const Value &o) const;
    bool operator!=(const Value &o) const { return !(*this == o); }

private:
    struct SetBox { std::shared_ptr<ValueList> items; };
    using Storage = std::variant<std::monostate, bool, qint64, BigInt, double, QString, DateTime,
                                 std::shared_ptr<ValueList>, std::shared_ptr<ValueMap>, SetBox,
                                 std::shared_ptr<DataObject>>;
    Storage m_v;
};

// A map from text to value that keeps insertion order.
class ValueMap
{
public:
    using Entry = std::pair<QString, Value>;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    Value value(const QString &key, const Value &fallback = {}) const;
    const Value *find(const QString &key) const;
    // Sets the value; a new key goes to the end, an existing key keeps its place.
    void insert(const QString &key, const Value &v);
    Value &operator[](const QString &key);
    bool remove(const QString &key);
    void clear();
    QStringList keys() const;

    const QList<Entry> &entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    bool operator==(const ValueMap &o) const; // same entries in any order
    bool operator!=(const ValueMap &o) const { return !(*this == o); }

private:
    // Up to this many entries a scan beats hashing (a record holds about ten).
    static constexpr qsizetype kLinear = 16;
    qsizetype indexOf(const QString &key) const;
    Value &append(const QString &key, const Value &v);
    void reindex();
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index; // only beyond kLinear entries
};

} // namespace ombrel
