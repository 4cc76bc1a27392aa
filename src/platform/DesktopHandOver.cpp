/*
 * Starts a desktop helper as a child process and waits a bounded time for it without blocking the
 * event loop. handOver finds the program, starts it and judges the outcome by its exit;
 * openWithDesktop is the same with xdg-open and one path. Failures come back as a HandOver with a
 * reason.
 */
#include "DesktopHandOver.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {

HandOver failed(const QString &problem)
{
    HandOver result;
    result.problem = problem;
    return result;
}

} // namespace

QCoro::Task<HandOver> handOver(QString helper, QStringList arguments, std::chrono::milliseconds wait)
{
    const QString program = QStandardPaths::findExecutable(helper);
    if (program.isEmpty())
        co_return failed(helper + QString::fromLatin1(" was not found"));

    // On the heap: a helper still running after the wait is left to finish
    // on its own.
    auto *process = new QProcess;
    // Standard output is discarded, while standard error stays piped because its text goes into
    // the failure message below.
    process->setStandardOutputFile(QProcess::nullDevice());
    const bool started = co_await qCoro(process).start(program, arguments, QIODevice::ReadOnly);
    if (!started) {
        const QString error = process->errorString();
        delete process;
        co_return failed(helper + QString::fromLatin1(" could not start: ") + error);
    }
    co_await qCoro(process).waitForFinished(wait);
    HandOver taken;
    taken.taken = true;
    if (process->state() != QProcess::NotRunning) {
        // From here the object deletes itself once the helper ends; deleting it now would kill the
        // running helper.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return taken;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    const int code = process->exitCode();
    // Copied out before the process is deleted, and cut to 300 characters to keep the message
    // short.
    const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed().left(300);
    delete process;
    if (!ok)
        co_return failed(QString::fromLatin1("%1 ended with code %2: %3").arg(helper).arg(code).arg(said));
    co_return taken;
}

QCoro::Task<HandOver> openWithDesktop(QString path, std::chrono::milliseconds wait)
{
    // No braced list here: g++ 12 cannot keep one alive across co_await.
    QStringList arguments;
    arguments << path;
    co_return co_await handOver(QString::fromLatin1("xdg-open"), arguments, wait);
}

} // namespace platform
