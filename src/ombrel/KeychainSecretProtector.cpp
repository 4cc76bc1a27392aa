#include "KeychainSecretProtector.h"

#include "Ombrel.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace ombrel {

namespace {

// Awaited on the caller's event loop: no nested loop, nothing re-entered.
template<typename Job>
QCoro::Task<bool> run(Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError;
}

} // namespace

QCoro::Task<std::optional<QString>> KeychainSecretProtector::read(QString name)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(name);
    if (!co_await run(&job)) {
        if (job.error() != QKeychain::EntryNotFound)
            Ombrel::error(QStringLiteral("Secret store: ") + job.errorString());
        co_return std::nullopt;
    }
    co_return job.textData();
}

QCoro::Task<bool> KeychainSecretProtector::write(QString name, QString secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(name);
    job.setTextData(secret);
    const bool ok = co_await run(&job);
    if (!ok)
        Ombrel::error(QStringLiteral("Secret store: ") + job.errorString());
    co_return ok;
}

QCoro::Task<bool> KeychainSecretProtector::remove(QString name)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(name);
    const bool ok = co_await run(&job);
    co_return ok || job.error() == QKeychain::EntryNotFound;
}

QCoro::Task<bool> KeychainSecretProtector::available()
{
    // Looking up a name that is never written: a working store answers "not
    // found"; without one (no D-Bus session, no Secret Service) the job fails.
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(QStringLiteral("availability-probe"));
    const bool ok = co_await run(&job);
    co_return ok || job.error() == QKeychain::EntryNotFound;
}

} // namespace ombrel
