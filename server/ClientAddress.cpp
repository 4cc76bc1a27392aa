#include "ClientAddress.h"

#include <QRegularExpression>

namespace qserver {

namespace {

// IPv4 clients of a dual-stack socket appear as ::ffff:a.b.c.d; they are
// matched and counted as the IPv4 addresses they are.
QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.protocol() == QAbstractSocket::IPv6Protocol ? address.toIPv4Address(&mapped) : 0;
    QHostAddress out = mapped ? QHostAddress(v4) : address;
    out.setScopeId(QString());
    return out;
}

// An address written out whole: QHostAddress also takes the shorthands
// "10.1" (10.0.0.1) and "167772161", which no proxy or operator means.
std::optional<QHostAddress> wholeAddress(const QString &text)
{
    static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    QHostAddress address;
    if (!text.contains(u':') && !dottedQuad.match(text).hasMatch())
        return std::nullopt;
    if (!address.setAddress(text))
        return std::nullopt;
    return address;
}

bool isTrusted(const QHostAddress &address, const QList<Subnet> &trusted)
{
    return std::any_of(trusted.cbegin(), trusted.cend(),
                       [&](const Subnet &net) { return address.isInSubnet(net.first, net.second); });
}

// One node of a forwarding list: an IPv4 address with or without a port, an
// IPv6 address bare or in brackets with or without a port. Anything else
// ("unknown", an obfuscated name) is none.
std::optional<QHostAddress> nodeAddress(QByteArray node)
{
    node = node.trimmed();
    if (node.startsWith('[')) {
        const qsizetype end = node.indexOf(']');
        if (end < 0)
            return std::nullopt;
        node = node.mid(1, end - 1);
    } else if (node.count(':') == 1) {
        node.truncate(node.indexOf(':'));
    }
    const std::optional<QHostAddress> address = wholeAddress(QString::fromLatin1(node));
    return address ? std::optional(plain(*address)) : std::nullopt;
}

// Splits at `separator` outside double-quoted strings.
QList<QByteArray> splitOutsideQuotes(const QByteArray &text, char separator)
{
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (quoted && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.append(current);
    return parts;
}

QByteArray unquoted(QByteArray value)
{
    value = value.trimmed();
    if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
        return value;
    QByteArray out;
    for (qsizetype i = 1; i < value.size() - 1; ++i) {
        if (value.at(i) == '\\' && i + 1 < value.size() - 1)
            ++i;
        out += value.at(i);
    }
    return out;
}

// Every line of a header, joined in order as one list.
QByteArray joined(const HeaderList &headers, QByteArrayView name)
{
    QByteArray all;
    bool found = false;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            all += ',';
        all += value;
        found = true;
    }
    return all;
}

bool present(const HeaderList &headers, QByteArrayView name)
{
    return std::any_of(headers.cbegin(), headers.cend(),
                       [&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// The hops, nearest client last; an entry that names no address is none.
QList<std::optional<QHostAddress>> hops(const HeaderList &headers)
{
    QList<std::optional<QHostAddress>> out;
    if (present(headers, "X-Forwarded-For")) {
        for (const QByteArray &node : joined(headers, "X-Forwarded-For").split(','))
            out.append(nodeAddress(node));
        return out;
    }
    for (const QByteArray &element : splitOutsideQuotes(joined(headers, "Forwarded"), ',')) {
        std::optional<QHostAddress> forWhom;
        for (const QByteArray &pair : splitOutsideQuotes(element, ';')) {
            const qsizetype equals = pair.indexOf('=');
            if (equals > 0 && pair.left(equals).trimmed().compare("for", Qt::CaseInsensitive) == 0)
                forWhom = nodeAddress(unquoted(pair.mid(equals + 1)));
        }
        if (!element.trimmed().isEmpty())
            out.append(forWhom);
    }
    return out;
}

} // namespace

std::optional<Subnet> parseSubnet(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // parseSubnet reads "10.1" as 10.1.0.0/16: only whole addresses are taken.
    const qsizetype slash = trimmed.indexOf(u'/');
    if (!wholeAddress(slash < 0 ? trimmed : trimmed.left(slash)))
        return std::nullopt;
    Subnet net = QHostAddress::parseSubnet(trimmed);
    if (net.first.isNull() || net.second < 0)
        return std::nullopt;
    const bool v6 = net.first.protocol() == QAbstractSocket::IPv6Protocol;
    if (slash < 0)
        net.second = v6 ? 128 : 32;
    // Addresses are compared unmapped: so is a network of mapped ones.
    if (const QHostAddress v4 = plain(net.first); v6 && v4.protocol() == QAbstractSocket::IPv4Protocol
                                                  && net.second >= 96)
        net = {v4, net.second - 96};
    return net;
}

QHostAddress clientAddress(const QHostAddress &peer, const HeaderList &headers, const QList<Subnet> &trustedProxies)
{
    QHostAddress client = plain(peer);
    if (!isTrusted(client, trustedProxies))
        return client;
    const QList<std::optional<QHostAddress>> list = hops(headers);
    // From the nearest proxy back: the first address that is no trusted proxy
    // is the client. A trusted chain that ends, or reaches an entry naming no
    // address, leaves the farthest trusted hop it reached.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (!*it)
            break;
        client = **it;
        if (!isTrusted(client, trustedProxies))
            break;
    }
    return client;
}

} // namespace qserver
