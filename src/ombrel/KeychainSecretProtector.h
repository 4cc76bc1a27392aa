#pragma once

#include "SecretProtector.h"

namespace ombrel {

// The application's one way into QtKeychain: the Secret Service on Linux, the
// Credential Manager on Windows. Never falls back to a file.
class KeychainSecretProtector : public SecretProtector
{
public:
    explicit KeychainSecretProtector(QString service = QStringLiteral("Quillon")) : m_service(std::move(service)) {}

    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<bool> write(QString name, QString secret) override;
    QCoro::Task<bool> remove(QString name) override;
    QCoro::Task<bool> available() override;

private:
    QString m_service;
};

} // namespace ombrel
