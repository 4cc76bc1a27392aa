#pragma once

#include "SecretProtector.h"

namespace ombrel {

// Keeps each secret in the user's platform secret store (the Secret Service on
// Linux) under a random name; the stored text is only that name.
class KeychainSecretProtector : public SecretProtector
{
public:
    explicit KeychainSecretProtector(const QString &service = QStringLiteral("Quillon"));

    std::optional<QString> protect(const QString &secret) override;
    std::optional<QString> unprotect(const QString &stored) override;
    void discard(const QString &stored) override;

    static constexpr const char *prefix = "keychain:";

private:
    QString m_service;
};

} // namespace ombrel
