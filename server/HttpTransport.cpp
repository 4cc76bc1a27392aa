#include "HttpTransport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace qserver {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

namespace {

constexpr qint64 window = 64 * 1024; // bytes taken from a socket at a time
constexpr qint64 maxChunkLine = 1024;
constexpr qint64 maxRequestLine = 8 * 1024; // a longer target gets 414
constexpr int drainMs = 2000;
constexpr qint64 maxDrainBytes = 32 * 1024 * 1024;

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// Only spaces and tabs are optional white space in HTTP; anything else
// (a vertical tab, a form feed) stays and is refused as a control character.
QByteArray trimOws(const QByteArray &value)
{
    qsizetype from = 0;
    qsizetype to = value.size();
    while (from < to && (value.at(from) == ' ' || value.at(from) == '\t'))
        ++from;
    while (to > from && (value.at(to - 1) == ' ' || value.at(to - 1) == '\t'))
        --to;
    return value.mid(from, to - from);
}

// A Host value: a name or address with an optional port, nothing else.
bool isHostValue(const QByteArray &value)
{
    if (value.isEmpty())
        return false;
    for (const char c : value) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || QByteArrayView("-._~:[]%!$&'()*+,;=").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

HttpResponse plain(int status, const QByteArray &text, bool close)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = text;
    r.close = close;
    return r;
}

} // namespace

// One client connection: reads one request at a time, hands it on, writes
// the answer, then reads the next. Nothing more is read while an answer is
// pending, and the socket's own buffer is bounded, so a client that keeps
// sending only fills its own TCP window.
class HttpConnection : public QObject
{
public:
    HttpConnection(HttpTransport *transport, QTcpSocket *socket)
        : QObject(transport), m_transport(transport), m_socket(socket)
    {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(window);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { timedOut(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { pump(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_closing && !m_draining && m_socket->bytesToWrite() == 0)
                m_socket->disconnectFromHost();
        });
        m_peer = m_socket->peerAddress();
        ++m_transport->m_open;
        ++m_transport->m_perAddress[m_peer];
        waitIdle();
    }

    ~HttpConnection() override
    {
        releaseBody();
        --m_transport->m_open;
        if (--m_transport->m_perAddress[m_peer] <= 0)
            m_transport->m_perAddress.remove(m_peer);
    }

    int fromSameAddress() const { return m_transport->m_perAddress.value(m_peer); }

    void refuseAtOnce(const HttpResponse &response)
    {
        write(response, {}, {});
    }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Busy, Closing };

    const HttpTransport::Limits &limits() const { return m_transport->m_limits; }

    void waitIdle()
    {
        m_state = State::Head;
        m_started = false;
        m_bodyAnnounced = false;
        m_timer.start(limits().idleTimeoutMs);
    }

    void timedOut()
    {
        if (m_state == State::Head && !m_started && m_in.isEmpty()) {
            m_socket->abort(); // idle: nothing to answer
            finish();
            return;
        }
        if (m_state == State::Busy || m_state == State::Closing) {
            m_socket->abort();
            finish();
            return;
        }
        fail(408, "The request did not arrive in time");
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        deleteLater();
    }

    void fail(int status, const QByteArray &why)
    {
        // A body may be on its way whenever the head announced one, even if
        // the head was refused before that was worked out.
        write(plain(status, why, true), m_request.method, m_request.target,
              m_state != State::Head || m_request.hasBody || m_bodyAnnounced);
    }

    void releaseBody()
    {
        if (m_reserved > 0)
            m_transport->release(m_reserved);
        m_reserved = 0;
    }

