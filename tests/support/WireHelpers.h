#pragma once

// What a test client of the sync server needs to speak its wire format by
// hand: the body signature, Basic credentials and JSON both ways.

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QString>
#include <nlohmann/json.hpp>

namespace testsupport::wire {

using Json = nlohmann::ordered_json;

inline QByteArray sign(const QByteArray &hmacKey, const QByteArray &body)
{
    return QMessageAuthenticationCode::hash(body, hmacKey, QCryptographicHash::Sha1).toHex();
}

inline QByteArray basicHeader(const QString &user, const QString &password)
{
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

inline QByteArray bytes(const Json &value)
{
    return QByteArray::fromStdString(value.dump());
}

// A discarded (null-like) value when the body is not JSON.
inline Json parse(const QByteArray &body)
{
    return Json::parse(body.cbegin(), body.cend(), nullptr, false);
}

} // namespace testsupport::wire
