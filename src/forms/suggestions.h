#pragma once

#include "AutoCompleteDef.h"

#include <QStringList>
#include <functional>

// The suggestion filters of the catalogue's auto-complete fields. Candidates
// are read afresh for every typed text and keep their order, each once.
namespace suggestions {

// Keeps the candidates whose lower-case text contains the typed text in lower case.
AutoCompleteDef::Suggestions containing(std::function<QStringList()> candidates);
// Keeps the candidates whose lower-case text starts with it (phone numbers).
AutoCompleteDef::Suggestions startingWith(std::function<QStringList()> candidates);

QStringList filter(const QStringList &candidates, const QString &typed, bool fromStart);

} // namespace suggestions
