/*
 * Writes and reads dates by a letter pattern. The pattern is first cut into tokens, one for each
 * run of the same letter and one for each stretch of literal text, and the token list is cached by
 * pattern. format() turns the tokens into text one by one; parse() walks the same list along the
 * input with a moving position, gathers the parts in local variables and builds a local date from
 * them at the end. The AM/PM marker is applied only after the last token, because it may stand
 * before the hour.
 */
#include "DatePattern.h"

#include <QHash>
#include <QStringList>

namespace ombrel::DatePattern {

namespace {

const QStringList &monthNames()
{
    static const QStringList n{"January", "February", "March", "April", "May", "June", "July",
                               "August", "September", "October", "November", "December"};
    return n;
}
const QStringList &monthAbbrevs()
{
    static const QStringList n{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return n;
}
const QStringList &dayNames()
{
    static const QStringList n{"Monday", "Tuesday", "Wednesday", "Thursday",
                               "Friday", "Saturday", "Sunday"};
    return n;
}
const QStringList &dayAbbrevs()
{
    static const QStringList n{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return n;
}

struct Token
{
    QChar letter; // null for literal text
    int count = 0;
    QString literal;
};

// "yyyy-MM" becomes y with count 4, the literal "-" and M with count 2. Two quotes in a row give
// one quote, inside or outside quoted text, so "h 'o''clock'" becomes h and the single literal "
// o'clock".
QList<Token> tokenizeUncached(const QString &pattern)
{
    QList<Token> tokens;
    qsizetype i = 0;
    auto appendLiteral = [&](const QString &text) {
        if (!tokens.isEmpty() && tokens.last().letter.isNull())
            tokens.last().literal += text;
        else
            tokens.append(Token{QChar(), 0, text});
    };
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                appendLiteral(QStringLiteral("'"));
                i += 2;
                continue;
            }
            qsizetype end = i + 1;
            QString text;
            while (end < pattern.size()) {
                if (pattern[end] == u'\'') {
                    if (end + 1 < pattern.size() && pattern[end + 1] == u'\'') {
                        text += u'\'';
                        end += 2;
                        continue;
                    }
                    break;
                }
                text += pattern[end++];
            }
            appendLiteral(text);
            // With an unclosed quote, end is the pattern's size, so the rest has become literal
            // and the loop stops.
            i = end + 1;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            qsizetype j = i;
            while (j < pattern.size() && pattern[j] == c)
                ++j;
            tokens.append(Token{c, int(j - i), {}});
            i = j;
        } else {
            appendLiteral(QString(c));
            ++i;
        }
    }
    return tokens;
}

// A handful of patterns are used over and over (every stored date goes through one).
const QList<Token> &tokenize(const QString &pattern)
{
    // The returned reference points into this cache, and a call with a new pattern may clear it,
    // so don't hold one list across another tokenize(). The size is tested before the insert, so
    // the cache holds at most 65 patterns.
    static QHash<QString, QList<Token>> cache;
    auto it = cache.constFind(pattern);
    if (it == cache.cend()) {
        if (cache.size() > 64)
            cache.clear();
        it = cache.insert(pattern, tokenizeUncached(pattern));
    }
    return *it;
}

// The sign does not count towards the width and long numbers are not cut: -5 at width 4 gives
// "-0005", and 12345 gives "12345".
QString padded(qint64 v, int width)
{
    const QString digits = QString::number(std::abs(v)).rightJustified(width, u'0');
    return v < 0 ? u'-' + digits : digits;
}

} // namespace

