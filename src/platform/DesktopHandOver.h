#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace platform {

struct HandOver
{
    // True once the program has taken the request.
    bool taken = false;
    // Why it was not taken, for the log; never shown as it is.
    QString problem;
};

// Runs one of the desktop's xdg helpers (looked up on PATH on every call, so
// one installed meanwhile is found) with `arguments`, never through a shell.
// A helper that ends with 0, or is still running after `wait` (some keep
// running until the program they started closes), has taken the request.
QCoro::Task<HandOver> handOver(QString helper, QStringList arguments, std::chrono::milliseconds wait);

// `xdg-open <path>`: the user's program for that kind of file opens it.
// False, with the reason, when none could (no viewer installed, say).
QCoro::Task<HandOver> openWithDesktop(QString path, std::chrono::milliseconds wait = std::chrono::seconds(10));

} // namespace platform
