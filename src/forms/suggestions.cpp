/*
 * Filters candidate texts against what the user typed; both public makers wrap filter in a
 * coroutine that calls the candidate function on each request.
 */
#include "suggestions.h"

#include <QSet>

namespace suggestions {

// Matching ignores case but duplicates must be identical, so "Ann" and "ann" both stay. An empty
// typed text matches every candidate.
QStringList filter(const QStringList &candidates, const QString &typed, bool fromStart)
{
    const QString wanted = typed.toLower();
    QStringList kept;
    QSet<QString> seen;
    for (const QString &candidate : candidates) {
        const QString lower = candidate.toLower();
        if ((fromStart ? lower.startsWith(wanted) : lower.contains(wanted)) && !seen.contains(candidate)) {
            seen.insert(candidate);
            kept << candidate;
        }
    }
    return kept;
}

namespace {

AutoCompleteDef::Suggestions make(std::function<QStringList()> candidates, bool fromStart)
{
    // The typed text is taken by value so that the coroutine holds its own copy.
    return [candidates = std::move(candidates), fromStart](QString typed) -> QCoro::Task<QStringList> {
        co_return filter(candidates(), typed, fromStart);
    };
}

} // namespace

AutoCompleteDef::Suggestions containing(std::function<QStringList()> candidates)
{
    return make(std::move(candidates), false);
}

AutoCompleteDef::Suggestions startingWith(std::function<QStringList()> candidates)
{
    return make(std::move(candidates), true);
}

} // namespace suggestions
