#pragma once

#include <QList>
#include <QString>
#include <stdexcept>

namespace ombrel {

class HashIdsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The Hashids encoder with the default alphabet and separators and no minimum length.
class HashIds
{
public:
    // Throws HashIdsError for an alphabet that the algorithm cannot use.
    explicit HashIds(const QString &salt,
                     const QString &alphabet = QStringLiteral(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890"));

    static constexpr qint64 maxNumber = 9007199254740992LL; // 2^53

    // Empty for an empty list or a negative number; throws HashIdsError above maxNumber.
    QString encodeList(const QList<qint64> &numbers) const;

    static QString consistentShuffle(QString alphabet, const QString &salt);

private:
    QString m_salt;
    QString m_alphabet;
    QString m_separators;
    QString m_guards;
};

} // namespace ombrel
