#include "SingleInstance.h"

#include "app_paths.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <cstdio>

namespace platform {

namespace {

const QByteArray raiseRequest = QByteArrayLiteral("raise\n");

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent), m_folder(folder.isEmpty() ? app_paths::runtimeFolder() : std::move(folder))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim()
{
    if (m_folder.isEmpty()) {
        qWarning("quillon: no private runtime folder; a second start will not be noticed");
        return Claim::first;
    }
    m_lock = std::make_unique<QLockFile>(lockFileName());
    // Held for the whole session: only a holder that is gone makes it stale, never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return listen();
    if (m_lock->error() != QLockFile::LockFailedError) {
        qWarning("quillon: cannot create %s; a second start will not be noticed", qPrintable(lockFileName()));
        return Claim::first;
    }
    if (askToRaise())
        return Claim::raisedOther;

    // Qt cannot judge a lock file it cannot read (cut short by a crash while
    // being written): after the wait above its writer is done or gone.
    QString host;
    QString app;
    if (!m_lock->getLockInfo(&m_holder, &host, &app)) {
        if (m_lock->removeStaleLockFile() && m_lock->tryLock(0))
            return listen();
    } else if (m_lock->tryLock(0)) {
        return listen(); // the holder ended meanwhile
    }
    return Claim::otherSilent;
}

int SingleInstance::endSecondStart(Claim claim) const
{
    if (claim == Claim::raisedOther) {
        std::printf("quillon: already running; its window was brought forward\n");
        return 0;
    }
    std::fprintf(stderr, "quillon: another instance (process %lld) holds %s but does not answer\n",
                 static_cast<long long>(m_holder), qPrintable(lockFileName()));
    return 1;
}

SingleInstance::Claim SingleInstance::listen()
{
    // A socket file can only be left over once the lock is ours.
    QLocalServer::removeServer(socketName());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [this, socket] {
                if (socket->canReadLine()) {
                    if (socket->readLine(raiseRequest.size() + 1) == raiseRequest)
                        emit raiseRequested();
                    socket->disconnectFromServer();
                } else if (socket->bytesAvailable() >= raiseRequest.size()) {
                    socket->abort();
                }
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            read();
        }
    });
    if (!m_server->listen(socketName()))
        qWarning("quillon: cannot listen on %s (%s); a second start will not be noticed", qPrintable(socketName()),
                 qPrintable(m_server->errorString()));
    return Claim::first;
}

bool SingleInstance::askToRaise() const
{
    // The holder may have taken the lock and not yet opened its socket.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketName());
        if (socket.waitForConnected(500)) {
            socket.write(raiseRequest);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (sent)
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace platform
