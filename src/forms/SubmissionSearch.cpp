#include "SubmissionSearch.h"

#include "Json.h"
#include "ObjectStore.h"

using namespace ombrel;

SubmissionSearch::SubmissionSearch(QList<DefinitionPtr> definitions) : m_definitions(std::move(definitions)) {}

QString SubmissionSearch::searchText(QVLFormSubmission &submission)
{
    return QString::fromUtf8(Json::dumpValue(Value(submission.rawData()))).toLower();
}

void SubmissionSearch::refresh()
{
    const quint64 now = ObjectStore::changeCount();
    if (m_at == now)
        return;
    m_index.clear();
    m_index.reserve(m_definitions.size());
    for (const DefinitionPtr &d : std::as_const(m_definitions)) {
        Form form{d, {}};
        const SubmissionList sorted = d->getSorted();
        form.entries.reserve(sorted.size());
        for (const SubmissionPtr &s : sorted)
            form.entries.append({s, searchText(*s)});
        m_index.append(std::move(form));
    }
    // Read after the build: a hook that wrote to the store while listing
    // leaves an index that is rebuilt on the next search.
    m_at = now == ObjectStore::changeCount() ? now : 0;
}

QList<SubmissionSearch::Hit> SubmissionSearch::search(const QString &text)
{
    QList<Hit> hits;
    if (text.isEmpty())
        return hits;
    refresh();
    const QString wanted = text.toLower();
    for (const Form &form : std::as_const(m_index)) {
        for (const Entry &e : form.entries) {
            if (e.text.contains(wanted))
                hits.append({form.definition, e.submission});
        }
    }
    return hits;
}
