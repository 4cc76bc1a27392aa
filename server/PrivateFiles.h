#pragma once

#include <QFileDevice>
#include <QString>

namespace qserver::PrivateFiles {

// Uploads, log archives and the store hold members' records: readable and
// writable by the server's own user only.
inline constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Whatever the umask it was started with, the process creates nothing that
// others may read; a code path that forgets to set a mode is covered too.
void restrictNewFiles();

// `path` and any missing folder above it, created owner-only; the folder
// itself is narrowed to its owner when it exists already with more.
bool makeFolder(const QString &path);

} // namespace qserver::PrivateFiles
