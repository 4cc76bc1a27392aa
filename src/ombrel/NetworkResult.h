#pragma once

#include <QString>
#include <optional>

namespace ombrel {

enum class Status { SUCCESS, FAILED, ACCESS_DENIED, REQUIRES_2FA };

QString statusName(Status status);

// The outcome of one exchange with the sync server. `body` is the answer's
// text; absent after a transport failure.
struct NetworkResult
{
    Status status = Status::FAILED;
    std::optional<QString> body;

    static NetworkResult failed(const QString &message) { return {Status::FAILED, message}; }
    bool ok() const { return status == Status::SUCCESS; }
    QString text() const { return body.value_or(QString()); }
};

} // namespace ombrel
