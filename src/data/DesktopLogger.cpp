#include "DesktopLogger.h"

#include "DatePattern.h"

#include <JlCompress.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <chrono>
#include <stdexcept>

namespace {

// QDateTime stops at milliseconds; the system clock has the microseconds too.
ombrel::DateTime systemNow()
{
    using namespace std::chrono;
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return ombrel::DateTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(us / 1000), int(us % 1000));
}

constexpr qint64 msPerHour = 60 * 60 * 1000;

} // namespace

DesktopLogger::DesktopLogger(QString fileDateFormat)
    : m_fileDateFormat(std::move(fileDateFormat))
    , m_now(systemNow)
{
}

QCoro::Task<void> DesktopLogger::init()
{
    m_temp = m_tempOverride.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                                      : m_tempOverride;
    co_return;
}

void DesktopLogger::setClock(std::function<ombrel::DateTime()> now)
{
    m_now = now ? std::move(now) : systemNow;
}

void DesktopLogger::setTempDirectory(const QString &path)
{
    m_tempOverride = path;
    m_temp = path;
}

QString DesktopLogger::folder(const QString &name) const
{
    if (m_temp.isEmpty())
        return {};
    const QString path = QDir(m_temp).filePath(QStringLiteral("qvl_temp/") + name);
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

QString DesktopLogger::logFolder() const
{
    return folder(QStringLiteral("logs"));
}

QString DesktopLogger::outputFolder() const
{
    return folder(QStringLiteral("output"));
}

QString DesktopLogger::logFile(const ombrel::DateTime &now) const
{
    const QString dir = logFolder();
    if (dir.isEmpty())
        return {};
    const QString name = QStringLiteral("qvl_log_%1.txt").arg(ombrel::DatePattern::format(now, m_fileDateFormat));
    return QDir::toNativeSeparators(QDir(dir).filePath(name));
}

QString DesktopLogger::archive(const ombrel::DateTime &now) const
{
    const QString dir = outputFolder();
    if (dir.isEmpty())
        return {};
    const QString name = QStringLiteral("qvl_logs_%1.zip").arg(ombrel::DatePattern::format(now, m_fileDateFormat));
    return QDir::toNativeSeparators(QDir(dir).filePath(name));
}

QString DesktopLogger::currentLogFile() const
{
    return logFile(m_now().toLocal());
}

QString DesktopLogger::archivePath() const
{
    return archive(m_now().toLocal());
}

void DesktopLogger::clean(const ombrel::DateTime &now) const
{
    const QFileInfoList files = QDir(logFolder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
#ifdef Q_OS_WIN
        const QDateTime changed = file.birthTime();
#else
        const QDateTime changed = file.lastModified();
#endif
        if (!changed.isValid())
            continue;
        const qint64 wholeHours = (now.toMSecsSinceEpoch() - changed.toMSecsSinceEpoch()) / msPerHour;
        if (wholeHours > 24)
            QFile::remove(file.absoluteFilePath());
    }
}

void DesktopLogger::log(const QString &tag, const std::optional<QString> &message, LogManagerLevel level)
{
    if (m_temp.isEmpty())
        return;
    const ombrel::DateTime now = m_now().toLocal();
    clean(now);
    const QString entry = now.toString() + QStringLiteral("-{") + tag + QStringLiteral("}-")
                          + message.value_or(QString()) + QStringLiteral("-{LogManagerLevel.")
                          + logManagerLevelName(level) + u'}';
    // A full or read-only disk loses the entry; the application carries on.
    QFile file(logFile(now));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(entry.toUtf8());
}

QCoro::Task<void> DesktopLogger::exportLogs(std::function<void(const QString &archivePath)> onReady)
{
    if (m_temp.isEmpty())
        throw std::runtime_error("log export before the logger was initialised");
    const ombrel::DateTime now = m_now().toLocal();
    const QString path = archive(now);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw std::runtime_error("cannot replace the log archive " + path.toStdString());

    QStringList files;
    const QFileInfoList infos = QDir(logFolder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : infos)
        files << info.absoluteFilePath();
    if (!JlCompress::compressFiles(path, files))
        throw std::runtime_error("cannot write the log archive " + path.toStdString());

    if (onReady)
        onReady(path);
    co_return;
}
