#include "FormDefinition.h"

#include "Enums.h"
#include "MergeSort.h"
#include "ObjectStore.h"
#include "data_manager.h"

#include <algorithm>

using namespace ombrel;

namespace {

// A record whose values cannot be read must not pass for an empty form in a list.
std::function<QString(SubmissionPtr)> unlessUnreadable(std::function<QString(SubmissionPtr)> title)
{
    if (!title)
        return title;
    return [title = std::move(title)](SubmissionPtr s) {
        return s && s->unreadable() ? QStringLiteral("Unreadable record") : title(std::move(s));
    };
}

} // namespace

SubmissionList StoredListing::operator()() const
{
    SubmissionList list = data_manager::getAllSubmissions(formType, copy);
    if (adjust) {
        for (const SubmissionPtr &s : std::as_const(list))
            adjust(s);
    }
    return list;
}

// What the list keeps beside each submission to put a changed one where it
// belongs: its sort key and its place in getSubmissions' order.
struct FormDefinition::SortedCache
{
    struct Key
    {
        qint64 date = 0;             // without a sort key: Created, as createdKey gives it
        std::optional<QString> text; // with one: its value, lower-cased; none when absent
        data_manager::ListPlace place;
    };
    struct Entry
    {
        Key key;
        QString id; // empty for a read-only default
        SubmissionPtr submission;
    };

    quint64 at = 0;
    SubmissionList list;

    // With a StoredListing: `entries` in the order of `list`.
    data_manager::ListingVersion version;
    QList<data_manager::ListingVersion> reads;
    QList<Entry> entries;
    QHash<QString, Key> stored; // the listed stored submissions by ID
    qsizetype keyless = 0;      // entries without a value under the sort key
};

FormDefinition::FormDefinition(QString title, QString id, Fields fields, SubmitHook submit,
                               std::function<SubmissionList()> getSubmissions,
                               std::function<QString(SubmissionPtr)> getSubmissionTitle, bool multipage,
                               FormOptions options)
    : FormOptions(std::move(options)), title(std::move(title)), id(std::move(id)), fields(std::move(fields)),
      submit(std::move(submit)), getSubmissions(std::move(getSubmissions)),
      getSubmissionTitle(unlessUnreadable(std::move(getSubmissionTitle))), multipage(multipage),
      m_sorted(std::make_shared<SortedCache>())
{
}

FormDefinition::FormDefinition(QString title, QString id, Fields fields, SubmitHook submit, StoredListing listing,
                               std::function<QString(SubmissionPtr)> getSubmissionTitle, bool multipage,
                               FormOptions options)
    : FormDefinition(std::move(title), std::move(id), std::move(fields), std::move(submit),
                     std::function<SubmissionList()>(listing), std::move(getSubmissionTitle), multipage,
                     std::move(options))
{
    m_listing = std::move(listing);
}

FormDefinition::Pages FormDefinition::pages() const
{
    if (const auto *pages = std::get_if<Pages>(&fields))
        return *pages;
    return {std::get<FieldList>(fields)};
}

FieldList FormDefinition::allFields() const
{
    FieldList all;
    for (const FieldList &page : pages())
        all += page;
    return all;
}

namespace {

bool isDeleted(const SubmissionPtr &s)
{
    const Value state = s->getValue(QStringLiteral("State"), true);
    if (state.isNull())
        return false;
    try {
        return Enums::stateFromText(state.toText()) == ObjectState::DELETED;
    } catch (const StateError &) {
        return false;
    }
}

// Created as one number, microseconds included; 1 January 1900 when absent.
qint64 createdKey(const std::optional<std::pair<qint64, int>> &created)
{
    static const DateTime fallback = DateTime::local(1900, 1, 1);
    static const qint64 fallbackKey = fallback.toMSecsSinceEpoch() * 1000 + fallback.microsecond();
    return created ? created->first * 1000 + created->second : fallbackKey;
}

qint64 createdKey(const SubmissionPtr &s)
{
    const std::optional<DateTime> when = s->created();
    return createdKey(when ? std::optional(std::make_pair(when->toMSecsSinceEpoch(), when->microsecond()))
                           : std::nullopt);
}

// compareTo of two sort keys: absent ones equal to everything.
int compareKeys(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return 0;
    return a->compare(*b);
}

// compareTo of two dates, newest first.
int compareDates(qint64 a, qint64 b)
{
    return a == b ? 0 : (a < b ? 1 : -1);
}

} // namespace

SubmissionList FormDefinition::getSorted() const
{
    // A list screen asks again on every return to it; with years of records
    // sorting each time is felt.
    const quint64 now = ObjectStore::changeCount();
    if (m_sorted->at != now) {
        if (m_listing)
            follow();
        else
            m_sorted->list = sorted();
        m_sorted->at = now;
    }
    return m_sorted->list;
}

