#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

enum class LogManagerLevel { INFO, WARNING, ERROR };

inline QString logManagerLevelName(LogManagerLevel level)
{
    switch (level) {
    case LogManagerLevel::INFO: return QStringLiteral("INFO");
    case LogManagerLevel::WARNING: return QStringLiteral("WARNING");
    case LogManagerLevel::ERROR: return QStringLiteral("ERROR");
    }
    return {};
}

// Where the application's own log goes. A log write never fails loudly: a
// logger that cannot write drops the entry rather than break the caller. An
// export that cannot write its archive throws std::runtime_error out of the
// task, to the code that awaits it, and does not call onReady.
class LoggingInterface
{
public:
    virtual ~LoggingInterface() = default;

    virtual QCoro::Task<void> init() = 0;
    virtual void log(const QString &tag, const std::optional<QString> &message, LogManagerLevel level) = 0;
    virtual QCoro::Task<void> exportLogs(std::function<void(const QString &archivePath)> onReady) = 0;
};
