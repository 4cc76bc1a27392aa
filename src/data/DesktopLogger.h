#pragma once

#include "DateTime.h"
#include "LoggingInterface.h"

#include <QFile>
#include <QString>
#include <functional>
#include <optional>

// Hourly log files under <state home>/quillon/logs, about a day of them, packed
// on request into <cache home>/quillon/output/qvl_logs_<date>.zip. Folders are
// owner-only (0700), files too (0600). The current file stays open between
// entries; the folder is made and cleaned when a file is opened, not per entry.
class DesktopLogger : public LoggingInterface
{
public:
    explicit DesktopLogger(QString fileDateFormat = QStringLiteral("yyyy_MM_dd_hh"));

    QCoro::Task<void> init() override;
    // Dropped until init() has found the folders.
    void log(const QString &tag, const std::optional<QString> &message, LogManagerLevel level) override;
    QCoro::Task<void> exportLogs(std::function<void(const QString &archivePath)> onReady) override;

    // Test hooks: a clock, and one folder holding logs/ and output/ instead
    // of the user's state and cache folders.
    void setClock(std::function<ombrel::DateTime()> now);
    void setBaseDirectory(const QString &path);

    // Folders are created, with their parents, when asked for; empty when
    // one cannot be made private.
    QString logFolder() const;
    QString outputFolder() const;
    QString currentLogFile() const;
    QString archivePath() const;

private:
    static QString folderPath(const QString &root, const QString &name);
    static QString folder(const QString &root, const QString &name);
    QString fileIn(const QString &folder, const ombrel::DateTime &now) const;
    QString logFile(const ombrel::DateTime &now) const;
    QString archive(const ombrel::DateTime &now) const;
    void clean(const QString &folder, const ombrel::DateTime &now) const;
    bool openLogFile(const ombrel::DateTime &now);
    void appendLocalText(QByteArray &out, const ombrel::DateTime &now);

    QString m_fileDateFormat;
    QString m_logRoot;
    QString m_outputRoot;
    QString m_baseOverride;
    std::function<ombrel::DateTime()> m_now;
    QFile m_file;
    QString m_openPath;
    qint64 m_openMinute = 0;
    qint64 m_checkedAtMs = 0;
    // A file that could not be opened is tried again a minute later, not per entry.
    std::optional<qint64> m_failedAtMs;
    std::optional<qint64> m_offsetMinute;
    int m_offsetSecs = 0;
    std::optional<qint64> m_stampSecond;
    QByteArray m_stampPrefix;
    QByteArray m_entry;
};