QString format(const DateTime &date, const QString &pattern)
{
    // An invalid date has no month or weekday to name.
    if (!date.isValid())
        return QString();
    QString out;
    for (const Token &t : tokenize(pattern)) {
        if (t.letter.isNull()) {
            out += t.literal;
            continue;
        }
        switch (t.letter.unicode()) {
        case 'y': {
            const int y = date.year();
            // The remainder of a negative year is negative in C++, hence the second step: -5 gives
            // 95, while 2024 gives 24.
            out += t.count == 2 ? padded(((y % 100) + 100) % 100, 2) : padded(y, t.count);
            break;
        }
        case 'M':
        case 'L':
            if (t.count >= 4)
                out += monthNames()[date.month() - 1];
            else if (t.count == 3)
                out += monthAbbrevs()[date.month() - 1];
            else
                out += padded(date.month(), t.count);
            break;
        case 'd': out += padded(date.day(), t.count); break;
        case 'E':
            out += t.count >= 4 ? dayNames()[date.weekday() - 1] : dayAbbrevs()[date.weekday() - 1];
            break;
        case 'h': {
            const int h = date.hour() % 12;
            // Midnight and noon both show as 12, and 13 shows as 1. K keeps the 0 instead, and k
            // below shows midnight as 24.
            out += padded(h == 0 ? 12 : h, t.count);
            break;
        }
        case 'K': out += padded(date.hour() % 12, t.count); break;
        case 'H': out += padded(date.hour(), t.count); break;
        case 'k': out += padded(date.hour() == 0 ? 24 : date.hour(), t.count); break;
        case 'm': out += padded(date.minute(), t.count); break;
        case 's': out += padded(date.second(), t.count); break;
        case 'S': {
            // Six digits are cut to the count, not rounded, and filled with zeros beyond it: 7 ms
            // and 50 µs make "007050", so SSS gives "007" and eight letters give "00705000".
            const QString frac = padded(date.millisecond(), 3) + padded(date.microsecond(), 3);
            out += frac.left(t.count).leftJustified(t.count, u'0');
            break;
        }
        case 'a': out += date.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"); break;
        default: out += QString(t.count, t.letter); break;
        }
    }
    return out;
}

