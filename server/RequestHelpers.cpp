/*
 * Writes the server's log lines to stderr, and reads headers and JSON strings so that a doubtful
 * value counts as missing.
 */
#include "RequestHelpers.h"

#include "Utf8.h"

#include <QDateTime>
#include <cstdio>

namespace qserver {

void logRequest(const QByteArray &method, const QUrl &url, int status)
{
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8().left(200);
    // Spaces, line breaks and other bytes outside 33 to 126 become '?', so a path cannot break up
    // its log line. Bytes above 127 are caught whether char is signed (below 33) or not (above
    // 126).
    for (char &c : path) {
        if (c < 33 || c > 126)
            c = '?';
    }
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + ' '
                            + method.left(16) + ' ' + path + ' ' + QByteArray::number(status) + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

void logProblem(const QByteArray &what)
{
    std::fputs(("error: " + what + '\n').constData(), stderr);
    std::fflush(stderr);
}

std::optional<QByteArray> header(const HttpRequest &request, QByteArrayView name)
{
    std::optional<QByteArray> found;
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // For a repeated header this gives none while hasHeader() still says true; answerOnce
        // relies on that difference to refuse it instead of taking it for absent.
        if (found)
            return std::nullopt;
        found = value.trimmed();
    }
    return found;
}

bool hasHeader(const HttpRequest &request, QByteArrayView name)
{
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString jsonText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return ombrel::utf8Text(it->get_ref<const std::string &>());
}

} // namespace qserver
