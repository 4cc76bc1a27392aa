/*
 * Wraps libsodium and Qt's HMAC behind functions that take and return Qt strings and byte arrays.
 * Password hashes and random values come from libsodium, so initialise has to succeed first. The
 * functions keep no state except the dummy hash, which verifyAgainstDummy makes on its first call
 * and then reuses.
 */
#include "Crypto.h"

#include <QMessageAuthenticationCode>
#include <cstring>
#include <sodium.h>
#include <stdexcept>

namespace qserver::crypto {

bool initialise()
{
    return sodium_init() >= 0;
}

QString hashPassword(const QByteArray &password)
{
    char out[crypto_pwhash_STRBYTES];
    // The text carries its own random salt and cost settings, so hashing one password twice gives
    // two different strings and verifyPassword needs nothing else stored.
    if (crypto_pwhash_str(out, password.constData(), quint64(password.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QByteArray &password)
{
    const QByteArray text = hash.toLatin1();
    // STRBYTES counts the terminating zero, so a text this long cannot be one that hashPassword
    // made.
    if (text.isEmpty() || text.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(text.constData(), password.constData(), quint64(password.size())) == 0;
}

void verifyAgainstDummy(const QByteArray &password)
{
    static const QString dummy = hashPassword(randomHex(16));
    (void)verifyPassword(dummy, password);
}

QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    QByteArray hex = raw.toHex();
    // Wipes the binary copy; the returned hex, two digits per byte, is the caller's to look after.
    sodium_memzero(raw.data(), size_t(raw.size()));
    return hex;
}

QString randomText(int length, const char *alphabet)
{
    // randombytes_uniform draws below this size without modulo bias, so the alphabet must not be
    // empty.
    const auto size = uint32_t(std::strlen(alphabet));
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[randombytes_uniform(size)]);
    return out;
}

QByteArray tokenDigest(const QByteArray &token)
{
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.constData()),
                       quint64(token.size()), nullptr, 0);
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
}

bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    // Only a difference in length returns early; contents are compared in full.
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray hmacSha1Hex(const QByteArray &key, const QByteArray &body)
{
    return QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha1).toHex();
}

} // namespace qserver::crypto
