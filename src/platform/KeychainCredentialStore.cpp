#include "KeychainCredentialStore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

template<typename Job>
QCoro::Task<bool> run(Job *job)
{
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError;
}

} // namespace

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    if (!co_await run(&job))
        co_return std::nullopt;
    co_return job.textData();
}

QCoro::Task<bool> KeychainCredentialStore::write(QString key, QString secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(secret);
    co_return co_await run(&job);
}

QCoro::Task<bool> KeychainCredentialStore::remove(QString key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    const bool ok = co_await run(&job);
    co_return ok || job.error() == QKeychain::EntryNotFound;
}

QCoro::Task<bool> KeychainCredentialStore::available()
{
    // Looking up a key that is never written: a working store answers "not
    // found"; without one (no D-Bus session, no Secret Service) the job fails.
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(QStringLiteral("availability-probe"));
    const bool ok = co_await run(&job);
    co_return ok || job.error() == QKeychain::EntryNotFound;
}

} // namespace platform
