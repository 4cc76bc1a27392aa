/*
 * Wraps event delivery in a catch-all, so an exception thrown by a handler is logged with a stack
 * trace and the event counts as unhandled.
 */
#include "GuardedApplication.h"

#include "StackTrace.h"
#include "log_manager.h"

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        log_manager::logError(QString::fromUtf8(e.what()), ombrel::currentStackTrace(1));
    } catch (...) {
        log_manager::logError(QStringLiteral("Unknown error"), ombrel::currentStackTrace(1));
    }
    return false;
}
