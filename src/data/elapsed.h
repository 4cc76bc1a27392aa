#pragma once

#include <QElapsedTimer>
#include <QString>

// How long a step took, for the log: hours, minutes and seconds with six
// decimals, as in 0:00:02.345678.
inline QString elapsedText(const QElapsedTimer &timer)
{
    const qint64 us = timer.nsecsElapsed() / 1000;
    const qint64 seconds = us / 1000000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(us % 1000000, 6, 10, QLatin1Char('0'));
}
