#pragma once

#include "DateTime.h"

#include <QString>
#include <optional>

namespace ombrel {

// Date patterns in the usual pattern letters (y, M, d, E, h, H, m, s, S, a;
// text in single quotes is literal), always with English day and month names.
namespace DatePattern {

QString format(const DateTime &date, const QString &pattern);

// Reads `text` from its start with `pattern` and ignores whatever follows it.
// Letters match names in any case, a space in the pattern matches any run of
// white space, and missing parts default to 1 January 1970 at midnight. The
// result is local time; nothing when the text does not fit the pattern.
std::optional<DateTime> parse(const QString &text, const QString &pattern);

} // namespace DatePattern
} // namespace ombrel
