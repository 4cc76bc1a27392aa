#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

// Uploads what is stored here and not yet on the server by itself: while
// anything waits, it tries again after a pause that doubles after each
// failed attempt (up to a limit), and at once when the connection comes
// back. Runs while a member is signed in.
class UploadRetry : public QObject
{
    Q_OBJECT
public:
    static UploadRetry &instance();

    void start();
    void stop();
    bool running() const { return m_active; }

    // The local changes that the server has not received.
    int waiting() const { return m_waiting; }
    // The pause before the next attempt; none is planned when nothing waits.
    bool attemptPlanned() const { return m_timer.isActive(); }
    std::chrono::milliseconds nextPause() const { return m_pause; }
    void setPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    // Counts again and plans an attempt when something waits.
    void recount();

signals:
    void waitingChanged(int count);

private:
    UploadRetry();
    void attempt();

    QTimer m_timer;
    std::chrono::milliseconds m_first{std::chrono::seconds(10)};
    std::chrono::milliseconds m_longest{std::chrono::minutes(10)};
    std::chrono::milliseconds m_pause{m_first};
    int m_waiting = 0;
    bool m_active = false;
    bool m_attempting = false;
    QList<QMetaObject::Connection> m_connections;
};
