#include "Idempotency.h"

#include "RequestHelpers.h"

#include <QCryptographicHash>

namespace qserver {

namespace {

// How long a request's answer is kept for a repeat of it.
constexpr qint64 idempotencyKeepMs = 24 * 3600 * 1000;

} // namespace

Reply answerOnce(ServerStore &store, const HttpRequest &request, const Account &account,
                 const std::function<Reply()> &act)
{
    if (!hasHeader(request, "Idempotency-Key"))
        return act();
    // A Structured Field string: printable ASCII in double quotes, \\ and \" escaped.
    const std::optional<QByteArray> field = header(request, "Idempotency-Key");
    QByteArray key;
    bool wellFormed = field && field->size() >= 3 && field->startsWith('"') && field->endsWith('"');
    for (qsizetype i = 1; wellFormed && i < field->size() - 1; ++i) {
        char c = field->at(i);
        if (c == '\\') {
            c = i + 1 < field->size() - 1 ? field->at(++i) : '\0';
            wellFormed = c == '\\' || c == '"';
        } else {
            wellFormed = c >= 0x20 && c <= 0x7e && c != '"';
        }
        key += c;
    }
    if (!wellFormed || key.size() > 255)
        return Reply::text("The Idempotency-Key must be one quoted string of 1 to 255 printable characters", 400);

    // The key names one request: the same key on another request is a client's mistake, never a replay.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(request.method + ' ' + request.url().path(QUrl::FullyEncoded).toUtf8() + '\n');
    digest.addData(request.body());
    const QByteArray fingerprint = digest.result().toHex();

    const QString keyText = QString::fromLatin1(key);
    if (const std::optional<StoredAnswer> earlier = store.storedAnswer(account.id, keyText)) {
        if (earlier->fingerprint != fingerprint)
            return Reply::text("This Idempotency-Key was used for another request", 422);
        return {earlier->status, earlier->contentType, earlier->body, {}};
    }
    Reply reply = act();
    // A failure of the server's own is no answer to keep: a repeat may try again.
    if (reply.status < 500)
        store.rememberAnswer(account.id, keyText, {fingerprint, reply.status, reply.mimeType, reply.body},
                             idempotencyKeepMs);
    return reply;
}

} // namespace qserver
