#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace platform {

// Secrets kept by the platform, one per key; never written in clear to a file.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    // Null when absent or unreadable.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QString secret) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
    // Whether secrets can be kept here at all (the store answers), found
    // without writing anything and without blocking.
    virtual QCoro::Task<bool> available() = 0;
};

} // namespace platform
