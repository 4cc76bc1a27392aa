#pragma once

#include "HttpTransport.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <optional>

namespace qserver {

using Subnet = QPair<QHostAddress, int>;

// An address or a network ("10.0.0.0/8", "::1", "127.0.0.1/32"); none when
// the text is neither.
std::optional<Subnet> parseSubnet(const QString &text);

// The address a request came from. From a peer inside `trustedProxies`, the
// forwarding headers are believed: X-Forwarded-For when present, otherwise
// Forwarded's for= parameters, read from the right (the entry the nearest
// proxy added) past every address that is itself a trusted proxy. From any
// other peer, and when the headers name nobody, the peer itself.
QHostAddress clientAddress(const QHostAddress &peer, const HeaderList &headers, const QList<Subnet> &trustedProxies);

} // namespace qserver
