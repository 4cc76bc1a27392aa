#pragma once

#include "NetworkUpdate.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <chrono>

class QNetworkAccessManager;

namespace ombrel {

// The HTTP implementation of NetworkUpdate. Credentials, the auth token and
// the header values are process-wide, shared by every updater and every
// request in flight; login state and member ID belong to each updater.
class SimpleNetworkUpdate : public NetworkUpdate
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    QCoro::Task<NetworkResult> logIn(QString url, QString username, QString password) override;
    void logOut() override;
    QCoro::Task<NetworkResult> getUpdate(QString url) override;
    QCoro::Task<NetworkResult> postUpdate(QString url, DataSet dataSet) override;
    QCoro::Task<NetworkResult> remoteProcedureCall(QString url, ValueMap message) override;
    void setAppKeys(const AppKeys &keys) override;

    bool loggedIn() const override { return m_loggedIn; }
    QString memberID() const override { return m_memberID; }

    // The request headers for `body`, in the order they are sent.
    static Headers headersFor(const QByteArray &body);
    // HMAC-SHA1 of `body` keyed with the key text, 40 lowercase hex characters.
    static QByteArray signature(const QByteArray &body, const QString &hmacKey);
    // Classifies an answer's status code and text.
    static Status classify(int statusCode, const QString &body);
    // Decodes a body by the character set that its content type declares.
    static QString decodeBody(const QByteArray &bytes, const QByteArray &contentType);

    static std::chrono::milliseconds timeout();
    // Tests only: a server that hangs should not hold a test for two minutes.
    static void setTimeoutForTesting(std::chrono::milliseconds timeout);
    // Forgets credentials, header values and open connections (tests, shutdown).
    // The time-out is kept.
    static void resetProcessState();

private:
    // The Idempotency-Key of a post with this fingerprint (its address and
    // body): the one of an earlier post left without answer, else a new one.
    static QByteArray idempotencyKeyFor(const QByteArray &fingerprint);
    static void settleKey(const QByteArray &fingerprint, const QByteArray &key, bool unanswered);
    static QCoro::Task<NetworkResult> sendData(std::optional<QByteArray> body, QString url);
    static QNetworkAccessManager *client();

    bool m_loggedIn = false;
    QString m_memberID;
};

} // namespace ombrel