    // `drain`: the client may still be sending a body that will not be read;
    // it is taken and thrown away for a moment, so that the answer reaches the
    // client instead of being lost to a reset.
    void write(const HttpResponse &response, const QByteArray &method, const QUrl &target, bool drain = false)
    {
        if (m_finished || m_state == State::Closing)
            return;
        const bool close = response.close || m_clientCloses;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                          + "\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        m_socket->write(head);
        // A HEAD answer tells the content's length but never carries it: a
        // body here would be read as the start of the next answer.
        if (method != "HEAD")
            m_socket->write(response.body);
        if (!method.isEmpty() && m_transport->m_logger)
            m_transport->m_logger(method, target, response.status);
        releaseBody();
        m_request = HttpRequest();
        if (close) {
            m_state = State::Closing;
            m_closing = true;
            m_draining = drain;
            // The answer may still be on its way; a client that never reads it
            // does not keep the connection.
            m_timer.start(drain ? drainMs : limits().idleTimeoutMs);
            if (drain)
                QTimer::singleShot(0, this, [this] { discard(); });
            else if (m_socket->bytesToWrite() == 0)
                m_socket->disconnectFromHost();
            return;
        }
        waitIdle();
        QTimer::singleShot(0, this, [this] { pump(); }); // a request sent behind this one
    }

    // Moves what the socket holds into `m_in`, a window at a time.
    void take()
    {
        const qint64 room = window - m_in.size();
        if (room > 0 && m_socket->bytesAvailable() > 0)
            m_in += m_socket->read(room);
    }

    void discard()
    {
        m_in.clear();
        while (m_socket->bytesAvailable() > 0) {
            m_drained += m_socket->skip(window);
            if (m_drained > maxDrainBytes) {
                m_socket->abort();
                finish();
                return;
            }
        }
    }

    void pump()
    {
        if (m_draining) {
            discard();
            return;
        }
        while (!m_finished) {
            if (m_state == State::Busy || m_state == State::Closing)
                return;
            take();
            const State before = m_state;
            const qsizetype had = m_in.size();
            step();
            if (m_state == before && m_in.size() == had && m_socket->bytesAvailable() == 0)
                return; // waiting for more bytes
            if (m_state == before && m_in.size() == had && m_in.size() >= window)
                return; // cannot happen with the steps below; never spin
        }
    }

    void step()
    {
        switch (m_state) {
        case State::Head: readHead(); break;
        case State::Body: readBody(); break;
        case State::ChunkSize: readChunkSize(); break;
        case State::ChunkData: readChunkData(); break;
        case State::ChunkEnd: readChunkEnd(); break;
        case State::Trailers: readTrailers(); break;
        case State::Busy:
        case State::Closing: break;
        }
    }

