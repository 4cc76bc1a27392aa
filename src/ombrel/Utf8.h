#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <string>

namespace ombrel {

// QString::fromUtf8 drops a leading U+FEFF as if it were a byte-order mark;
// texts that arrive or are stored must keep every character they hold.
inline QString utf8Text(QByteArrayView utf8)
{
    // Plain ASCII, most stored cells, is the same text read as Latin-1, which
    // spares setting up a decoder per cell (a list reads tens of thousands).
    uchar bits = 0;
    for (const char c : utf8)
        bits |= uchar(c);
    if (!utf8.isEmpty() && bits < 0x80)
        return QString::fromLatin1(utf8);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

inline QString utf8Text(const std::string &utf8)
{
    return utf8Text(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

} // namespace ombrel
