#pragma once

#include "LoggingInterface.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The one entry point to the application's own log. Everything logged before
// initLogging() is dropped.
namespace log_manager {

QCoro::Task<void> initLogging();

void logInfo(const QString &message);
void logWarning(const QString &text);
// The trace, when given, is a second ERROR entry.
void logError(const QString &error, const std::optional<QString> &trace = std::nullopt);

// Does nothing without a current logger.
QCoro::Task<void> exportLogs(std::function<void(const QString &archivePath)> onReady);

// For tests and shutdown; nullptr leaves no current logger.
void setLogger(std::shared_ptr<LoggingInterface> logger);
std::shared_ptr<LoggingInterface> logger();

} // namespace log_manager
