/*
 * Works out the application's folders and creates the private ones. The state and cache folders go
 * through makePrivateFolder() by way of privateOrEmpty(), which turns a refusal into an empty
 * path. The data folders are only computed, and the file helpers work on single files.
 */
#include "app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace app_paths {

namespace {

const QString appFolder = QStringLiteral("quillon");

// A refusal is logged even when the caller passes no `error`, so callers need only test for an
// empty path.
QString privateOrEmpty(const QString &path, QString *error)
{
    QString why;
    if (makePrivateFolder(path, &why))
        return path;
    qWarning("%s", qPrintable(why));
    if (error)
        *error = why;
    return QString();
}

} // namespace

QString dataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(appFolder);
}

QString legacyDataFolder()
{
    return QDir(dataFolder()).filePath(appFolder);
}

QString stateFolder(QString *error)
{
    // Qt 6.4 has no state location; the XDG rule: an absolute XDG_STATE_HOME, else ~/.local/state.
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable reads as an empty string, which is not absolute, so it takes the same
    // fallback as a relative path.
    if (!QDir::isAbsolutePath(home))
        home = QDir::home().filePath(QStringLiteral(".local/state"));
    return privateOrEmpty(QDir(home).filePath(appFolder), error);
}

QString cacheFolder(QString *error)
{
    return privateOrEmpty(
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(appFolder), error);
}

QString runtimeFolder()
{
    // Without XDG_RUNTIME_DIR, Qt would make one under the shared temporary folder.
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            return runtime;
    }
    // This can be empty too, when the cache folder is refused; the reason then goes only to the
    // log.
    return cacheFolder();
}

bool makePrivateFolder(const QString &folder, QString *error)
{
    // Cleaning drops a trailing slash. With "/a/quillon/", the parent below would come out as the
    // folder itself, and lstat() would follow a link instead of seeing it.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("%1 is not used: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("its parent folder cannot be created"));
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // A folder that exists already is not an error here; the checks below decide whether it can be
    // used.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    // lstat() describes the link itself; stat() would describe its target, and the link test below
    // could never match.
    if (::lstat(name.constData(), &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return fail(QStringLiteral("it is a symbolic link"));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("it is not a folder"));
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("it belongs to another user"));
    // The mask includes the set-id and sticky bits, so 02700 is reset to 0700 just as 0755 is.
    if ((st.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
#else
    if (!QDir().mkpath(path))
        return fail(QStringLiteral("it cannot be created"));
    return true;
#endif
}

bool openPrivate(QFile &file, bool append)
{
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
#ifdef Q_OS_UNIX
    // O_NOFOLLOW covers only the last part of the path. The 0600 applies to a file created here;
    // an existing one keeps its mode.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0)
        return false;
    // On success the QFile owns the descriptor and closes it; on failure it is still ours to
    // close.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    return file.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

bool makePrivateFile(const QString &path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace app_paths
