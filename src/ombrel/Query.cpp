/*
 * Builds a query by chained calls: where() opens a condition, and the comparison after it closes
 * it and adds it to the list, whose entries the SQL store joins with AND. Nothing is read until
 * all() or first().
 */
#include "Query.h"

#include "DataSet.h"
#include "Ombrel.h"

namespace ombrel {

Query &Query::where(const QString &field)
{
    if (m_open)
        Ombrel::error(QStringLiteral("Error open condition"));
    m_open = Condition{Type::WHERE, field, std::nullopt, Value()};
    return *this;
}

Query &Query::complete(Comparison comparison, const Value &value)
{
    // Without a preceding where() the comparison is only logged, leaving the conditions as they
    // were.
    if (!m_open) {
        Ombrel::error(QStringLiteral("Error no open condition"));
        return *this;
    }
    m_open->comparison = comparison;
    m_open->value = value;
    m_conditions.append(*m_open);
    m_open.reset();
    return *this;
}

Query &Query::equalTo(const Value &value)
{
    return complete(Comparison::EQUAL, value);
}

Query &Query::notEqualTo(const Value &value)
{
    return complete(Comparison::NOT_EQUAL, value);
}

Query &Query::isIn(const ValueList &values)
{
    // An empty list becomes IN (), which matches no row in SQLite.
    return complete(Comparison::IN, Value::set(values));
}

Query &Query::sortBy(const QString &field, Sort sort)
{
    m_sortField = field;
    m_sort = sort;
    return *this;
}

Query &Query::setLimit()
{
    m_limit = true;
    return *this;
}

Query &Query::readingFirst(const QStringList &fields)
{
    m_firstRead = fields;
    return *this;
}

DataObjectList Query::all() const
{
    return Ombrel::readInternal(*this).objects;
}

DataObjectPtr Query::first()
{
    // The limit stays set, so a later all() on this query is limited too.
    setLimit();
    const DataObjectList list = all();
    return list.isEmpty() ? nullptr : list.first();
}

Query Query::forClass(const QString &className) const
{
    Query q = *this;
    q.m_className = className;
    return q;
}

} // namespace ombrel
