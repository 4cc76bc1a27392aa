#pragma once

#include <QString>
#include <optional>

namespace ombrel {

// Keeps secrets out of files: `protect` hands back a text that is safe to store
// in place of the secret, `unprotect` turns such a text back into the secret.
class SecretProtector
{
public:
    virtual ~SecretProtector() = default;
    virtual std::optional<QString> protect(const QString &secret) = 0;
    virtual std::optional<QString> unprotect(const QString &stored) = 0;
    // Forgets the secret behind a stored text.
    virtual void discard(const QString &stored) = 0;
};

} // namespace ombrel
