#pragma once

#include "AnalyticsClient.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

// The steps of the program's start, in the order main() runs them.
namespace startup {

// Configures the analytics client and starts it without waiting; failures are logged.
void startAnalytics(platform::AnalyticsClient &client, const QString &serverUrl, const QString &appKey);
// Opens the store in `folder` (ending with the separator) and registers the record classes.
QCoro::Task<void> ombrelInit(QString folder);
// Lends the form catalogue what the layers above it build: the register PDF
// layouts and the training records display.
void installCatalogueHooks();
// The window shows its first frame before the store opens, so the slow part
// of the start runs behind the login page's progress. Pages that need the
// store wait for it here; when nothing holds it (tests, tools) they go on at once.
class StoreGate : public QObject
{
    Q_OBJECT
public:
    static StoreGate &instance();
    bool held() const { return m_held; }
    void hold() { m_held = true; }
    void release();

signals:
    void released();

private:
    bool m_held = false;
};
QCoro::Task<void> storeReady();

// Uncaught errors after start-up are logged with their trace; the program stays up
// where it can, and logs before dying where it cannot.
void installCrashHandlers();

} // namespace startup
