#pragma once

#include <QByteArray>
#include <QString>

// Secrets: password hashes, random tokens and codes, constant-time comparison
// and the request-body signature.
namespace qserver::crypto {

// Must succeed once before any other call; false when libsodium cannot start.
bool initialise();

// Argon2id hash in libsodium's text form; throws std::runtime_error when out of memory.
QString hashPassword(const QByteArray &password);
bool verifyPassword(const QString &hash, const QByteArray &password);
// Costs as much as a real check, so an unknown e-mail takes as long as a wrong password.
void verifyAgainstDummy(const QByteArray &password);

// `bytes` random bytes as lowercase hexadecimal.
QByteArray randomHex(int bytes);
// `length` characters drawn uniformly from `alphabet`.
QString randomText(int length, const char *alphabet);

// Tokens are kept only as this digest (BLAKE2b-256, hexadecimal).
QByteArray tokenDigest(const QByteArray &token);

// Equal lengths and equal bytes, in time independent of where they differ.
bool equalConstantTime(const QByteArray &a, const QByteArray &b);

// Lowercase hexadecimal HMAC-SHA1 of `body` keyed with `key`.
QByteArray hmacSha1Hex(const QByteArray &key, const QByteArray &body);

} // namespace qserver::crypto
