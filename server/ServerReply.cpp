/*
 * Builds the replies that routes give and turns them into HTTP responses with the common headers
 * added.
 */
#include "ServerReply.h"

namespace qserver {

Reply Reply::json(const Json &value, int status)
{
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
    // would throw here.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return {status, "application/json; charset=utf-8", QByteArray(text.data(), qsizetype(text.size())), {}};
}

Reply Reply::text(const QByteArray &text, int status)
{
    return {status, "text/plain; charset=utf-8", text, {}};
}

// Unless a status is given the answer is a 200, so a client must read the body's "status" to see
// the error.
Reply Reply::rpcError(const QString &message, int status)
{
    Json body = Json::object();
    body["status"] = "error";
    body["message"] = message.toStdString();
    return json(body, status);
}

HttpResponse toResponse(const Reply &reply)
{
    HttpResponse response;
    response.status = reply.status;
    response.contentType = reply.mimeType;
    response.body = reply.body;
    response.headers = reply.headers;
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    response.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    return response;
}

} // namespace qserver