void FormDefinition::follow() const
{
    using Key = SortedCache::Key;
    using Entry = SortedCache::Entry;
    SortedCache &c = *m_sorted;

    bool whole = c.version.at == 0 || c.reads.size() != m_listing->reads.size();
    for (qsizetype i = 0; !whole && i < c.reads.size(); ++i)
        whole = data_manager::listingChanged(m_listing->reads[i], c.reads[i]);
    data_manager::ListingChanges changes = data_manager::getListingChanges(
        m_listing->formType, whole ? data_manager::ListingVersion{} : c.version, m_listing->copy);
    c.version = changes.version;
    c.reads.clear();
    for (const QString &type : std::as_const(m_listing->reads))
        c.reads << data_manager::listingVersion(type);

    QList<Entry> arrived;
    arrived.reserve(changes.listed.size());
    for (data_manager::ListedSubmission &l : changes.listed) {
        if (m_listing->adjust)
            m_listing->adjust(l.submission);
        if (!l.submission || isDeleted(l.submission))
            continue;
        Key key{0, std::nullopt, l.place};
        if (sortSubmssionsBy) {
            const Value *v = l.submission->data().find(*sortSubmssionsBy);
            if (v && !v->isNull())
                key.text = v->toText().toLower();
        } else {
            key.date = l.place.defaultIndex < 0 ? createdKey(l.place.created) : createdKey(l.submission);
        }
        arrived.append({std::move(key), l.place.defaultIndex < 0 ? l.submission->id() : QString(),
                        std::move(l.submission)});
    }

    // getSubmissions' order, reversed when asked: the order in which the
    // stable sort meets equal keys, and so keeps them.
    const auto placedBefore = [this](const Key &a, const Key &b) {
        return reverseResults ? b.place.before(a.place) : a.place.before(b.place);
    };
    // The entries in getSubmissions' order, then sorted as sorted() sorts.
    const auto sortWhole = [&](bool listed) {
        if (!listed)
            std::sort(c.entries.begin(), c.entries.end(),
                      [&](const Entry &a, const Entry &b) { return a.key.place.before(b.key.place); });
        if (reverseResults)
            std::reverse(c.entries.begin(), c.entries.end());
        if (sortSubmssionsBy)
            forms_detail::mergeSort(c.entries,
                                    [](const Entry &a, const Entry &b) { return compareKeys(a.key.text, b.key.text); });
        else
            forms_detail::mergeSort(c.entries,
                                    [](const Entry &a, const Entry &b) { return compareDates(a.key.date, b.key.date); });
        c.list.clear();
        c.list.reserve(c.entries.size());
        for (const Entry &e : std::as_const(c.entries))
            c.list << e.submission;
    };
    const auto keyless = [this](const Key &k) { return sortSubmssionsBy && !k.text; };

    if (changes.whole) {
        c.entries = std::move(arrived);
        c.stored.clear();
        c.keyless = 0;
        for (const Entry &e : std::as_const(c.entries)) {
            if (!e.id.isEmpty())
                c.stored.insert(e.id, e.key);
            c.keyless += keyless(e.key);
        }
        sortWhole(true);
        return;
    }

    // With every key present the sort is by key, then by place: a changed
    // entry is taken out and put back by binary search. A missing key
    // compares equal to everything, which is no such order: then the
    // entries are sorted whole again, as the first time.
    const auto before = [&](const Key &a, const Key &b) {
        if (sortSubmssionsBy) {
            if (const int d = a.text->compare(*b.text))
                return d < 0;
        } else if (a.date != b.date) {
            return a.date > b.date;
        }
        return placedBefore(a, b);
    };
    bool resort = c.keyless > 0;
    for (const Entry &e : std::as_const(arrived))
        resort = resort || keyless(e.key);
    for (const QString &id : std::as_const(changes.touched)) {
        const auto it = c.stored.constFind(id);
        if (it == c.stored.cend())
            continue;
        c.keyless -= keyless(*it);
        if (!resort) {
            const auto at = std::lower_bound(c.entries.cbegin(), c.entries.cend(), *it,
                                             [&](const Entry &e, const Key &k) { return before(e.key, k); });
            const qsizetype i = at - c.entries.cbegin();
            if (i < c.entries.size() && c.entries[i].id == id) {
                c.entries.remove(i);
                c.list.remove(i);
            } else {
                resort = true; // not where its key says: find it by its ID below
            }
        }
        if (resort) {
            c.entries.removeIf([&id](const Entry &e) { return e.id == id; });
        }
        c.stored.erase(it);
    }
    for (Entry &e : arrived) {
        if (!e.id.isEmpty())
            c.stored.insert(e.id, e.key);
        c.keyless += keyless(e.key);
        if (resort) {
            c.entries.append(std::move(e));
            continue;
        }
        const qsizetype i = std::upper_bound(c.entries.cbegin(), c.entries.cend(), e.key,
                                             [&](const Key &k, const Entry &x) { return before(k, x.key); })
                            - c.entries.cbegin();
        c.list.insert(i, e.submission);
        c.entries.insert(i, std::move(e));
    }
    if (resort)
        sortWhole(false);
}

SubmissionList FormDefinition::sorted() const
{
    SubmissionList list;
    if (getSubmissions) {
        for (const SubmissionPtr &s : getSubmissions()) {
            if (s && !isDeleted(s))
                list << s;
        }
    }
    if (reverseResults)
        std::reverse(list.begin(), list.end());

    if (sortSubmssionsBy) {
        struct Keyed
        {
            std::optional<QString> key;
            SubmissionPtr submission;
        };
        QList<Keyed> keyed;
        keyed.reserve(list.size());
        for (const SubmissionPtr &s : list) {
            const Value *v = s->data().find(*sortSubmssionsBy);
            keyed.append({v && !v->isNull() ? std::optional<QString>(v->toText().toLower()) : std::nullopt, s});
        }
        forms_detail::mergeSort(keyed, [](const Keyed &a, const Keyed &b) { return compareKeys(a.key, b.key); });
        SubmissionList sorted;
        sorted.reserve(keyed.size());
        for (const Keyed &k : keyed)
            sorted << k.submission;
        return sorted;
    }

    QList<std::pair<qint64, SubmissionPtr>> dated;
    dated.reserve(list.size());
    for (const SubmissionPtr &s : list)
        dated.append({createdKey(s), s});
    forms_detail::mergeSort(dated, [](const auto &a, const auto &b) { return compareDates(a.first, b.first); });
    SubmissionList sorted;
    sorted.reserve(dated.size());
    for (const auto &d : dated)
        sorted << d.second;
    return sorted;
}
