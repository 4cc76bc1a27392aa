#pragma once

#include "DateTime.h"
#include "LoggingInterface.h"

#include <QString>
#include <functional>

// Hourly log files under <temp>/qvl_temp/logs, about a day of them, packed on
// request into <temp>/qvl_temp/output/qvl_logs_<date>.zip.
class DesktopLogger : public LoggingInterface
{
public:
    explicit DesktopLogger(QString fileDateFormat = QStringLiteral("yyyy_MM_dd_hh"));

    QCoro::Task<void> init() override;
    // Dropped until init() has found the temporary directory.
    void log(const QString &tag, const std::optional<QString> &message, LogManagerLevel level) override;
    QCoro::Task<void> exportLogs(std::function<void(const QString &archivePath)> onReady) override;

    // Test hooks: a clock and a temporary directory instead of the platform's.
    void setClock(std::function<ombrel::DateTime()> now);
    void setTempDirectory(const QString &path);

    // Folders are created, with their parents, when asked for.
    QString logFolder() const;
    QString outputFolder() const;
    QString currentLogFile() const;
    QString archivePath() const;

private:
    QString folder(const QString &name) const;
    QString logFile(const ombrel::DateTime &now) const;
    QString archive(const ombrel::DateTime &now) const;
    void clean(const ombrel::DateTime &now) const;

    QString m_fileDateFormat;
    QString m_temp;
    QString m_tempOverride;
    std::function<ombrel::DateTime()> m_now;
};
