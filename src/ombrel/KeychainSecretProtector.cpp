#include "KeychainSecretProtector.h"

#include "Ombrel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUuid>
#include <qt6keychain/keychain.h>

namespace ombrel {

namespace {

// Preference access is synchronous, so wait for the keychain job here.
bool runJob(QKeychain::Job &job)
{
    if (!QCoreApplication::instance()) {
        Ombrel::error(QStringLiteral("The secret store needs a running application"));
        return false;
    }
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (job.error() != QKeychain::NoError) {
        Ombrel::error(QStringLiteral("Secret store: ") + job.errorString());
        return false;
    }
    return true;
}

QString entryName(const QString &stored)
{
    const QString p = QString::fromLatin1(KeychainSecretProtector::prefix);
    return stored.startsWith(p) ? stored.mid(p.size()) : QString();
}

} // namespace

KeychainSecretProtector::KeychainSecretProtector(const QString &service) : m_service(service) {}

std::optional<QString> KeychainSecretProtector::protect(const QString &secret)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QKeychain::WritePasswordJob job(m_service);
    job.setInsecureFallback(false);
    job.setKey(name);
    job.setTextData(secret);
    if (!runJob(job))
        return std::nullopt;
    return QString::fromLatin1(prefix) + name;
}

std::optional<QString> KeychainSecretProtector::unprotect(const QString &stored)
{
    const QString name = entryName(stored);
    if (name.isEmpty())
        return std::nullopt;
    QKeychain::ReadPasswordJob job(m_service);
    job.setInsecureFallback(false);
    job.setKey(name);
    if (!runJob(job))
        return std::nullopt;
    return job.textData();
}

void KeychainSecretProtector::discard(const QString &stored)
{
    const QString name = entryName(stored);
    if (name.isEmpty())
        return;
    QKeychain::DeletePasswordJob job(m_service);
    job.setInsecureFallback(false);
    job.setKey(name);
    runJob(job);
}

} // namespace ombrel
