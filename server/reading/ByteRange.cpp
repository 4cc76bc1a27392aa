/*
 * Matches a Range header against one strict pattern and clamps the result to the file, so a Part
 * always lies within it.
 */
#include "ByteRange.h"

#include <QRegularExpression>

namespace qserver {

ByteRange byteRange(const std::optional<QByteArray> &header, qint64 size)
{
    static const QRegularExpression single(QStringLiteral("^bytes=(\\d{0,18})-(\\d{0,18})$"));
    const auto m = header ? single.match(QString::fromLatin1(header->trimmed())) : QRegularExpressionMatch();
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return {};
    ByteRange range{ByteRange::Kind::Part, 0, size - 1};
    if (m.captured(1).isEmpty()) {
        // Of 1000 bytes, "-200" gives 800 to 999 and "-5000" the whole file; "-0" starts at 1000
        // and is unsatisfiable below.
        range.first = qMax<qint64>(0, size - m.captured(2).toLongLong());
    } else {
        range.first = m.captured(1).toLongLong();
        if (!m.captured(2).isEmpty())
            range.last = qMin(range.last, m.captured(2).toLongLong());
    }
    // An empty file has last = -1, so every well-formed range on it ends here.
    if (range.first >= size || range.first > range.last)
        return {ByteRange::Kind::Unsatisfiable, 0, -1};
    return range;
}

} // namespace qserver
