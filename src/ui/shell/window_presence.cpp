/*
 * Clears only the minimised flag, so a maximised window comes back maximised, then shows, raises
 * and activates it; a null window is just logged.
 */
#include "window_presence.h"

#include "log_manager.h"

#include <QWidget>

namespace window_presence {

void bringForward(QWidget *window)
{
    log_manager::logInfo(QStringLiteral("A second start asked for the window"));
    if (!window)
        return;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace window_presence
