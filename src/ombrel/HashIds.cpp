/*
 * Turns a list of non-negative numbers into a short text that depends on a salt. The constructor
 * splits the alphabet into digits, separators and guards that share no character, and encodeList
 * then writes each number in the digits, reshuffled for each one, with a separator between
 * numbers. The same salt, alphabet and numbers give the same text, so a change to the split or the
 * shuffle changes the IDs made from then on.
 */
#include "HashIds.h"

#include <cmath>

namespace ombrel {

namespace {
constexpr double separatorRatio = 3.5;
constexpr double guardDivisor = 12.0;
} // namespace

HashIds::HashIds(const QString &salt, const QString &alphabet) : m_salt(salt)
{
    QString unique;
    for (const QChar c : alphabet) {
        if (!unique.contains(c))
            unique += c;
    }
    if (unique.size() < 16)
        throw HashIdsError("alphabet must contain at least 16 unique characters");
    if (unique.contains(u' '))
        throw HashIdsError("alphabet cannot contains spaces");

    // Separators only where the alphabet has them; the alphabet loses them.
    QString seps;
    for (const QChar c : QStringLiteral("cfhistuCFHISTU")) {
        if (unique.contains(c)) {
            seps += c;
            unique.remove(c);
        }
    }
    seps = consistentShuffle(seps, salt);

    // The default 62 characters leave 48 beside 14 separators, a ratio of 3.43, so nothing moves.
    // Sixteen characters with no separator among them need ceil(16 / 3.5) = 5, taken from the
    // front of the alphabet, which keeps 11.
    if (seps.isEmpty() || double(unique.size()) / double(seps.size()) > separatorRatio) {
        qsizetype sepsLength = qsizetype(std::ceil(double(unique.size()) / separatorRatio));
        if (sepsLength == 1)
            ++sepsLength;
        if (sepsLength > seps.size()) {
            const qsizetype diff = sepsLength - seps.size();
            seps += unique.left(diff);
            unique = unique.mid(diff);
        } else {
            seps = seps.left(sepsLength);
        }
    }

    unique = consistentShuffle(unique, salt);
    const qsizetype guardCount = qsizetype(std::ceil(double(unique.size()) / guardDivisor));
    // An alphabet of 16 that holds all 14 separators has 2 characters left here; the guard then
    // comes from the separators, so that two digits remain to count with.
    if (unique.size() < 3) {
        m_guards = seps.left(guardCount);
        seps = seps.mid(guardCount);
    } else {
        m_guards = unique.left(guardCount);
        unique = unique.mid(guardCount);
    }
    m_alphabet = unique;
    m_separators = seps;
}

// Swaps each position from the end with an earlier one chosen by the salt's character codes, their
// running sum and the place in the salt. It is repeatable: "abc" with salt "a" becomes "cba", then
// "bca". An empty salt must return early, or the modulo below would divide by zero.
QString HashIds::consistentShuffle(QString alphabet, const QString &salt)
{
    if (salt.isEmpty())
        return alphabet;
    qint64 p = 0;
    qsizetype v = 0;
    for (qsizetype i = alphabet.size() - 1; i > 0; --i, ++v) {
        v %= salt.size();
        const qint64 c = salt[v].unicode();
        p += c;
        const qsizetype j = qsizetype((c + v + p) % i);
        const QChar tmp = alphabet[j];
        alphabet[j] = alphabet[i];
        alphabet[i] = tmp;
    }
    return alphabet;
}

QString HashIds::encodeList(const QList<qint64> &numbers) const
{
    if (numbers.isEmpty())
        return {};
    // The first number out of range decides: a negative one gives an empty result even if a later
    // one is too large.
    for (qint64 n : numbers) {
        if (n < 0)
            return {};
        if (n > maxNumber)
            throw HashIdsError("number can not be greater than 9007199254740992");
    }

    QString alphabet = m_alphabet;
    qint64 numbersHash = 0;
    for (qsizetype i = 0; i < numbers.size(); ++i)
        numbersHash += numbers[i] % (i + 100);

    // The first character of the result comes from all the numbers: 5 and 250 give 5 % 100 + 250 %
    // 101 = 53, which is index 9 in an alphabet of 44. It also feeds every shuffle below.
    const QChar lottery = alphabet[numbersHash % alphabet.size()];
    QString result(lottery);
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        qint64 number = numbers[i];
        // The alphabet at the end keeps the shuffle key as long as the alphabet even when the salt
        // is empty; a salt that fills the key leaves no room for it.
        const QString buffer = QString(lottery) + m_salt + alphabet;
        alphabet = consistentShuffle(alphabet, buffer.left(alphabet.size()));

        QString encoded;
        qint64 n = number;
        // Writes the number in base alphabet.size(), lowest digit first. The body runs before the
        // test so that 0 still gives one character.
        do {
            encoded.prepend(alphabet[n % alphabet.size()]);
            n /= alphabet.size();
        } while (n > 0);
        result += encoded;

        if (i + 1 < numbers.size()) {
            number %= qint64(encoded[0].unicode()) + i;
            result += m_separators[number % m_separators.size()];
        }
    }
    return result;
}

} // namespace ombrel
