#include "FormDefinition.h"

#include "Enums.h"
#include "ObjectStore.h"
#include "MergeSort.h"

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

FormDefinition::FormDefinition(QString title, QString id, Fields fields, SubmitHook submit,
                               std::function<SubmissionList()> getSubmissions,
                               std::function<QString(SubmissionPtr)> getSubmissionTitle, bool multipage,
                               FormOptions options)
    : FormOptions(std::move(options)), title(std::move(title)), id(std::move(id)), fields(std::move(fields)),
      submit(std::move(submit)), getSubmissions(std::move(getSubmissions)),
      getSubmissionTitle(unlessUnreadable(std::move(getSubmissionTitle))), multipage(multipage)
{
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
qint64 createdKey(const SubmissionPtr &s)
{
    static const DateTime fallback = DateTime::local(1900, 1, 1);
    const DateTime when = s->created().value_or(fallback);
    return when.toMSecsSinceEpoch() * 1000 + when.microsecond();
}

} // namespace

SubmissionList FormDefinition::getSorted() const
{
    // A list screen asks again on every return to it; with years of records
    // sorting each time is felt.
    const quint64 now = ObjectStore::changeCount();
    if (m_sorted->at != now) {
        m_sorted->list = sorted();
        m_sorted->at = now;
    }
    return m_sorted->list;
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
        forms_detail::mergeSort(keyed, [](const Keyed &a, const Keyed &b) {
            if (!a.key || !b.key)
                return 0;
            return a.key->compare(*b.key);
        });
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
    forms_detail::mergeSort(dated, [](const auto &a, const auto &b) {
        return a.first == b.first ? 0 : (a.first < b.first ? 1 : -1);
    });
    SubmissionList sorted;
    sorted.reserve(dated.size());
    for (const auto &d : dated)
        sorted << d.second;
    return sorted;
}
