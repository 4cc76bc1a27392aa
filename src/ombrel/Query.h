#pragma once

#include "DataObject.h"
#include "Value.h"

#include <QList>
#include <QString>
#include <optional>

namespace ombrel {

// A question about the records of one class (or of every registered class).
class Query
{
public:
    enum class Type { NONE, WHERE };
    enum class Comparison { EQUAL, NOT_EQUAL, IN };
    enum class Sort { NONE, ASCENDING, DECENDING };

    struct Condition
    {
        Type type = Type::NONE;
        QString field;
        std::optional<Comparison> comparison;
        Value value; // a set for IN
    };

    explicit Query(const QString &className = QString()) : m_className(className) {}
    static Query getSimpleQuery(const QString &className) { return Query(className); }

    Query &where(const QString &field);
    Query &equalTo(const Value &value);
    Query &notEqualTo(const Value &value);
    Query &isIn(const ValueList &values);
    Query &sortBy(const QString &field, Sort sort);
    Query &setLimit();
    // Reads only these fields (and the ID) at once, each other field when a
    // record's value of it is first asked for; a store that cannot wait
    // reads them all at once.
    Query &readingFirst(const QStringList &fields);

    DataObjectList all() const;
    DataObjectPtr first();

    const QString &className() const { return m_className; }
    bool hasClass() const { return !m_className.isNull(); }
    const QList<Condition> &conditions() const { return m_conditions; }
    bool hasLimit() const { return m_limit; }
    Sort sort() const { return m_sort; }
    const QString &sortField() const { return m_sortField; }
    const QStringList &firstRead() const { return m_firstRead; }

    // The same question about another class (used to run a class-less query per table).
    Query forClass(const QString &className) const;

private:
    Query &complete(Comparison comparison, const Value &value);

    QString m_className;
    QList<Condition> m_conditions;
    std::optional<Condition> m_open;
    bool m_limit = false;
    Sort m_sort = Sort::NONE;
    QString m_sortField;
    QStringList m_firstRead; // empty: every field at once
};

} // namespace ombrel
