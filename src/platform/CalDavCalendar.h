#pragma once

#include "CalendarService.h"
#include "CredentialStore.h"

#include <QByteArray>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace platform {

// The calendars of a CalDAV account. Its password lives only in the secret
// store, under secretName(); requests carry it as Basic authentication and go
// only over https, or plain http to this machine, and only to the account's
// own server.
class CalDavCalendar : public CalendarService
{
public:
    using PasswordPrompt = std::function<QCoro::Task<std::optional<QString>>()>;

    CalDavCalendar(QUrl url, QString username, CredentialStore &secrets, PasswordPrompt askPassword);
    ~CalDavCalendar() override;

    QCoro::Task<CalendarResult<bool>> hasPermissions() override;
    QCoro::Task<CalendarResult<bool>> requestPermissions() override;
    QCoro::Task<CalendarResult<QList<CalendarInfo>>> retrieveCalendars() override;
    // The event's id is its UID; its resource is <calendar>/<uid>.ics.
    QCoro::Task<CalendarResult<QString>> createEvent(CalendarEvent event) override;
    QCoro::Task<CalendarResult<bool>> deleteEvent(QString calendarId, QString eventId) override;

    // "caldav/<username>@<host>:<port>"
    QString secretName() const;
    // Where new events' UIDs come from (a fresh UUID each unless replaced, as a test does).
    void setUidSource(std::function<QString()> source);

    static constexpr int requestTimeoutMs = 30000;

private:
    struct Answer
    {
        int status = 0;          // 0: no HTTP answer
        QString networkError;    // set when there is no HTTP answer
        QByteArray body;
        QUrl url;
    };

    std::optional<QString> refusal() const;
    std::optional<QString> refusalFor(const QUrl &target) const;
    QString describe(const QString &method, const Answer &answer) const;
    QCoro::Task<Answer> send(QByteArray method, QUrl target, QString password, QByteArray body,
                             QList<std::pair<QByteArray, QByteArray>> headers);
    QCoro::Task<Answer> propfind(QUrl target, int depth, QString password, QByteArray body);
    QCoro::Task<std::optional<QString>> storedPassword(QString *failure);
    QCoro::Task<QString> passwordRefused();

    QUrl m_url;
    QString m_username;
    CredentialStore &m_secrets;
    PasswordPrompt m_askPassword;
    std::function<QString()> m_uidSource;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace platform
