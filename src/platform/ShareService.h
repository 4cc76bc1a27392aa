#pragma once

#include <QCoroTask>
#include <QString>

namespace platform {

// Hands a file to whatever the desktop offers for sending it on (an e-mail
// program first).
class ShareService
{
public:
    struct Result
    {
        // True once a program has taken the file.
        bool shared = false;
        // Why nothing took it, for the log; never shown as it is.
        QString problem;
    };

    virtual ~ShareService() = default;
    virtual QCoro::Task<Result> shareFile(QString path) = 0;
};

} // namespace platform
