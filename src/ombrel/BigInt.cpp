/*
 * Parses decimal text into one normal form and reads it back as 64 bits where it fits.
 */
#include "BigInt.h"

namespace ombrel {

// "-007" gives "-7" and "-0" gives "0", so equal numbers have equal text, which operator== relies
// on.
std::optional<BigInt> BigInt::parse(const QString &input)
{
    const QString text = input.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    while (i < text.size() - 1 && text[i] == u'0')
        ++i;
    BigInt result;
    const QString digits = text.mid(i);
    result.m_text = (negative && digits != QLatin1String("0")) ? u'-' + digits : digits;
    return result;
}

bool BigInt::fitsInt64() const
{
    bool ok = false;
    m_text.toLongLong(&ok);
    return ok;
}

// Beyond the 64-bit range Qt returns 0, so call fitsInt64 first.
qint64 BigInt::toInt64() const
{
    return m_text.toLongLong();
}

} // namespace ombrel
