/*
 * Retries the upload of waiting local changes for as long as the object is started. Change and
 * upload signals lead to recount(), which publishes the number waiting and arms a single-shot
 * timer; the timer runs attempt(), whose completion calls recount() again and so closes the loop.
 * m_active gates both methods, while m_attempting keeps a second attempt or timer from starting
 * during a running one.
 */
#include "upload_retry.h"

#include "DataUpdated.h"
#include "Ombrel.h"
#include "PlatformServices.h"
#include "data_manager.h"
#include "log_manager.h"

#include <QCoroTask>

using namespace ombrel;

UploadRetry &UploadRetry::instance()
{
    static UploadRetry retry;
    return retry;
}

UploadRetry::UploadRetry()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UploadRetry::attempt);
}

void UploadRetry::setPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_first = first;
    m_longest = longest;
    m_pause = first;
}

void UploadRetry::start()
{
    // A second start would connect the signals twice, so each change would be counted twice.
    if (m_active)
        return;
    m_active = true;
    m_pause = m_first;
    DataUpdated &updated = DataUpdated::instance();
    m_connections << connect(&updated, &DataUpdated::changed, this, &UploadRetry::recount);
    m_connections << connect(&updated, &DataUpdated::uploaded, this, &UploadRetry::recount);
    // The login controller posts at once when the connection comes back;
    // what is still waiting after that starts again from the shortest pause.
    m_connections << connect(&platform::PlatformServices::connectivity(),
                             &platform::ConnectivityService::availabilityChanged, this, [this](bool online) {
                                 if (!online)
                                     return;
                                 m_pause = m_first;
                                 // recount() leaves a running timer alone, so the old, longer wait
                                 // has to be stopped for the shortest pause to apply.
                                 m_timer.stop();
                                 recount();
                             });
    recount();
}

void UploadRetry::stop()
{
    m_active = false;
    m_timer.stop();
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    if (m_waiting != 0) {
        m_waiting = 0;
        emit waitingChanged(0);
    }
}

void UploadRetry::recount()
{
    if (!m_active)
        return;
    const int count = int(Ombrel::countUpdated());
    if (count != m_waiting) {
        m_waiting = count;
        emit waitingChanged(count);
    }
    if (count == 0) {
        m_timer.stop();
        // With nothing left waiting the back-off ends, and the next change starts from the first
        // pause.
        m_pause = m_first;
    } else if (!m_timer.isActive() && !m_attempting) {
        m_timer.start(m_pause);
    }
}

void UploadRetry::attempt()
{
    if (!m_active || m_attempting)
        return;
    m_attempting = true;
    // The object is passed as a parameter because the coroutine frame keeps its parameters,
    // whereas captures would die with this temporary lambda.
    auto task = [](UploadRetry *retry) -> QCoro::Task<void> {
        try {
            const bool online = co_await data_manager::online();
            // stop() may have run during the wait, hence the second look at m_active.
            if (online && retry->m_active) {
                const NetworkResult result = co_await data_manager::retryPendingUpload();
                if (result.status != Status::SUCCESS)
                    log_manager::logInfo(QStringLiteral("Upload of waiting changes failed: ") + statusName(result.status));
            }
        } catch (const std::exception &e) {
            log_manager::logError(QStringLiteral("Upload of waiting changes: ") + QString::fromUtf8(e.what()));
        }
    };
    QCoro::connect(task(this), this, [this] {
        // Cleared before recount(), which plans nothing while an attempt is marked as running.
        // With the default pauses the waits go 10, 20, 40, 80, 160, 320 and then 600 seconds, as
        // 640 exceeds the limit.
        m_attempting = false;
        // Longer pauses while the server stays out of reach.
        m_pause = std::min(m_pause * 2, m_longest);
        recount();
    });
}
