#include "XdgEmailShareService.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {

ShareService::Result failed(const QString &problem)
{
    ShareService::Result result;
    result.problem = problem;
    return result;
}

} // namespace

QCoro::Task<ShareService::Result> XdgEmailShareService::shareFile(QString path)
{
    // Looked up on every call: a mail program installed meanwhile is found.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        co_return failed(QStringLiteral("xdg-email was not found"));

    // On the heap: a process still running after the hand-over time is left
    // to finish on its own.
    auto *process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    const QStringList arguments{QStringLiteral("--attach"), path};
    const bool started = co_await qCoro(process).start(program, arguments, QIODevice::ReadOnly);
    if (!started) {
        const QString error = process->errorString();
        delete process;
        co_return failed(QStringLiteral("xdg-email could not start: ") + error);
    }
    co_await qCoro(process).waitForFinished(m_handOver);
    Result shared;
    shared.shared = true;
    if (process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return shared;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    const int code = process->exitCode();
    const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed().left(300);
    delete process;
    if (!ok)
        co_return failed(QStringLiteral("xdg-email ended with code %1: %2").arg(code).arg(said));
    co_return shared;
}

} // namespace platform
