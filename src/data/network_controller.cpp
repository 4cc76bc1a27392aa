/*
 * Signs in against the server, keeps the email in the key-value store and the password in the
 * secret store, and decides whether local data may open when the sign-in breaks down. login wraps
 * processLogin and turns an exception into either an offline start or a failure. After an accepted
 * sign-in the credentials are saved first, then local changes are checked, and data is fetched
 * only when none is held. The connectivity subscription and what is known of the secret store live
 * in one RunState that the functions share across awaits.
 */
#include "network_controller.h"

#include "NetworkUpdate.h"
#include "Ombrel.h"
#include "PlatformServices.h"
#include "StackTrace.h"
#include "data_manager.h"
#include "elapsed.h"
#include "log_manager.h"
#include "upload_retry.h"

#include <QElapsedTimer>
#include <QMetaObject>

using namespace ombrel;
using platform::PlatformServices;

namespace network_controller {

namespace {

const QString emailKey = QStringLiteral("email");
const QString passwordKey = QStringLiteral("password");
const QString refusedBody = QStringLiteral("That username / password isn't recognised");
const QString notMatching = QStringLiteral("Email and password do not match");
const QString loginFailed = QStringLiteral("Login failed.\nCheck network and try again");
const QString unknownError = QStringLiteral("an unknown error occured");

struct RunState
{
    std::optional<bool> interactive;
    QMetaObject::Connection subscription;
    // Unset until the first connectivity signal, so that signal alone does not count as a return
    // of the connection.
    std::optional<bool> lastOnline;
    // Unset until a password write or an availability probe has answered; a write's result
    // replaces the probe's.
    std::optional<bool> secretsKept;
};

RunState &run()
{
    static RunState s;
    return s;
}


void logTook(const QElapsedTimer &timer, const QString &what)
{
    log_manager::logInfo(QStringLiteral("Took ") + elapsedText(timer) + what);
}

} // namespace

QCoro::Task<bool> online()
{
    co_return co_await data_manager::online();
}

std::optional<bool> interactiveLogin()
{
    return run().interactive;
}

void reset()
{
    UploadRetry::instance().stop();
    // Must come before the state is replaced: the connection handle goes with the old RunState,
    // and the lambda would stay connected with no way to remove it.
    QObject::disconnect(run().subscription);
    run() = RunState();
}

// ---- remembered login --------------------------------------------------------

QCoro::Task<bool> saveLoginCredentials(QString email, QString password)
{
    PlatformServices::keyValueStore().setValue(emailKey, email);
    const bool stored = co_await PlatformServices::credentials().write(passwordKey, password);
    run().secretsKept = stored;
    if (!stored)
        log_manager::logWarning(QStringLiteral("The password could not be kept in the secret store; sign-in will be asked again"));
    // True even when the password write failed; that failure shows only in secretsKept and in the
    // log.
    co_return true;
}

QCoro::Task<QString> getSavedEmail()
{
    const QString email = PlatformServices::keyValueStore().value(emailKey);
    co_return email.isNull() ? QString(QLatin1String("")) : email;
}

QCoro::Task<QString> getSavedPassword()
{
    // Without a saved email the secret store is not read, so a password left there without its
    // email is ignored.
    if ((co_await getSavedEmail()).isEmpty())
        co_return QString(QLatin1String(""));
    const std::optional<QString> password = co_await PlatformServices::credentials().read(passwordKey);
    co_return password.value_or(QString(QLatin1String("")));
}

QCoro::Task<bool> clearSavedLogin()
{
    PlatformServices::keyValueStore().setValue(emailKey, QString(QLatin1String("")));
    // Blanks the entry of the same key in the key-value store too, although saveLoginCredentials
    // writes the password to the secret store only.
    PlatformServices::keyValueStore().setValue(passwordKey, QString(QLatin1String("")));
    co_await PlatformServices::credentials().remove(passwordKey);
    co_return true;
}

QCoro::Task<bool> canRememberLogin()
{
    if (!run().secretsKept) {
        const bool available = co_await PlatformServices::credentials().available();
        if (!run().secretsKept) // a sign-in's own write, if one ended meanwhile, says more
            run().secretsKept = available;
    }
    co_return *run().secretsKept;
}

QCoro::Task<bool> loginSaved()
{
    const QString email = co_await getSavedEmail();
    if (email.isEmpty())
        co_return false;
    co_return !(co_await getSavedPassword()).isEmpty();
}

QCoro::Task<bool> mayOpenOffline(QString email, QString password, bool automatic)
{
    if (!co_await loginSaved())
        co_return false;
    // An automatic sign-in needs only a complete saved login; the email and password passed in are
    // not compared.
    if (automatic)
        co_return true;
    const QString savedEmail = co_await getSavedEmail();
    const QString savedPassword = co_await getSavedPassword();
    // Only the typed email is trimmed, and its case is ignored; the password must match exactly,
    // case and spaces included.
    co_return email.trimmed().compare(savedEmail, Qt::CaseInsensitive) == 0 && password == savedPassword;
}

// ---- signing in ------------------------------------------------------------------

QCoro::Task<LoginResult> autoLogin()
{
    const QString email = co_await getSavedEmail();
    const QString password = co_await getSavedPassword();
    co_return co_await login(email, password, true);
}

QCoro::Task<LoginResult> login(QString email, QString password, bool automatic)
{
    // Carries the error text out of the handler, because C++ does not allow co_await inside a
    // catch block and the offline check has to await.
    QString failure;
    try {
        co_return co_await processLogin(email, password, automatic);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Something broke on the way (not a refusal): the local data may still open.
    if (co_await mayOpenOffline(email, password, automatic))
        co_return LoginResult{true, unknownError, LoginResult::Outcome::unreachable};
    log_manager::logError(failure, currentStackTrace(1));
    co_return LoginResult{false, loginFailed, LoginResult::Outcome::unreachable};
}

QCoro::Task<LoginResult> processLogin(QString email, QString password, bool automatic)
{
    // Set before the first await, so interactiveLogin() answers for this attempt while it runs and
    // also after it fails.
    run().interactive = !automatic;

    QElapsedTimer timer;
    timer.start();
    const NetworkResult result = co_await Ombrel::logIn(email, password);
    logTook(timer, QStringLiteral(" to log in"));

    if (result.status != Status::SUCCESS) {
        if (result.text() == refusedBody)
            co_return LoginResult{false, notMatching, LoginResult::Outcome::refused};
        // Only FAILED counts as no answer; another unsuccessful status is a refusal. Neither
        // throws, so login passes this result on without trying its offline path.
        const auto outcome = result.status == Status::FAILED ? LoginResult::Outcome::unreachable
                                                             : LoginResult::Outcome::refused;
        co_return LoginResult{false, loginFailed, outcome};
    }

    // Reached only after the server accepted the login, so a mistyped password does not replace
    // the remembered one.
    co_await saveLoginCredentials(email, password);
    if (!co_await Ombrel::secretsSaved())
        log_manager::logWarning(QStringLiteral("The sign-in could not be kept in the secret store; it lasts for this run only"));

    timer.restart();
    data_manager::outputSubmissionCount(QStringLiteral("Submission after login"));
    co_await data_manager::checkLocalUpdates();
    logTook(timer, QStringLiteral(" to check local updates"));

    timer.restart();
    if (data_manager::hasData())
        co_return LoginResult{true, unknownError, LoginResult::Outcome::accepted};

    const AddSubmissionResult update = co_await data_manager::updateFromServer();
    logTook(timer, QStringLiteral(" to update after login"));
    listenForNetworkUpdates();
    // Only failure turns the sign-in down here; an offline result of the fetch still lets the user
    // in.
    if (update == AddSubmissionResult::failure)
        co_return LoginResult{false, unknownError, LoginResult::Outcome::accepted};
    co_return LoginResult{true, unknownError, LoginResult::Outcome::accepted};
}

void listenForNetworkUpdates()
{
    RunState &s = run();
    // A second subscription would start the check for local changes twice for one signal.
    if (s.subscription)
        return;
    platform::ConnectivityService &service = PlatformServices::connectivity();
    s.subscription = QObject::connect(&service, &platform::ConnectivityService::availabilityChanged, &service, [](bool online) {
        RunState &state = run();
        // True only for a step from offline to online: the signals false, true give it on the
        // second, while true, true or a first true do not.
        const bool cameBack = state.lastOnline.has_value() && *state.lastOnline != online && !*state.lastOnline && online;
        state.lastOnline = online;
        if (cameBack) {
            // Started, not awaited: the post guard keeps it from overlapping another.
            QCoro::connect(data_manager::checkLocalUpdates(), &PlatformServices::connectivity(), [] {});
        }
    });
}

QCoro::Task<bool> logout()
{
    UploadRetry::instance().stop();
    Ombrel::clearData();
    if (const auto updater = Ombrel::networkUpdater())
        updater->logOut(); // the token in memory goes with the rest
    co_await clearSavedLogin();
    co_return true;
}

} // namespace network_controller
