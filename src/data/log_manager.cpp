/*
 * Forwards log messages to one process-wide logger held in a function-local static. The shared
 * pointer is copied before a call on the logger, so the logger outlives that call even when it is
 * replaced meanwhile.
 */
#include "log_manager.h"

#include "DesktopLogger.h"

namespace log_manager {

namespace {

std::shared_ptr<LoggingInterface> &current()
{
    static std::shared_ptr<LoggingInterface> logger;
    return logger;
}

void log(const std::optional<QString> &message, LogManagerLevel level)
{
    if (const auto logger = current())
        logger->log(QStringLiteral("QVL"), message, level);
}

} // namespace

QCoro::Task<void> initLogging()
{
    auto logger = std::make_shared<DesktopLogger>();
    // Installed before init() is awaited, so messages logged while it is still starting are
    // already passed to this logger.
    current() = logger;
    co_await logger->init();
}

void logInfo(const QString &message)
{
    log(message, LogManagerLevel::INFO);
}

void logWarning(const QString &text)
{
    log(text, LogManagerLevel::WARNING);
}

void logError(const QString &error, const std::optional<QString> &trace)
{
    log(error, LogManagerLevel::ERROR);
    if (trace)
        log(*trace, LogManagerLevel::ERROR);
}

QCoro::Task<void> exportLogs(std::function<void(const QString &archivePath)> onReady)
{
    // Held for the whole export, even if the current logger is replaced meanwhile.
    if (const auto logger = current())
        co_await logger->exportLogs(std::move(onReady));
}

void setLogger(std::shared_ptr<LoggingInterface> logger)
{
    current() = std::move(logger);
}

std::shared_ptr<LoggingInterface> logger()
{
    return current();
}

} // namespace log_manager
