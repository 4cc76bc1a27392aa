#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace qserver {

// A reader for multipart/form-data bodies (RFC 7578). Everything here is
// outside input: any malformation gives no result rather than a guess.
namespace Multipart {

struct Part
{
    QByteArray name;     // from Content-Disposition
    QByteArray fileName; // empty when the part has none
    bool hasFileName = false;
    QByteArray contentType;
    QByteArray body;
};

// The boundary of a "multipart/form-data" Content-Type value.
std::optional<QByteArray> boundary(const QByteArray &contentType);

std::optional<QList<Part>> parse(const QByteArray &body, const QByteArray &boundary);

// The value of a header parameter such as `name` in `form-data; name="files"`.
struct HeaderValue
{
    QByteArray value; // the part before the first ';', lower-cased
    QList<std::pair<QByteArray, QByteArray>> parameters; // names lower-cased, values unquoted
};
std::optional<HeaderValue> parseHeaderValue(const QByteArray &text);

} // namespace Multipart

} // namespace qserver
