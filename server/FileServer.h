#pragma once

#include "ServerReply.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qserver {

// The uploaded files, read back by the names the server gave them.
class FileServer
{
public:
    explicit FileServer(QString filesDir);

    // One byte range when asked for (players seek with them), else the whole file.
    Reply file(const QString &name, const std::optional<QByteArray> &rangeHeader) const;

private:
    QString m_filesDir;
};

} // namespace qserver
