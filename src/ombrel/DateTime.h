#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace ombrel {

// A date and time with microsecond precision that can also hold astronomical
// year 0 (time-only values live on 1 January of year 0). Either local wall-clock
// time or UTC, as the value it was made from.
class DateTime
{
public:
    DateTime() = default;

    // `year` is astronomical: 0 is the year before 1, -1 the one before that.
    // Out-of-range months, days and times roll over into the next unit.
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0,
                        int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime fromQDateTime(const QDateTime &dt, int microsecond = 0);
    static DateTime fromMSecsSinceEpoch(qint64 ms, bool utc = false);
    static DateTime now();
    // Local times are converted for every stored date. Without TZ the C
    // library looks at /etc/localtime again for every conversion; naming that
    // file in TZ keeps the zone read at start for the life of the process.
    // Does nothing when TZ is set.
    static void keepSystemZone();

    // Reads an ISO-8601 date and time: a space may stand for "T", the time and
    // its parts are optional, fractions up to microseconds, "Z" or an offset
    // gives a UTC value.
    static std::optional<DateTime> parseIso(const QString &text);

    bool isValid() const { return m_dt.isValid(); }
    bool isUtc() const { return m_dt.timeSpec() == Qt::UTC; }

    int year() const;
    int month() const { return m_dt.date().month(); }
    int day() const { return m_dt.date().day(); }
    int hour() const { return m_dt.time().hour(); }
    int minute() const { return m_dt.time().minute(); }
    int second() const { return m_dt.time().second(); }
    int millisecond() const { return m_dt.time().msec(); }
    int microsecond() const { return m_usec; }
    int weekday() const { return m_dt.date().dayOfWeek(); } // 1 = Monday

    DateTime toLocal() const;
    DateTime toUtc() const;
    DateTime withoutFractions() const;
    qint64 toMSecsSinceEpoch() const { return m_dt.toMSecsSinceEpoch(); }
    const QDateTime &toQDateTime() const { return m_dt; }

    // "2024-03-05 14:30:00.000", with microsecond digits when not zero and "Z" for UTC.
    QString toString() const;
    // The same with "T" between date and time.
    QString toIso8601() const;

    // Equal when the same instant and both local or both UTC.
    bool operator==(const DateTime &o) const;
    bool operator<(const DateTime &o) const;

private:
    static DateTime make(int year, int month, int day, int hour, int minute, int second,
                         int millisecond, int microsecond, Qt::TimeSpec spec);
    QString format(QChar separator) const;

    QDateTime m_dt;
    int m_usec = 0; // 0..999, below the milliseconds
};

// QDate counts 1 BC as year -1; astronomical numbering calls it year 0.
inline int qtYearFromAstronomical(int year) { return year <= 0 ? year - 1 : year; }
inline int astronomicalYearFromQt(int year) { return year < 0 ? year + 1 : year; }

} // namespace ombrel
