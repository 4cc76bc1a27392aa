#pragma once

#include "HttpTransport.h"
#include "WireFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <optional>

namespace qserver {

// The request line only, never headers or bodies; outside text is made printable.
void logRequest(const QByteArray &method, const QUrl &url, int status);
void logProblem(const QByteArray &what);

// One header, matched ignoring case; none when absent or given more than once.
std::optional<QByteArray> header(const HttpRequest &request, QByteArrayView name);
bool hasHeader(const HttpRequest &request, QByteArrayView name);

// A string member of a JSON object; empty when absent or of another type.
QString jsonText(const Json &object, const char *key);

} // namespace qserver
