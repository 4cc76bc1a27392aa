/*
 * Keeps keyed values in one list and scans it from the front for each lookup, which suits a small
 * number of keys. Entries get in only through insert, so each key occurs once, and iteration is
 * read-only so that callers cannot break that.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// A small map from text that keeps the order of first insertion; setting a
// key again replaces its value in place.
template<typename V>
class OrderedMap
{
public:
    using Entry = std::pair<QString, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const Entry &e : entries)
            insert(e.first, e.second);
    }

    void insert(const QString &key, V value)
    {
        for (Entry &e : m_entries) {
            if (e.first == key) {
                e.second = std::move(value);
                return;
            }
        }
        m_entries.append({key, std::move(value)});
    }
    // Null when the key is missing; the pointer is good only until the map changes.
    const V *find(const QString &key) const
    {
        for (const Entry &e : m_entries) {
            if (e.first == key)
                return &e.second;
        }
        return nullptr;
    }
    bool contains(const QString &key) const { return find(key) != nullptr; }
    V value(const QString &key, const V &fallback = V()) const
    {
        const V *v = find(key);
        return v ? *v : fallback;
    }
    bool remove(const QString &key)
    {
        // Since keys are unique, at most one entry goes, and the others keep their order.
        return m_entries.removeIf([&](const Entry &e) { return e.first == key; }) > 0;
    }
    QStringList keys() const
    {
        QStringList out;
        for (const Entry &e : m_entries)
            out << e.first;
        return out;
    }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    QList<Entry> m_entries;
};
