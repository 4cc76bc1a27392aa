#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace platform {

// One running application per user: a lock file in the user's runtime
// folder, and beside it a local socket on which a later start asks the
// running one to come forward.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        first,        // this process runs the application (also when no lock could be made at all)
        raisedOther,  // another instance runs and was asked to come forward
        otherSilent,  // another instance holds the lock but does not answer
    };

    // `folder` holds the lock file and the socket; by default the runtime folder.
    explicit SingleInstance(QString folder = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // For a start that is not the first: says why on the console; the exit status.
    int endSecondStart(Claim claim) const;

    QString lockFileName() const { return m_folder + QStringLiteral("/quillon.lock"); }
    QString socketName() const { return m_folder + QStringLiteral("/quillon.socket"); }
    // The process that holds the lock, when claim() found one that does not answer.
    qint64 holder() const { return m_holder; }

signals:
    // A later start asked for the window.
    void raiseRequested();

private:
    Claim listen();
    bool askToRaise() const;

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    qint64 m_holder = 0;
};

} // namespace platform
