// Who a request came from: the forwarding headers are believed from trusted
// proxies only, read from the nearest hop back past every trusted proxy.

#include "ClientAddress.h"

#include <QtTest>

using qserver::HeaderList;

// Calls two pure functions directly, with no server and no network: clientAddress with a peer, its
// headers and the trusted networks, and parseSubnet with one text. Qt Test runs each checking slot
// once per row of the slot whose name adds _data, and the columns are fetched by name and type.
// Results are compared as QHostAddress, so the spelling of an address does not matter. The rows
// share no state and can stand in any order.
class TestClientAddress : public QObject
{
    Q_OBJECT

private slots:
    void theClientIsTheFirstUntrustedHop_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<QString>("client");
        // These two make a list of one header line. Rows that need several lines, or both headers,
        // write out the HeaderList themselves.
        const auto xff = [](const char *value) { return HeaderList{{"X-Forwarded-For", value}}; };
        const auto fwd = [](const char *value) { return HeaderList{{"Forwarded", value}}; };

        QTest::newRow("untrusted peer, forged header") << "198.51.100.4" << xff("203.0.113.9") << "198.51.100.4";
        QTest::newRow("untrusted peer, forged Forwarded") << "198.51.100.4" << fwd("for=203.0.113.9") << "198.51.100.4";
        QTest::newRow("trusted peer, no header") << "10.0.0.5" << HeaderList{} << "10.0.0.5";
        QTest::newRow("one hop") << "10.0.0.5" << xff("203.0.113.9") << "203.0.113.9";
        QTest::newRow("forged entries on the left") << "10.0.0.5" << xff("1.2.3.4, 5.6.7.8,203.0.113.9")
                                                    << "203.0.113.9";
        QTest::newRow("past trusted proxies") << "10.0.0.5" << xff("1.2.3.4, 203.0.113.9, 10.1.2.3, 127.0.0.1")
                                              << "203.0.113.9";
        QTest::newRow("lines joined in order") << "10.0.0.5"
                                               << HeaderList{{"x-forwarded-for", "203.0.113.9"},
                                                             {"X-Forwarded-For", "10.9.9.9"}}
                                               << "203.0.113.9";
        QTest::newRow("all trusted: the farthest") << "10.0.0.5" << xff("10.7.7.7, 10.8.8.8") << "10.7.7.7";
        QTest::newRow("garbage beyond the trusted") << "10.0.0.5" << xff("203.0.113.9, nonsense, 10.8.8.8")
                                                    << "10.8.8.8";
        QTest::newRow("garbage only") << "10.0.0.5" << xff("nonsense") << "10.0.0.5";
        QTest::newRow("shorthand is no address") << "10.0.0.5" << xff("203.0.113.9, 10.1") << "10.0.0.5";
        QTest::newRow("port on IPv4") << "10.0.0.5" << xff("203.0.113.9:4711") << "203.0.113.9";
        QTest::newRow("bare IPv6") << "10.0.0.5" << xff("2001:db8::17") << "2001:db8::17";
        QTest::newRow("bracketed IPv6 with port") << "10.0.0.5" << xff("[2001:db8::17]:4711") << "2001:db8::17";
        QTest::newRow("mapped peer is trusted") << "::ffff:10.0.0.5" << xff("203.0.113.9") << "203.0.113.9";
        QTest::newRow("untrusted mapped peer is unmapped") << "::ffff:198.51.100.4" << xff("203.0.113.9")
                                                          << "198.51.100.4";
        QTest::newRow("Forwarded") << "10.0.0.5" << fwd("for=203.0.113.9;proto=https;by=10.0.0.5")
                                   << "203.0.113.9";
        QTest::newRow("Forwarded, quoted IPv6, several") << "10.0.0.5"
                                                         << fwd("for=1.2.3.4, For=\"[2001:db8::17]:4711\", "
                                                                "for=10.3.3.3;proto=\"a,b\"")
                                                         << "2001:db8::17";
        QTest::newRow("Forwarded, unknown") << "10.0.0.5" << fwd("for=203.0.113.9, for=unknown") << "10.0.0.5";
        QTest::newRow("X-Forwarded-For goes first")
            << "10.0.0.5" << HeaderList{{"Forwarded", "for=192.0.2.1"}, {"X-Forwarded-For", "203.0.113.9"}}
            << "203.0.113.9";
    }

    void theClientIsTheFirstUntrustedHop()
    {
        QFETCH(QString, peer);
        QFETCH(HeaderList, headers);
        QFETCH(QString, client);
        QList<qserver::Subnet> trusted;
        // The result is dereferenced unchecked, so each text here must be one that parseSubnet
        // accepts. The one without a prefix stands for a single address.
        for (const char *net : {"10.0.0.0/8", "127.0.0.1"})
            trusted.append(*qserver::parseSubnet(QString::fromLatin1(net)));
        QCOMPARE(qserver::clientAddress(QHostAddress(peer), headers, trusted), QHostAddress(client));
    }

    void subnetsAreWholeAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("network"); // empty: refused
        QTest::addColumn<int>("length");
        QTest::newRow("address") << "127.0.0.1" << "127.0.0.1" << 32;
        QTest::newRow("network") << "10.20.30.40/8" << "10.0.0.0" << 8;
        QTest::newRow("IPv6 address") << "::1" << "::1" << 128;
        QTest::newRow("IPv6 network") << "fd00::/8" << "fd00::" << 8;
        // An IPv4 address sits in the last 32 of the 128 bits, so the prefix shrinks by 96: 104 -
        // 96 = 8.
        QTest::newRow("mapped network") << "::ffff:10.0.0.0/104" << "10.0.0.0" << 8;
        QTest::newRow("partial address") << "10.1" << "" << 0;
        QTest::newRow("too long a prefix") << "10.0.0.0/33" << "" << 0;
        QTest::newRow("a name") << "proxy.example" << "" << 0;
        QTest::newRow("empty") << "" << "" << 0;
    }

    void subnetsAreWholeAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, network);
        QFETCH(int, length);
        const std::optional<qserver::Subnet> net = qserver::parseSubnet(text);
        QCOMPARE(net.has_value(), !network.isEmpty());
        if (net) {
            QCOMPARE(net->first, QHostAddress(network));
            QCOMPARE(net->second, length);
        }
    }
};

// No application object is created, which is enough here because nothing needs an event loop.
QTEST_APPLESS_MAIN(TestClientAddress)
#include "tst_server_client_address.moc"
