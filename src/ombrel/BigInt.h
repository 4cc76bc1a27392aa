#pragma once

#include <QString>
#include <optional>

namespace ombrel {

// An arbitrary-precision integer kept as normalised decimal text. The store and
// the wire format only ever carry such values through, so no arithmetic is needed.
class BigInt
{
public:
    BigInt() : m_text(QStringLiteral("0")) {}
    explicit BigInt(qint64 v) : m_text(QString::number(v)) {}

    // Accepts an optional sign followed by decimal digits (surrounding spaces allowed).
    static std::optional<BigInt> parse(const QString &text);

    const QString &toString() const { return m_text; }
    bool fitsInt64() const;
    qint64 toInt64() const; // only meaningful when fitsInt64()

    bool operator==(const BigInt &o) const { return m_text == o.m_text; }

private:
    QString m_text;
};

} // namespace ombrel