    void readHead()
    {
        if (m_in.isEmpty())
            return;
        if (!m_started) {
            // Blank lines before a request are allowed and skipped.
            while (m_in.startsWith("\r\n"))
                m_in.remove(0, 2);
            if (m_in.isEmpty())
                return;
            m_started = true;
            m_clock.start();
            m_timer.start(limits().headTimeoutMs);
        }
        const qsizetype lineEnd = m_in.indexOf("\r\n");
        if ((lineEnd < 0 && m_in.size() > maxRequestLine) || lineEnd > maxRequestLine) {
            fail(414, "The request target is too long");
            return;
        }
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > limits().maxHeadBytes)
                fail(431, "The request head is too large");
            else if (m_in.size() >= window)
                fail(431, "The request head is too large");
            return;
        }
        if (end > limits().maxHeadBytes) {
            fail(431, "The request head is too large");
            return;
        }
        const QByteArray head = m_in.left(end + 2); // every line with its CRLF
        m_in.remove(0, end + 4);
        if (!parseHead(head))
            return;

        const auto verdict = m_transport->m_headCheck(m_request);
        if (const auto *refusal = std::get_if<HttpResponse>(&verdict)) {
            HttpResponse r = *refusal;
            // The body is not read, so the connection cannot carry another request.
            r.close = r.close || m_request.hasBody;
            write(r, m_request.method, m_request.target, m_request.hasBody);
            return;
        }
        m_limit = std::get<qint64>(verdict);
        if (m_contentLength > m_limit) {
            fail(413, "The request body is too large");
            return;
        }
        if (m_contentLength > 0 && !reserveBody(m_contentLength))
            return;
        m_timer.start(int(qMax<qint64>(1, limits().requestTimeoutMs - m_clock.elapsed())));
        if (m_request.hasBody && m_expectContinue)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        if (m_chunked)
            m_state = State::ChunkSize;
        else if (m_contentLength > 0)
            m_state = State::Body;
        else
            dispatch();
    }

    bool reserveBody(qint64 bytes)
    {
        if (!m_transport->reserve(bytes)) {
            HttpResponse r = plain(503, "The server is busy; try again shortly", true);
            r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
            write(r, m_request.method, m_request.target, true);
            return false;
        }
        m_reserved += bytes;
        return true;
    }

    bool parseHead(const QByteArray &head)
    {
        QList<QByteArray> lines = head.split('\n');
        lines.removeLast(); // after the last CRLF
        for (const QByteArray &line : std::as_const(lines)) {
            if (!line.endsWith('\r')) {
                fail(400, "Lines must end with CRLF");
                return false;
            }
        }
        QList<QByteArray> requestLine = lines.first().chopped(1).split(' ');
        if (requestLine.size() != 3 || !isToken(requestLine[0])) {
            fail(400, "The request line is malformed");
            return false;
        }
        // The absolute form (as sent to a proxy) names this server too: its
        // path and query are the target.
        const QByteArray lowerTarget = requestLine[1].left(8).toLower();
        if (lowerTarget.startsWith("http://") || lowerTarget.startsWith("https://")) {
            const QUrl absolute = QUrl::fromEncoded(requestLine[1], QUrl::StrictMode);
            if (!absolute.isValid() || absolute.host().isEmpty()) {
                fail(400, "The request target is malformed");
                return false;
            }
            QByteArray origin = absolute.path(QUrl::FullyEncoded).toLatin1();
            if (origin.isEmpty())
                origin = "/";
            if (absolute.hasQuery())
                origin += '?' + absolute.query(QUrl::FullyEncoded).toLatin1();
            requestLine[1] = origin;
        }
        if (!requestLine[1].startsWith('/')) {
            fail(400, "The request line is malformed");
            return false;
        }
        const QByteArray version = requestLine[2];
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
            fail(version.startsWith("HTTP/") ? 505 : 400, "Only HTTP/1.1 and HTTP/1.0 are spoken here");
            return false;
        }
        for (const char c : requestLine[1]) {
            if (uchar(c) <= 32 || uchar(c) >= 127) {
                fail(400, "The request target is malformed");
                return false;
            }
        }
        m_request = HttpRequest();
        m_bodyAnnounced = false;
        m_request.method = requestLine[0];
        m_request.target = QUrl::fromEncoded(requestLine[1], QUrl::StrictMode);
        if (!m_request.target.isValid()) {
            fail(400, "The request target is malformed");
            return false;
        }
        m_request.peer = m_socket->peerAddress();

        const bool http11 = version == "HTTP/1.1";
        bool keepAlive = http11;
        bool closeAsked = false;
        m_contentLength = 0;
        m_chunked = false;
        m_expectContinue = false;
        bool hasLength = false;
        int hosts = 0;
        QList<QByteArray> codings;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].chopped(1);
            const qsizetype colon = line.indexOf(':');
            // No folded lines, no space before the colon.
            if (colon <= 0 || !isToken(QByteArrayView(line.constData(), colon))) {
                fail(400, "A header line is malformed");
                return false;
            }
            const QByteArray name = line.left(colon);
            const QByteArray value = trimOws(line.mid(colon + 1));
            for (const char c : value) {
                if ((uchar(c) < 32 && c != '\t') || c == 127) {
                    fail(400, "A header value holds control characters");
                    return false;
                }
            }
            const QByteArray lower = name.toLower();
            if (lower == "content-length" || lower == "transfer-encoding")
                m_bodyAnnounced = true;
            if (lower == "content-length") {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                if (!ok || n < 0 || value.isEmpty() || !std::all_of(value.begin(), value.end(), [](char c) {
                        return c >= '0' && c <= '9';
                    }) || (hasLength && n != m_contentLength)) {
                    fail(400, "Content-Length is malformed");
                    return false;
                }
                hasLength = true;
                m_contentLength = n;
            } else if (lower == "transfer-encoding") {
                // Empty list elements ("chunked,") are ignored, as lists allow.
                for (const QByteArray &coding : value.toLower().split(','))
                    if (const QByteArray name = trimOws(coding); !name.isEmpty())
                        codings << name;
            } else if (lower == "host") {
                if (++hosts > 1 || !isHostValue(value)) {
                    fail(400, "The Host header is malformed");
                    return false;
                }
            } else if (lower == "connection") {
                // "close" wins wherever it stands in the list.
                for (const QByteArray &option : value.toLower().split(',')) {
                    if (trimOws(option) == "close")
                        closeAsked = true;
                    else if (trimOws(option) == "keep-alive")
                        keepAlive = true;
                }
            } else if (lower == "expect") {
                if (value.toLower() != "100-continue") {
                    fail(417, "Only Expect: 100-continue is understood");
                    return false;
                }
                // An HTTP/1.0 client does not wait for an interim answer.
                m_expectContinue = http11;
            }
            m_request.headerList.append({name, value});
        }
        if (!codings.isEmpty()) {
            // An HTTP/1.0 message cannot be framed by a transfer coding.
            if (!http11) {
                fail(400, "HTTP/1.0 has no transfer codings");
                return false;
            }
            for (const QByteArray &coding : std::as_const(codings)) {
                if (coding != "chunked" && coding != "identity") {
                    fail(501, "Only the chunked transfer coding is understood");
                    return false;
                }
            }
            // The body's end is known only when chunked comes last, once.
            if (codings.count("chunked") != 1 || codings.last() != "chunked") {
                fail(400, "The transfer codings are malformed");
                return false;
            }
            m_chunked = true;
        }
        if (m_chunked && hasLength) {
            fail(400, "Content-Length and chunked cannot go together");
            return false;
        }
        if (http11 && hosts == 0) {
            fail(400, "HTTP/1.1 requests must name the Host");
            return false;
        }
        m_clientCloses = closeAsked || !keepAlive;
        m_request.hasBody = m_chunked || m_contentLength > 0;
        return true;
    }

    void readBody()
    {
        const qint64 need = m_contentLength - m_request.content.size();
        const qint64 n = qMin<qint64>(need, m_in.size());
        if (n > 0) {
            m_request.content.append(m_in.constData(), n);
            m_in.remove(0, n);
        }
        if (m_request.content.size() == m_contentLength)
            dispatch();
    }

    void readChunkSize()
    {
        const qsizetype end = m_in.indexOf("\r\n");
        if (end < 0) {
            if (m_in.size() > maxChunkLine)
                fail(400, "A chunk size line is malformed");
            return;
        }
        QByteArray line = m_in.left(end);
        m_in.remove(0, end + 2);
        // No CR, LF or NUL anywhere in the line, extensions included.
        for (const char c : std::as_const(line)) {
            if ((uchar(c) < 32 && c != '\t') || c == 127) {
                fail(400, "A chunk size line is malformed");
                return;
            }
        }
        const qsizetype semicolon = line.indexOf(';'); // extensions are ignored
        if (semicolon >= 0)
            line = trimOws(line.left(semicolon)); // white space may stand before ';'
        // Hexadecimal digits only: no sign, no "0x"; leading zeros are allowed.
        const bool hex = !line.isEmpty() && std::all_of(line.cbegin(), line.cend(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
        qsizetype first = 0;
        while (first + 1 < line.size() && line.at(first) == '0')
            ++first;
        const QByteArray digits = line.mid(first);
        bool ok = false;
        const qint64 size = hex && digits.size() <= 15 ? digits.toLongLong(&ok, 16) : -1;
        if (!hex || (ok && size < 0)) {
            fail(400, "A chunk size line is malformed");
            return;
        }
        if (!ok) {
            fail(413, "The request body is too large");
            return;
        }
        if (size == 0) {
            m_state = State::Trailers;
            m_trailerBytes = 0;
            return;
        }
        // The running total decides, before any of the chunk is kept.
        if (m_request.content.size() + size > m_limit) {
            fail(413, "The request body is too large");
            return;
        }
        if (!reserveBody(size))
            return;
        m_chunkLeft = size;
        m_state = State::ChunkData;
    }

    void readChunkData()
    {
        const qint64 n = qMin<qint64>(m_chunkLeft, m_in.size());
        if (n > 0) {
            m_request.content.append(m_in.constData(), n);
            m_in.remove(0, n);
            m_chunkLeft -= n;
        }
        if (m_chunkLeft == 0)
            m_state = State::ChunkEnd;
    }

    void readChunkEnd()
    {
        if (m_in.size() < 2)
            return;
        if (!m_in.startsWith("\r\n")) {
            fail(400, "A chunk does not end with CRLF");
            return;
        }
        m_in.remove(0, 2);
        m_state = State::ChunkSize;
    }

    void readTrailers()
    {
        for (;;) {
            const qsizetype end = m_in.indexOf("\r\n");
            if (end < 0) {
                if (m_trailerBytes + m_in.size() > limits().maxHeadBytes)
                    fail(431, "The trailers are too large");
                return;
            }
            m_trailerBytes += end + 2;
            if (m_trailerBytes > limits().maxHeadBytes) {
                fail(431, "The trailers are too large");
                return;
            }
            const bool last = end == 0;
            m_in.remove(0, end + 2);
            if (last) {
                dispatch();
                return;
            }
        }
    }

    void dispatch()
    {
        m_state = State::Busy;
        m_timer.stop();
        const QByteArray method = m_request.method;
        const QUrl target = m_request.target;
        QPointer<HttpConnection> self(this);
        auto answered = std::make_shared<bool>(false);
        m_transport->m_handler(std::move(m_request), [self, method, target, answered](HttpResponse response) {
            if (*answered || !self)
                return;
            *answered = true;
            self->write(response, method, target);
        });
    }

    HttpTransport *m_transport;
    QTcpSocket *m_socket;
    QHostAddress m_peer;
    QTimer m_timer;
    QElapsedTimer m_clock;
    State m_state = State::Head;
    QByteArray m_in;
    HttpRequest m_request;
    qint64 m_contentLength = 0;
    qint64 m_limit = 0;
    qint64 m_chunkLeft = 0;
    qint64 m_trailerBytes = 0;
    qint64 m_reserved = 0;
    bool m_chunked = false;
    bool m_expectContinue = false;
    bool m_bodyAnnounced = false; // the head named a Content-Length or a transfer coding
    bool m_clientCloses = false;
    bool m_started = false;
    bool m_closing = false;
    bool m_draining = false;
    qint64 m_drained = 0;
    bool m_finished = false;
};

HttpTransport::HttpTransport(Limits limits, HeadCheck headCheck, Handler handler, Logger logger, QObject *parent)
    : QObject(parent), m_limits(limits), m_headCheck(std::move(headCheck)), m_handler(std::move(handler)),
      m_logger(std::move(logger))
{
}

HttpTransport::~HttpTransport() = default;

void HttpTransport::serve(QTcpServer *server)
{
    server->setParent(this);
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { acceptPending(server); });
    acceptPending(server);
}

void HttpTransport::acceptPending(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        auto *connection = new HttpConnection(this, socket);
        if (m_open > m_limits.maxConnections || connection->fromSameAddress() > m_limits.maxConnectionsPerAddress) {
            HttpResponse r = plain(503, "Too many open connections; try again shortly", true);
            r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
            connection->refuseAtOnce(r);
        }
    }
}

bool HttpTransport::reserve(qint64 bytes)
{
    if (m_buffered + bytes > m_limits.maxBufferedBytes)
        return false;
    m_buffered += bytes;
    return true;
}

void HttpTransport::release(qint64 bytes)
{
    m_buffered -= bytes;
}

} // namespace qserver
