#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace qserver {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP/1.1 request as the transport read it.
class HttpRequest
{
public:
    QByteArray method; // as sent: a token such as GET or POST
    QUrl target;       // path and query, from the request target
    HeaderList headerList;
    QByteArray content;
    QHostAddress peer;
    bool hasBody = false; // Content-Length above 0 or chunked

    const HeaderList &headers() const { return headerList; }
    const QByteArray &body() const { return content; }
    QUrl url() const { return target; }
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    HeaderList headers;
    bool close = false; // end the connection after this answer
};

// The HTTP/1.1 server of quillon-server. libmicrohttpd reads and writes the
// protocol (framing, chunked bodies, HEAD, 100-continue, TLS through GnuTLS),
// driven from the Qt event loop through its epoll descriptor, so every
// handler runs on the Qt thread and no socket call ever waits. What stays
// here is admission and bounds: the number of open connections (in total and
// per address), request heads, a body refused from its declared or running
// size before it is kept, one budget for the bytes held in bodies across all
// connections, and idle, head and request deadlines.
class HttpTransport : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        qint64 maxHeadBytes = 16 * 1024;
        int idleTimeoutMs = 15'000;    // between requests on a kept-alive connection
        int headTimeoutMs = 10'000;    // from a request's first line to the end of its head
        int requestTimeoutMs = 60'000; // from a request's first line to the end of its body
        int maxConnections = 1024;
        int maxConnectionsPerAddress = 256;
        qint64 maxBufferedBytes = 64 * 1024 * 1024; // bodies held at once, all connections
    };

    struct Tls
    {
        QByteArray certificateChainPem;
        QByteArray keyPem;
    };

    // Sees a request before its body: a response refuses it at once (the body
    // is never read), a number is the largest body accepted.
    using HeadCheck = std::function<std::variant<HttpResponse, qint64>(const HttpRequest &)>;
    // Answers a complete request, now or later, through `respond` (once).
    using Respond = std::function<void(HttpResponse)>;
    using Handler = std::function<void(HttpRequest &&, Respond)>;
    using Logger = std::function<void(const QByteArray &method, const QUrl &target, int status)>;

    HttpTransport(Limits limits, HeadCheck headCheck, Handler handler, Logger logger, QObject *parent = nullptr);
    ~HttpTransport() override;

    // Listens on `address` and `port` (0: any free port); with `tls`, HTTPS
    // only. On failure returns false with a reason.
    bool listen(const QHostAddress &address, quint16 port, const std::optional<Tls> &tls, QString *error);
    quint16 port() const;

    class Engine;

private:
    std::unique_ptr<Engine> m_engine;
};

// The reason phrase of a status code.
QByteArray reasonPhrase(int status);

} // namespace qserver
