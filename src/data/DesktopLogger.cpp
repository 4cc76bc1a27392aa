#include "DesktopLogger.h"

#include "DatePattern.h"
#include "app_paths.h"

#include <JlCompress.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    m_logRoot = m_baseOverride.isEmpty() ? app_paths::stateFolder() : m_baseOverride;
    m_outputRoot = m_baseOverride.isEmpty() ? app_paths::cacheFolder() : m_baseOverride;
    co_return;
}

void DesktopLogger::setClock(std::function<ombrel::DateTime()> now)
{
    m_now = now ? std::move(now) : systemNow;
}

void DesktopLogger::setBaseDirectory(const QString &path)
{
    m_baseOverride = path;
    m_logRoot = path;
    m_outputRoot = path;
}

QString DesktopLogger::folderPath(const QString &root, const QString &name)
{
    return root.isEmpty() ? QString() : QDir::toNativeSeparators(QDir(root).filePath(name));
}

QString DesktopLogger::folder(const QString &root, const QString &name)
{
    const QString path = folderPath(root, name);
    QString error;
    if (path.isEmpty() || app_paths::makePrivateFolder(path, &error))
        return path;
    qWarning("%s", qPrintable(error));
    return {};
}

QString DesktopLogger::logFolder() const
{
    return folder(m_logRoot, QStringLiteral("logs"));
}

QString DesktopLogger::outputFolder() const
{
    return folder(m_outputRoot, QStringLiteral("output"));
}

QString DesktopLogger::logFile(const ombrel::DateTime &now) const
{
    const QString dir = logFolder();
    if (dir.isEmpty())
        return {};
    const QString name = QStringLiteral("qvl_log_%1.txt").arg(ombrel::DatePattern::format(now, m_fileDateFormat));
    return QDir::toNativeSeparators(QDir(dir).filePath(name));
}

// Named even when its folder is refused, so that the error can say which file.
QString DesktopLogger::archive(const ombrel::DateTime &now) const
{
    const QString dir = folderPath(m_outputRoot, QStringLiteral("output"));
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
    // QDir("") is the working folder: never clean that.
    const QString folder = logFolder();
    if (folder.isEmpty())
        return;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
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
    if (m_logRoot.isEmpty())
        return;
    const ombrel::DateTime now = m_now().toLocal();
    clean(now);
    const QString entry = now.toString() + QStringLiteral("-{") + tag + QStringLiteral("}-")
                          + message.value_or(QString()) + QStringLiteral("-{LogManagerLevel.")
                          + logManagerLevelName(level) + u'}';
    // A full or read-only disk loses the entry; the application carries on.
    const QString path = logFile(now);
    QFile file(path);
    if (!path.isEmpty() && app_paths::openPrivate(file, true))
        file.write(entry.toUtf8());
}

QCoro::Task<void> DesktopLogger::exportLogs(std::function<void(const QString &archivePath)> onReady)
{
    if (m_outputRoot.isEmpty())
        throw std::runtime_error("log export before the logger was initialised");
    const ombrel::DateTime now = m_now().toLocal();
    const QString path = archive(now);
    if (outputFolder().isEmpty())
        throw std::runtime_error("cannot write the log archive " + path.toStdString()
                                 + ": its folder cannot be made private");
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw std::runtime_error("cannot replace the log archive " + path.toStdString());

    const QString logs = logFolder();
    if (logs.isEmpty())
        throw std::runtime_error("cannot write the log archive " + path.toStdString()
                                 + ": the log folder cannot be made private");
    QStringList files;
    const QFileInfoList infos = QDir(logs).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : infos)
        files << info.absoluteFilePath();
    if (!JlCompress::compressFiles(path, files) || !app_paths::makePrivateFile(path))
        throw std::runtime_error("cannot write the log archive " + path.toStdString());

    if (onReady)
        onReady(path);
    co_return;
}
