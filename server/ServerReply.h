#pragma once

#include "HttpTransport.h"
#include "WireFormat.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace qserver {

// What a route answers, before the headers every answer carries are added.
struct Reply
{
    int status = 200;
    QByteArray mimeType = "application/json; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static Reply json(const Json &value, int status = 200);
    static Reply text(const QByteArray &text, int status);
    static Reply rpcError(const QString &message, int status = 200);
};

// The answer as sent: never cached, never sniffed.
HttpResponse toResponse(const Reply &reply);

} // namespace qserver
