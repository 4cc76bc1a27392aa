#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// What a sign-in came to. `success` lets the user go on to the home screen.
struct LoginResult
{
    enum class Outcome {
        accepted,   // the server accepted the credentials
        refused,    // the server refused them (or wants a second factor)
        unreachable // no answer that says either
    };

    bool success = false;
    QString message;
    Outcome outcome = Outcome::unreachable;
};

// Signs the user in, remembers the login, tells whether the device is online
// and posts pending changes when the connection comes back.
namespace network_controller {

QCoro::Task<bool> online();
QCoro::Task<bool> loginSaved();
QCoro::Task<LoginResult> autoLogin();
QCoro::Task<LoginResult> login(QString email, QString password, bool automatic = false);
// Whether the local data may open without the server's word: an automatic
// sign-in with the remembered login, or a typed one that matches it.
QCoro::Task<bool> mayOpenOffline(QString email, QString password, bool automatic);
void listenForNetworkUpdates();
QCoro::Task<bool> logout();
// False when the platform has no working secret store, or the last sign-in's
// password could not be kept in it: sign-in will then be asked at every start.
QCoro::Task<bool> canRememberLogin();

// True when the last sign-in of this run was typed; unset before the first.
std::optional<bool> interactiveLogin();

// Steps of the above, reachable for tests.
QCoro::Task<LoginResult> processLogin(QString email, QString password, bool automatic);
QCoro::Task<bool> saveLoginCredentials(QString email, QString password);
QCoro::Task<QString> getSavedEmail();
QCoro::Task<QString> getSavedPassword();
QCoro::Task<bool> clearSavedLogin();
// Forgets the run's state (tests).
void reset();

} // namespace network_controller
