#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <functional>
#include <variant>

class QTcpServer;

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

// A small HTTP/1.1 server over QTcpServer (or QSslServer) that never holds
// more than it was told to: request heads are bounded, a body is refused from
// its declared or running size before it is kept, the bytes held in bodies
// across all connections have one budget, every connection has idle, head
// and request deadlines, and the number of open connections is bounded.
// Qt 6.4's QHttpServer reads whole bodies before any handler runs and has
// none of these bounds, hence this transport.
class HttpTransport : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        qint64 maxHeadBytes = 16 * 1024;
        int idleTimeoutMs = 15'000;    // between requests on a kept-alive connection
        int headTimeoutMs = 10'000;    // from a request's first byte to the end of its head
        int requestTimeoutMs = 60'000; // from a request's first byte to the end of its body
        int maxConnections = 1024;
        int maxConnectionsPerAddress = 256;
        qint64 maxBufferedBytes = 64 * 1024 * 1024; // bodies held at once, all connections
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

    // Takes `server` (listening already) and serves its connections.
    void serve(QTcpServer *server);

private:
    friend class HttpConnection;
    void acceptPending(QTcpServer *server);
    bool reserve(qint64 bytes);
    void release(qint64 bytes);

    Limits m_limits;
    HeadCheck m_headCheck;
    Handler m_handler;
    Logger m_logger;
    int m_open = 0;
    QHash<QHostAddress, int> m_perAddress;
    qint64 m_buffered = 0;
};

// The reason phrase of a status code.
QByteArray reasonPhrase(int status);

} // namespace qserver
