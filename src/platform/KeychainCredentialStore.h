#pragma once

#include "CredentialStore.h"

namespace platform {

// QtKeychain: the Secret Service on Linux, the Credential Manager on Windows.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Quillon")) : m_service(std::move(service)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString secret) override;
    QCoro::Task<bool> remove(QString key) override;
    QCoro::Task<bool> available() override;

private:
    QString m_service;
};

} // namespace platform
