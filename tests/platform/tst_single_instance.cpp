// One instance per user: what a start finds in the runtime folder (nothing,
// a live instance, a holder that does not answer, what a crash leaves) and
// what it does about it.

#include "SingleInstance.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::SingleInstance;

// The claims table has a column of this type, and QtTest stores and fetches its columns by meta
// type.
Q_DECLARE_METATYPE(SingleInstance::Claim)

namespace {

// What the runtime folder holds before the start under test. claims() prepares it in its first
// switch.
enum class Found { nothing, liveInstance, silentHolder, truncatedLock, leftoverSocket };

// A socket file as a process that died while listening leaves it: bound, never unlinked.
bool leaveSocketFile(const QString &path)
{
    // The address takes bytes, so the path is first put into the file system's own encoding.
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= because the terminating zero needs a byte too: an array of 108 bytes
    // takes a path of at most 107. A longer one is reported as failure, never cut short.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    qstrcpy(address.sun_path, name.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding alone creates the file. Nothing listens on it, so a later connection is refused
    // although the path exists.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        ::close(fd);
    // Closing a Unix socket does not remove its file, and that is the state wanted here.
    return bound && QFileInfo::exists(path);
}

} // namespace

// Several SingleInstance objects over one temporary folder play the parts of separate starts, all
// within this process. Whatever passes between them needs the event loop, which is why the checks
// wait instead of reading a count at once.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void claims_data()
    {
        QTest::addColumn<Found>("found");
        QTest::addColumn<SingleInstance::Claim>("claim");
        QTest::newRow("nothing") << Found::nothing << SingleInstance::Claim::first;
        QTest::newRow("a live instance") << Found::liveInstance << SingleInstance::Claim::raisedOther;
        QTest::newRow("a holder that does not answer") << Found::silentHolder << SingleInstance::Claim::otherSilent;
        QTest::newRow("a lock file cut short") << Found::truncatedLock << SingleInstance::Claim::first;
        QTest::newRow("a socket without a lock") << Found::leftoverSocket << SingleInstance::Claim::first;
    }

    void claims()
    {
        QFETCH(Found, found);
        QFETCH(SingleInstance::Claim, claim);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());

        // Outside the live-instance row this object never claims; it only supplies the lock and
        // socket names for preparing the folder.
        SingleInstance running(runtime.path());
        QLockFile holder(running.lockFileName());
        // Zero means that a lock never goes stale by age, so the outcome cannot depend on how long
        // the test takes.
        holder.setStaleLockTime(0);
        switch (found) {
        case Found::nothing:
            break;
        case Found::liveInstance:
            QCOMPARE(running.claim(), SingleInstance::Claim::first);
            break;
        case Found::silentHolder:
            // The lock is taken directly and no socket is opened, so a start finds a holder but
            // gets no answer.
            QVERIFY(holder.tryLock(0));
            break;
        case Found::truncatedLock: {
            QFile lock(running.lockFileName());
            // Opening for writing creates an empty file, which is closed at the end of this block
            // with no holder's details in it.
            QVERIFY(lock.open(QIODevice::WriteOnly));
            break;
        }
        case Found::leftoverSocket:
            QVERIFY(leaveSocketFile(running.socketName()));
            break;
        }
        QSignalSpy raised(&running, &SingleInstance::raiseRequested);

        SingleInstance starting(runtime.path());
        QSignalSpy raisedStarting(&starting, &SingleInstance::raiseRequested);
        QCOMPARE(starting.claim(), claim);
        switch (claim) {
        case SingleInstance::Claim::raisedOther:
            // The request arrives through the socket, so the signal comes only once the event loop
            // runs.
            QVERIFY(raised.wait(10000));
            QCOMPARE(raised.count(), 1);
            break;
        case SingleInstance::Claim::otherSilent:
            // The lock was taken by this very process, so the holder reported must be our own
            // process ID.
            QCOMPARE(starting.holder(), QCoreApplication::applicationPid());
            break;
        case SingleInstance::Claim::first: {
            // The lock is taken and the socket answers: a third start is sent to this one.
            QLockFile probe(starting.lockFileName());
            probe.setStaleLockTime(0);
            QVERIFY(!probe.tryLock(0));
            SingleInstance third(runtime.path());
            QCOMPARE(third.claim(), SingleInstance::Claim::raisedOther);
            QVERIFY(raisedStarting.wait(10000));
            break;
        }
        }
        // In the other rows the first object must stay silent, the third start's request included:
        // that one belongs to `starting`.
        QCOMPARE(raised.count(), claim == SingleInstance::Claim::raisedOther ? 1 : 0);
    }

    // Only that one line brings the window forward; anything else is hung up on.
    void ignoresOtherRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("another word") << QByteArray("quit\n");
        QTest::newRow("longer line") << QByteArray("raise please\n");
        // Fifteen bytes without a line end: the word alone, even repeated, is not a request.
        QTest::newRow("no end of line") << QByteArray("raiseraiseraise");
    }

    void ignoresOtherRequests()
    {
        QFETCH(QByteArray, request);
        QTemporaryDir runtime;
        SingleInstance running(runtime.path());
        QCOMPARE(running.claim(), SingleInstance::Claim::first);
        QSignalSpy raised(&running, &SingleInstance::raiseRequested);

        QLocalSocket socket;
        socket.connectToServer(running.socketName());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request);
        QVERIFY(socket.waitForBytesWritten(5000));
        // The test never closes its side, so reaching this state means that the instance hung up.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(raised.count(), 0);

        // Refusing a stranger must not stop the service: a proper start right afterwards still
        // gets through.
        QCOMPARE(SingleInstance(runtime.path()).claim(), SingleInstance::Claim::raisedOther);
        QTRY_COMPARE_WITH_TIMEOUT(raised.count(), 1, 10000);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
