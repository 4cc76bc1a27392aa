#include "DesktopLogger.h"

#include "DatePattern.h"
#include "app_paths.h"

#include <JlCompress.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// QDateTime stops at milliseconds; the system clock has the microseconds too.
// UTC, because each local conversion makes the C library look at the zone file.
ombrel::DateTime systemNow()
{
    using namespace std::chrono;
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return ombrel::DateTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC), int(us % 1000));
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
    m_file.close();
    m_openPath.clear();
    m_failedAtMs.reset();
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

QString DesktopLogger::fileIn(const QString &folder, const ombrel::DateTime &now) const
{
    if (folder.isEmpty())
        return {};
    const QString name = QStringLiteral("qvl_log_%1.txt").arg(ombrel::DatePattern::format(now, m_fileDateFormat));
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

QString DesktopLogger::logFile(const ombrel::DateTime &now) const
{
    return fileIn(logFolder(), now);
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

void DesktopLogger::clean(const QString &folder, const ombrel::DateTime &now) const
{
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

// Opens the file the entry at `now` belongs to, when it is not the open one
// (at the first entry, each hour, or when the file went away meanwhile).
bool DesktopLogger::openLogFile(const ombrel::DateTime &now)
{
    // Names change at most once a minute (offsets from UTC are whole minutes);
    // whether the open file is still there is asked at most once a second.
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 minute = nowMs / 60000;
    if (m_file.isOpen() && minute == m_openMinute) {
        if (std::abs(nowMs - m_checkedAtMs) < 1000)
            return true;
        m_checkedAtMs = nowMs;
        if (QFileInfo::exists(m_openPath))
            return true;
    }
    const QString path = fileIn(folderPath(m_logRoot, QStringLiteral("logs")), now.toLocal());
    m_openMinute = minute;
    m_checkedAtMs = nowMs;
    if (m_file.isOpen() && m_openPath == path && QFileInfo::exists(path))
        return true;
    m_file.close();
    m_openPath.clear();
    if (path.isEmpty() || (m_failedAtMs && std::abs(nowMs - *m_failedAtMs) < 60 * 1000))
        return false;
    // Empty when the folder cannot be made private; QDir("") would be the working folder.
    const QString folder = logFolder();
    if (!folder.isEmpty())
        clean(folder, now);
    m_file.setFileName(path);
    if (!folder.isEmpty() && app_paths::openPrivate(m_file, true)) {
        m_openPath = path; // opening by descriptor forgets the file's name
        m_failedAtMs.reset();
        return true;
    }
    m_failedAtMs = nowMs;
    return false;
}

void DesktopLogger::log(const QString &tag, const std::optional<QString> &message, LogManagerLevel level)
{
    if (m_logRoot.isEmpty())
        return;
    const ombrel::DateTime now = m_now();
    // A full or read-only disk loses the entry; the application carries on.
    if (!openLogFile(now))
        return;
    // Built in one reused buffer: a few allocations per entry fragmented the
    // heap of a large PDF being built meanwhile and slowed both down.
    QByteArray &entry = m_entry;
    entry.resize(0);
    appendLocalText(entry, now);
    const auto appendUtf8 = [&entry](QStringView text) {
        const qsizetype used = entry.size();
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        entry.resize(used + encoder.requiredSpace(text.size()));
        char *end = encoder.appendToBuffer(entry.data() + used, text);
        entry.resize(end - entry.constData());
    };
    entry += "-{";
    appendUtf8(tag);
    entry += "}-";
    if (message)
        appendUtf8(*message);
    entry += "-{LogManagerLevel.";
    appendUtf8(logManagerLevelName(level));
    entry += '}';
    // Written at once, one write per entry, so that an export or a crash of the
    // application finds every entry in the file (the system flushes it to disk).
#ifdef Q_OS_UNIX
    const char *data = entry.constData();
    qsizetype left = entry.size();
    while (left > 0) {
        const ssize_t written = ::write(m_file.handle(), data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
#else
    m_file.write(entry);
    m_file.flush();
#endif
}

// UTC offsets change only on whole minutes, so one conversion a minute gives
// every entry's local wall-clock time: the UTC fields shifted by the offset.
// The text up to the seconds is built once a second; formatting it for every
// entry cost more than writing the entry.
void DesktopLogger::appendLocalText(QByteArray &out, const ombrel::DateTime &now)
{
    if (!now.isUtc()) {
        out += now.toString().toUtf8();
        return;
    }
    const auto floorDiv = [](qint64 a, qint64 b) { return a >= 0 ? a / b : (a - b + 1) / b; };
    const qint64 ms = now.toMSecsSinceEpoch();
    const qint64 minute = floorDiv(ms, 60000);
    if (!m_offsetMinute || *m_offsetMinute != minute) {
        m_offsetSecs = QDateTime::fromMSecsSinceEpoch(minute * 60000, Qt::UTC).toLocalTime().offsetFromUtc();
        m_offsetMinute = minute;
    }
    const qint64 localMs = ms + m_offsetSecs * qint64(1000);
    const qint64 second = floorDiv(localMs, 1000);
    if (!m_stampSecond || *m_stampSecond != second) {
        // "2024-03-05 14:30:00.000Z" without its "000Z"
        m_stampPrefix = ombrel::DateTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC)).toString().toUtf8();
        m_stampPrefix.chop(4);
        m_stampSecond = second;
    }
    const auto digits3 = [&out](int n) {
        out += char('0' + n / 100);
        out += char('0' + n / 10 % 10);
        out += char('0' + n % 10);
    };
    out += m_stampPrefix;
    digits3(int(localMs - second * 1000));
    if (now.microsecond() != 0)
        digits3(now.microsecond());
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