std::optional<DateTime> parse(const QString &text, const QString &pattern)
{
    const QList<Token> &tokens = tokenize(pattern);
    qsizetype pos = 0;
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, micros = 0;
    bool pm = false, hasMarker = false, twelveHour = false;

    auto isDigit = [&](qsizetype p) { return p < text.size() && text[p].isDigit(); };
    // Tells whether digits of the next field could follow directly. In "yyyyMMdd" this holds the
    // year to 4 digits and the month to 2, so "20240305" splits properly. Month names (three
    // letters or more) don't count, since a letter ends the number by itself.
    auto nextIsNumeric = [&](qsizetype tokenIndex) {
        if (tokenIndex + 1 >= tokens.size())
            return false;
        const Token &n = tokens[tokenIndex + 1];
        if (n.letter.isNull())
            return false;
        return QStringLiteral("yMLdhHKkmsS").contains(n.letter) && !((n.letter == u'M' || n.letter == u'L') && n.count >= 3);
    };
    // Reads up to maxDigits digits, or as many as there are when it is 0; a sign is not counted.
    // The position moves only on success.
    auto readNumber = [&](int maxDigits, bool allowSign) -> std::optional<qint64> {
        qsizetype p = pos;
        bool negative = false;
        if (allowSign && p < text.size() && (text[p] == u'-' || text[p] == u'+')) {
            negative = text[p] == u'-';
            ++p;
        }
        const qsizetype start = p;
        while (isDigit(p) && (maxDigits <= 0 || p - start < maxDigits))
            ++p;
        if (p == start)
            return std::nullopt;
        bool fits = false;
        const qint64 v = text.mid(start, p - start).toLongLong(&fits);
        if (!fits)
            return std::nullopt; // more digits than any number holds
        pos = p;
        return negative ? -v : v;
    };
    // Takes the longest name that fits at the position and returns its index; on -1 the position
    // is unmoved, so the caller can try another list.
    auto readName = [&](const QStringList &names) -> int {
        int best = -1;
        qsizetype bestLen = 0;
        for (int i = 0; i < names.size(); ++i) {
            const QString &n = names[i];
            if (n.size() > bestLen && QStringView(text).mid(pos, n.size()).compare(n, Qt::CaseInsensitive) == 0) {
                best = i;
                bestLen = n.size();
            }
        }
        if (best >= 0)
            pos += bestLen;
        return best;
    };

    for (qsizetype ti = 0; ti < tokens.size(); ++ti) {
        const Token &t = tokens[ti];
        if (t.letter.isNull()) {
            for (const QChar c : t.literal) {
                if (c.isSpace()) {
                    // This also accepts no white space at all, so "d MMM" reads "5Mar".
                    while (pos < text.size() && text[pos].isSpace())
                        ++pos;
                    continue;
                }
                if (pos >= text.size() || text[pos] != c)
                    return std::nullopt;
                ++pos;
            }
            continue;
        }
        // Abutting numeric fields take exactly their width; otherwise read all digits.
        const int width = nextIsNumeric(ti) ? t.count : 0;
        switch (t.letter.unicode()) {
        case 'y': {
            const qsizetype start = pos;
            auto v = readNumber(width, true);
            // Beyond six digits no date holds the year (and int would wrap): stays text.
            if (!v || *v > 999999 || *v < -999999)
                return std::nullopt;
            year = int(*v);
            // Only a year written with two characters is moved into the window; "2024" under
            // "yy-MM" stays 2024.
            if (t.count == 2 && pos - start == 2 && *v >= 0) {
                // Two-digit years land within 80 years before and 20 after today.
                const int now = DateTime::now().year();
                // If today is in 2024, 30 becomes 2030, but 50 gives 2050, which is past 2044, and
                // so becomes 1950. In 2090, 05 gives 2005, which is before 2010, and becomes 2105.
                const int century = now - now % 100;
                year = century + int(*v);
                if (year > now + 20)
                    year -= 100;
                else if (year < now - 80)
                    year += 100;
            }
            break;
        }
        case 'M':
        case 'L':
            if (t.count >= 3) {
                // Full names go first: the abbreviation would take only "Mar" of "March" and leave
                // "ch" to trip the next token.
                int m = readName(monthNames());
                if (m < 0)
                    m = readName(monthAbbrevs());
                if (m < 0)
                    return std::nullopt;
                month = m + 1;
            } else {
                auto v = readNumber(width, false);
                if (!v)
                    return std::nullopt;
                month = int(*v);
            }
            break;
        case 'd': {
            auto v = readNumber(width, false);
            if (!v)
                return std::nullopt;
            day = int(*v);
            break;
        }
        case 'E':
            if (readName(dayNames()) < 0 && readName(dayAbbrevs()) < 0)
                return std::nullopt;
            break;
        case 'h':
        case 'K':
        case 'H':
        case 'k': {
            auto v = readNumber(width, false);
            if (!v)
                return std::nullopt;
            hour = int(*v);
            twelveHour = t.letter == u'h' || t.letter == u'K';
            if (t.letter == u'k' && hour == 24)
                hour = 0;
            break;
        }
        case 'm': {
            auto v = readNumber(width, false);
            if (!v)
                return std::nullopt;
            minute = int(*v);
            break;
        }
        case 's': {
            auto v = readNumber(width, false);
            if (!v)
                return std::nullopt;
            second = int(*v);
            break;
        }
        case 'S': {
            const qsizetype start = pos;
            auto v = readNumber(width, false);
            if (!v)
                return std::nullopt;
            // The digits are a fraction, so they are filled on the right: "5" becomes 500000 µs,
            // not 5. Digits after the sixth are dropped.
            const QString digits = text.mid(start, pos - start).left(6).leftJustified(6, u'0');
            micros = digits.toInt();
            break;
        }
        case 'a': {
            const int marker = readName({QStringLiteral("AM"), QStringLiteral("PM")});
            if (marker < 0)
                return std::nullopt;
            hasMarker = true;
            pm = marker == 1;
            break;
        }
        default:
            // Unknown letters stand for themselves.
            for (int i = 0; i < t.count; ++i) {
                if (pos >= text.size() || text[pos] != t.letter)
                    return std::nullopt;
                ++pos;
            }
            break;
        }
    }
    // 12 becomes 0 before the PM shift, so 12 AM is 0, 12 PM is 12 and 3 PM is 15. An hour above
    // 12 read with H or k is already on the 24-hour clock, and the marker leaves it alone.
    if (hasMarker && (twelveHour || hour <= 12)) {
        if (hour == 12)
            hour = 0;
        if (pm)
            hour += 12;
    }
    const DateTime result = DateTime::local(year, month, day, hour, minute, second, micros / 1000, micros % 1000);
    if (!result.isValid())
        return std::nullopt; // "2024-13-05" is text, not a date
    return result;
}

} // namespace ombrel::DatePattern
