/*
 * Holds the separate steps of starting the program: analytics, opening the store, the gate that
 * pages wait at, the catalogue hooks and the crash handlers. The gate is one shared object:
 * between hold() and release(), a coroutine awaiting storeReady() is suspended, and release()
 * wakes it. The crash handlers write to the log before the process ends.
 */
#include "startup.h"

#include "EmployeeTrainingRecordsDisplay.h"
#include "StackTrace.h"
#include "local_store.h"
#include "log_manager.h"
#include "pdf_export.h"

#include <QCoroSignal>
#include <csignal>
#include <exception>

using namespace std::chrono_literals;

namespace startup {

void startAnalytics(platform::AnalyticsClient &client, const QString &serverUrl, const QString &appKey)
{
    try {
        if (client.isInitialized()) {
            log_manager::logWarning(QStringLiteral("The analytics client is already initialised"));
            return;
        }
        client.setRequiresConsent(true);
        client.giveConsentInit({QStringLiteral("location"), QStringLiteral("sessions"), QStringLiteral("attribution"),
                                QStringLiteral("events"), QStringLiteral("views"), QStringLiteral("crashes"),
                                QStringLiteral("users"), QStringLiteral("star-rating"), QStringLiteral("apm"),
                                QStringLiteral("feedback"), QStringLiteral("remote-config")});
        platform::AnalyticsClient *c = &client;
        // The continuation keeps a plain pointer, so the client must outlive its initialisation.
        // With qApp as the context, it is skipped once the application object is gone.
        QCoro::connect(client.init(serverUrl, appKey), qApp, [c] {
            // Needs its own try block: the outer one has usually been left by the time this runs.
            try {
                c->appLoadingFinished();
                c->beginSession();
                c->giveAllConsent();
            } catch (const std::exception &e) {
                log_manager::logError(QString::fromUtf8(e.what()), ombrel::currentStackTrace(1));
            }
        });
    } catch (const std::exception &e) {
        log_manager::logError(QString::fromUtf8(e.what()), ombrel::currentStackTrace(1));
    }
}

// The folder is taken by value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<void> ombrelInit(QString folder)
{
    // The secrets are read once here, so that no preference access waits for the secret store.
    co_await local_store::open(folder, {.settle = 500ms, .loadSecrets = true});
    log_manager::logInfo(QStringLiteral("Ombrel Setup"));
}

StoreGate &StoreGate::instance()
{
    static StoreGate gate;
    return gate;
}

void StoreGate::release()
{
    // Cleared before the signal, because woken waiters check held() again and would otherwise go
    // back to waiting.
    m_held = false;
    emit released();
}

QCoro::Task<void> storeReady()
{
    StoreGate &gate = StoreGate::instance();
    while (gate.held())
        co_await qCoro(&gate, &StoreGate::released);
}

void installCatalogueHooks()
{
    pdf_export::installRegisterPdfs();
    EmployeeTrainingRecordsDisplay::install();
}

namespace {

void onTerminate()
{
    QString what = QStringLiteral("Uncaught error");
    if (const std::exception_ptr e = std::current_exception()) {
        // Rethrowing is the way to get at the type and text of the current exception; one not
        // derived from std::exception keeps the general text.
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &ex) {
            what = QString::fromUtf8(ex.what());
        } catch (...) {
        }
    }
    log_manager::logError(what, ombrel::currentStackTrace(1));
    // This raises SIGABRT, so with the handlers installed onFatalSignal() logs an entry too.
    std::abort();
}

void onFatalSignal(int signal)
{
    // Not async-signal-safe, but the process is going down and the log is
    // the only witness.
    std::signal(signal, SIG_DFL);
    log_manager::logError(QStringLiteral("Fatal signal %1").arg(signal), ombrel::currentStackTrace(1));
    std::raise(signal);
}

} // namespace

void installCrashHandlers()
{
    std::set_terminate(onTerminate);
    for (int s : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS})
        std::signal(s, onFatalSignal);
}

} // namespace startup
