/*
 * Wraps QDateTime, which stops at milliseconds, and keeps the microseconds beside it in m_usec.
 * local() and utc() build through make(), which carries units that are out of range into the next
 * larger one; parseIso() relies on that to apply zone offsets. Years are astronomical, with a year
 * 0 that QDate lacks, so they are converted on the way in and out.
 */
#include "DateTime.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <ctime>

namespace ombrel {

DateTime DateTime::make(int year, int month, int day, int hour, int minute, int second,
                        int millisecond, int microsecond, Qt::TimeSpec spec)
{
    // Normalise every unit the way a calendar would, carrying overflow upwards.
    qint64 usecTotal = qint64(microsecond);
    // Division in C++ rounds towards zero, so negative values are shifted to round down: -1 µs
    // becomes -1 ms and 999 µs.
    qint64 msTotal = qint64(millisecond) + (usecTotal >= 0 ? usecTotal / 1000 : (usecTotal - 999) / 1000);
    int usec = int(usecTotal - (usecTotal >= 0 ? usecTotal / 1000 : (usecTotal - 999) / 1000) * 1000);

    qint64 secsOfDay = qint64(hour) * 3600 + qint64(minute) * 60 + second;
    qint64 totalMs = secsOfDay * 1000 + msTotal;
    // Hour 25 carries one day and leaves 01:00; hour -1 carries -1 day and leaves 23:00.
    qint64 dayCarry = totalMs >= 0 ? totalMs / 86400000 : (totalMs - 86399999) / 86400000;
    qint64 msOfDay = totalMs - dayCarry * 86400000;

    int monthIndex = month - 1;
    int yearCarry = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
    monthIndex -= yearCarry * 12;

    // Starts from the first, which exists in every month, and then adds days: 31 February 2024
    // becomes 2 March, and day 0 is the last day of the month before.
    QDate date(qtYearFromAstronomical(year + yearCarry), monthIndex + 1, 1);
    date = date.addDays(qint64(day) - 1 + dayCarry);
    QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));

    DateTime out;
    out.m_dt = QDateTime(date, time, spec);
    out.m_usec = usec;
    return out;
}

DateTime DateTime::local(int y, int mo, int d, int h, int mi, int s, int ms, int us)
{
    return make(y, mo, d, h, mi, s, ms, us, Qt::LocalTime);
}

DateTime DateTime::utc(int y, int mo, int d, int h, int mi, int s, int ms, int us)
{
    return make(y, mo, d, h, mi, s, ms, us, Qt::UTC);
}

DateTime DateTime::fromQDateTime(const QDateTime &dt, int microsecond)
{
    DateTime out;
    // Any other zone or offset becomes local time, so isUtc() is enough to tell the two kinds
    // apart.
    out.m_dt = dt.timeSpec() == Qt::UTC ? dt : dt.toLocalTime();
    out.m_usec = microsecond;
    return out;
}

DateTime DateTime::fromMSecsSinceEpoch(qint64 ms, bool utc)
{
    return fromQDateTime(QDateTime::fromMSecsSinceEpoch(ms, utc ? Qt::UTC : Qt::LocalTime));
}

void DateTime::keepSystemZone()
{
    // A TZ that is already set wins, even an empty one.
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
    // Makes the C library take up the new TZ. Call this before other threads start reading the
    // environment.
    tzset();
}

DateTime DateTime::now()
{
    return fromQDateTime(QDateTime::currentDateTime());
}

int DateTime::year() const
{
    return astronomicalYearFromQt(m_dt.date().year());
}

DateTime DateTime::toLocal() const
{
    DateTime out = *this;
    out.m_dt = m_dt.toLocalTime();
    return out;
}

DateTime DateTime::toUtc() const
{
    DateTime out = *this;
    out.m_dt = m_dt.toUTC();
    return out;
}

DateTime DateTime::withoutFractions() const
{
    DateTime out = *this;
    const QTime t = m_dt.time();
    out.m_dt.setTime(QTime(t.hour(), t.minute(), t.second()));
    out.m_usec = 0;
    return out;
}

QString DateTime::format(QChar separator) const
{
    if (!isValid())
        return QStringLiteral("Invalid date");
    const int y = year();
    QString yearText;
    // Years outside four digits get a sign and six digits, such as "+012024" or "-000005", which
    // parseIso() reads back.
    if (y >= 0 && y <= 9999)
        yearText = QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0'));
    else
        yearText = (y < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                   + QStringLiteral("%1").arg(std::abs(y), 6, 10, QLatin1Char('0'));
    QString text = QStringLiteral("%1-%2-%3%4%5:%6:%7.%8")
                       .arg(yearText)
                       .arg(month(), 2, 10, QLatin1Char('0'))
                       .arg(day(), 2, 10, QLatin1Char('0'))
                       .arg(separator)
                       .arg(hour(), 2, 10, QLatin1Char('0'))
                       .arg(minute(), 2, 10, QLatin1Char('0'))
                       .arg(second(), 2, 10, QLatin1Char('0'))
                       .arg(millisecond(), 3, 10, QLatin1Char('0'));
    if (m_usec != 0)
        text += QStringLiteral("%1").arg(m_usec, 3, 10, QLatin1Char('0'));
    if (isUtc())
        text += u'Z';
    return text;
}

QString DateTime::toString() const
{
    return format(u' ');
}

QString DateTime::toIso8601() const
{
    return format(u'T');
}

std::optional<DateTime> DateTime::parseIso(const QString &input)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
        R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const auto m = re.match(input.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    auto num = [&](int group) { return m.captured(group).isEmpty() ? 0 : m.captured(group).toInt(); };
    const int year = m.captured(1).toInt();
    int ms = 0;
    int us = 0;
    if (!m.captured(7).isEmpty()) {
        // Only microsecond precision is kept; further digits are rounded away.
        QString frac = m.captured(7).left(7).leftJustified(7, u'0');
        qint64 tenthsOfUs = frac.toLongLong();
        // Rounds on the seventh digit: .1234567 gives 123 ms and 457 µs. For .9999999 ms comes to
        // 1000, and make() carries it into the next second.
        qint64 micros = (tenthsOfUs + 5) / 10;
        ms = int(micros / 1000);
        us = int(micros % 1000);
    }
    const bool hasZone = !m.captured(8).isEmpty();
    if (!hasZone) {
        const DateTime d = local(year, num(2), num(3), num(4), num(5), num(6), ms, us);
        return d.isValid() ? std::optional<DateTime>(d) : std::nullopt;
    }
    int offsetMinutes = 0;
    if (!m.captured(9).isEmpty()) {
        offsetMinutes = num(10) * 60 + num(11);
        if (m.captured(9) == QLatin1String("-"))
            offsetMinutes = -offsetMinutes;
    }
    // The offset is taken off the minutes: 12:00+02:00 asks for minute -120, which make() carries
    // to 10:00 UTC. The offset itself is not kept.
    const DateTime d = utc(year, num(2), num(3), num(4), num(5) - offsetMinutes, num(6), ms, us);
    return d.isValid() ? std::optional<DateTime>(d) : std::nullopt;
}

bool DateTime::operator==(const DateTime &o) const
{
    return isUtc() == o.isUtc() && m_dt == o.m_dt && m_usec == o.m_usec;
}

// Compares instants only, while == also wants the same kind. A local and a UTC date of one instant
// are neither less nor equal.
bool DateTime::operator<(const DateTime &o) const
{
    return m_dt < o.m_dt || (m_dt == o.m_dt && m_usec < o.m_usec);
}

} // namespace ombrel
