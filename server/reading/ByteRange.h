#pragma once

#include <QByteArray>
#include <optional>

namespace qserver {

// What a Range header asks of a file of `size` bytes. Only a single
// "bytes=first-last", "bytes=first-" or "bytes=-suffix" is served in part;
// anything else gets the whole file, as HTTP allows.
struct ByteRange
{
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    qint64 first = 0; // both inclusive, for Part
    qint64 last = -1;
};

ByteRange byteRange(const std::optional<QByteArray> &header, qint64 size);

} // namespace qserver
