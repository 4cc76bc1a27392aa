#include "SubmissionSearch.h"

#include "Json.h"
#include "ObjectStore.h"

using namespace ombrel;

namespace {

// Each listed submission's text by the record object it was made from. The
// form lists hand out the same objects until their records are written
// again, so after an edit only the records written are encoded again; and
// since a search page opens anew each time, the texts outlive the page. The
// objects are held here, so no address can be reused by another record.
struct Memo
{
    SubmissionPtr submission;
    QString text;
};

QHash<const QVLFormSubmission *, Memo> &memo()
{
    static QHash<const QVLFormSubmission *, Memo> texts;
    return texts;
}

} // namespace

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
    // Only what is listed now is kept: replaced records leave with the old memo.
    QHash<const QVLFormSubmission *, Memo> &known = memo();
    QHash<const QVLFormSubmission *, Memo> kept;
    kept.reserve(known.size());
    for (const DefinitionPtr &d : std::as_const(m_definitions)) {
        Form form{d, {}};
        const SubmissionList sorted = d->getSorted();
        form.entries.reserve(sorted.size());
        for (const SubmissionPtr &s : sorted) {
            const auto old = known.constFind(s.get());
            const QString text = old != known.cend() ? old->text : searchText(*s);
            kept.insert(s.get(), {s, text});
            form.entries.append({s, text});
        }
        m_index.append(std::move(form));
    }
    known = std::move(kept);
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
