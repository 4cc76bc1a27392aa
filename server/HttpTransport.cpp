#include "HttpTransport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

constexpr int drainMs = 2000;
constexpr int watchMs = 100;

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

// The answer to a refusal that the library cannot send the way it must go:
// before a connection is handed over to it, and whenever a body may still be
// on its way (the library would close at once, and the client, still
// sending, would lose the answer to a reset). Plain connections only; a
// connection's socket buffer always takes these few bytes, so the write
// never waits.
void writeAnswer(int fd, const HttpResponse &response, bool withContent)
{
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        answer += "Content-Type: " + response.contentType + "\r\n";
    answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        answer += name + ": " + value + "\r\n";
    answer += "Connection: close\r\n\r\n";
    if (withContent)
        answer += response.body;
    const ssize_t sent = ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    Q_UNUSED(sent); // a client that is gone or not reading gets nothing
}

QByteArray lowerToken(const QByteArray &text)
{
    return trimOws(text).toLower();
}

} // namespace

// Accepts connections itself, so that admission (the open-connection caps)
// is decided before the library sees a byte.
class Acceptor : public QTcpServer
{
public:
    std::function<void(qintptr)> accepted;

protected:
    void incomingConnection(qintptr fd) override { accepted(fd); }
};

class HttpTransport::Engine
{
public:
    struct Request;

    struct Connection
    {
        MHD_Connection *mhd = nullptr;
        int fd = -1;
        QHostAddress peer;
        qint64 idleSince = 0;     // accepted, or its last request ended
        qint64 requestStart = -1; // the current request's first line was read
        bool busy = false;        // with the handler, or its answer queued
        bool refused = false;     // answered on the socket; ends after a drain
        qint64 drainUntil = -1;
        bool checkEnd = false; // whether the client stopped sending, once its answer is out
        Request *request = nullptr;
    };

    struct Request
    {
        Connection *connection = nullptr;
        QByteArray rawTarget;
        HttpRequest request;
        QByteArray method; // kept for the log once the request is handed on
        QUrl target;
        bool headSeen = false;
        bool dispatched = false;
        bool suspended = false;
        bool http11 = true;
        bool clientCloses = false;
        qint64 limit = 0;
        qint64 reserved = 0;
        std::optional<HttpResponse> answer;
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };

    Engine(HttpTransport *owner, Limits limits, HeadCheck headCheck, Handler handler, Logger logger)
        : m_owner(owner), m_limits(limits), m_headCheck(std::move(headCheck)), m_handler(std::move(handler)),
          m_logger(std::move(logger))
    {
        m_clock.start();
        m_runTimer.setSingleShot(true);
        QObject::connect(&m_runTimer, &QTimer::timeout, owner, [this] { run(); });
        m_watch.setInterval(watchMs);
        QObject::connect(&m_watch, &QTimer::timeout, owner, [this] { watch(); });
    }

    ~Engine()
    {
        if (!m_daemon)
            return;
        // Nothing reaches the handlers after this; suspended connections must
        // be resumed before the library lets go of them, and a request read
        // meanwhile is answered at once instead of being handed on.
        m_stopping = true;
        delete m_acceptor;
        for (int pass = 0; pass < 20; ++pass) {
            bool suspended = false;
            for (Connection *c : std::as_const(m_connections)) {
                if (c->request && c->request->suspended) {
                    *c->request->alive = false;
                    c->request->suspended = false;
                    c->request->answer = plain(503, "The server is stopping", true);
                    MHD_resume_connection(c->mhd);
                    suspended = true;
                }
            }
            MHD_run(m_daemon);
            // Until nothing waits to be resumed or written now.
            MHD_UNSIGNED_LONG_LONG due = 0;
            if (!suspended && (MHD_get_timeout(m_daemon, &due) != MHD_YES || due > 0))
                break;
        }
        delete m_notifier;
        MHD_stop_daemon(m_daemon);
    }

    bool listen(const QHostAddress &address, quint16 port, const std::optional<Tls> &tls, QString *error)
    {
        unsigned int flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG;
        m_tls = tls.has_value();
        if (m_tls) {
            if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
                *error = QStringLiteral("TLS is not available in this libmicrohttpd");
                return false;
            }
            flags |= MHD_USE_TLS;
            m_certificate = tls->certificateChainPem;
            m_key = tls->keyPem;
        }
        // The library's own inactivity limit is a backstop behind the deadlines
        // kept here; it also ends a client that stops reading an answer.
        const int longest = std::max({m_limits.idleTimeoutMs, m_limits.headTimeoutMs, m_limits.requestTimeoutMs});
        const unsigned int backstopSeconds = unsigned(longest / 1000 + 2);
        // The head has to fit the connection's memory, and what is left of it
        // is the window a body is read through.
        const size_t memory = size_t(std::max<qint64>(64 * 1024, m_limits.maxHeadBytes * 2));
        QList<MHD_OptionItem> options = {
            {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(memory), nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(backstopSeconds), nullptr},
            {MHD_OPTION_CONNECTION_LIMIT, intptr_t(m_limits.maxConnections + 16), nullptr},
            {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
            {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&Engine::connectionEvent), this},
            {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&Engine::completed), this},
            {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&Engine::requestLine), this},
            {MHD_OPTION_EXTERNAL_LOGGER, intptr_t(&Engine::libraryLog), this},
        };
        if (m_tls) {
            options.append({MHD_OPTION_HTTPS_MEM_CERT, 0, m_certificate.data()});
            options.append({MHD_OPTION_HTTPS_MEM_KEY, 0, m_key.data()});
            options.append({MHD_OPTION_HTTPS_PRIORITIES, 0,
                            const_cast<char *>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")});
        }
        options.append({MHD_OPTION_END, 0, nullptr});
        m_startError.clear();
        m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Engine::access, this, MHD_OPTION_ARRAY,
                                    options.data(), MHD_OPTION_END);
        if (!m_daemon) {
            *error = m_startError.isEmpty() ? QStringLiteral("the HTTP server could not start")
                                            : QStringLiteral("the HTTP server could not start: %1").arg(m_startError);
            return false;
        }
        m_started = true;
        const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
        m_notifier = new QSocketNotifier(info->epoll_fd, QSocketNotifier::Read, m_owner);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_owner, [this] { run(); });

        m_acceptor = new Acceptor;
        m_acceptor->setParent(m_owner);
        m_acceptor->accepted = [this](qintptr fd) { accept(int(fd)); };
        if (!m_acceptor->listen(address, port)) {
            *error = m_acceptor->errorString();
            return false;
        }
        return true;
    }

    quint16 port() const { return m_acceptor ? m_acceptor->serverPort() : 0; }

private:
    qint64 now() const { return m_clock.elapsed(); }

    static Engine *self(void *cls) { return static_cast<Engine *>(cls); }

    static void libraryLog(void *cls, const char *format, va_list args)
    {
        Engine *e = self(cls);
        if (e->m_started)
            return; // clients' mistakes are answered, not logged
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        e->m_startError += QString::fromLocal8Bit(text).trimmed() + u' ';
    }

    void run()
    {
        if (!m_daemon)
            return;
        // The library reads once per connection and pass; a few passes while
        // data is waiting let a body arrive at the network's pace without
        // keeping the event loop from everything else for long.
        MHD_UNSIGNED_LONG_LONG timeout = 0;
        MHD_Result has = MHD_NO;
        for (int pass = 0; pass < 4; ++pass) {
            MHD_run(m_daemon);
            timeout = 0;
            has = MHD_get_timeout(m_daemon, &timeout);
            if (has != MHD_YES || timeout > 0)
                break;
        }
        if (has == MHD_YES)
            m_runTimer.start(int(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 60'000)));
        else
            m_runTimer.stop();
    }

    void kick()
    {
        if (!m_runTimer.isActive() || m_runTimer.remainingTime() > 0)
            m_runTimer.start(0);
    }

    void accept(int fd)
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ::close(fd);
            return;
        }
        const QHostAddress peer(reinterpret_cast<const sockaddr *>(&address));
        if (m_connections.size() >= m_limits.maxConnections
            || m_perAddress.value(peer) >= m_limits.maxConnectionsPerAddress) {
            if (!m_tls) {
                HttpResponse refusal = plain(503, "Too many open connections; try again shortly", true);
                refusal.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
                writeAnswer(fd, refusal, true);
                ::shutdown(fd, SHUT_WR);
                // A request already sent would turn the close into a reset
                // that can overtake the answer: take it off first.
                char sink[16 * 1024];
                for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
                }
            }
            ::close(fd);
            return;
        }
        // The library closes the socket itself if it cannot take it.
        MHD_add_connection(m_daemon, fd, reinterpret_cast<const sockaddr *>(&address), length);
        kick();
    }

    static void connectionEvent(void *cls, MHD_Connection *mhd, void **context, MHD_ConnectionNotificationCode code)
    {
        Engine *e = self(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto *c = new Connection;
            c->mhd = mhd;
            c->fd = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
            c->peer = QHostAddress(MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr);
            c->idleSince = e->now();
            *context = c;
            e->m_connections.insert(c);
            ++e->m_perAddress[c->peer];
            if (!e->m_watch.isActive())
                e->m_watch.start();
            return;
        }
        auto *c = static_cast<Connection *>(*context);
        if (!c)
            return;
        *context = nullptr;
        e->m_connections.remove(c);
        if (--e->m_perAddress[c->peer] <= 0)
            e->m_perAddress.remove(c->peer);
        if (e->m_connections.isEmpty())
            e->m_watch.stop();
        delete c;
    }

    static Connection *connectionOf(MHD_Connection *mhd)
    {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection *>(info->socket_context) : nullptr;
    }

    // Called with the request line, before the head's fields: a request begins.
    static void *requestLine(void *cls, const char *uri, MHD_Connection *mhd)
    {
        Engine *e = self(cls);
        Connection *c = connectionOf(mhd);
        auto *r = new Request;
        r->connection = c;
        r->rawTarget = QByteArray(uri);
        if (c) {
            c->requestStart = e->now();
            c->request = r;
        }
        return r;
    }

    static void completed(void *cls, MHD_Connection *, void **requestContext, MHD_RequestTerminationCode)
    {
        Engine *e = self(cls);
        auto *r = static_cast<Request *>(*requestContext);
        if (!r)
            return;
        *requestContext = nullptr;
        e->release(r);
        *r->alive = false;
        if (Connection *c = r->connection) {
            c->request = nullptr;
            c->requestStart = -1;
            c->busy = false;
            c->idleSince = e->now();
            c->checkEnd = true;
        }
        delete r;
    }

    static MHD_Result access(void *cls, MHD_Connection *mhd, const char *, const char *method, const char *version,
                             const char *upload, size_t *uploadSize, void **requestContext)
    {
        Engine *e = self(cls);
        auto *r = static_cast<Request *>(*requestContext);
        if (!r || !r->connection)
            return MHD_NO;
        if (r->connection->refused) {
            // Answered on the socket already: what still comes is thrown away
            // until the drain's time is up. Time, not bytes, bounds it: a
            // client that sends fast must still get to read the answer.
            // A head that completes after the refusal is let through too: its
            // body, if any, is drained like the rest.
            const bool more = *uploadSize > 0 || !r->headSeen;
            r->headSeen = true;
            *uploadSize = 0;
            return more ? MHD_YES : MHD_NO;
        }
        if (!r->headSeen) {
            r->headSeen = true;
            return e->head(mhd, r, method, version);
        }
        if (*uploadSize > 0)
            return e->body(r, upload, uploadSize);
        if (r->answer)
            return e->queue(mhd, r, *r->answer);
        if (e->m_stopping)
            return e->queue(mhd, r, plain(503, "The server is stopping", true));
        if (!r->dispatched)
            return e->dispatch(mhd, r);
        return MHD_YES;
    }

    MHD_Result head(MHD_Connection *mhd, Request *r, const char *method, const char *version)
    {
        HttpRequest &q = r->request;
        q.method = method;
        r->method = q.method;
        q.peer = r->connection->peer;
        MHD_get_connection_values(
            mhd, MHD_HEADER_KIND,
            [](void *list, MHD_ValueKind, const char *key, const char *value) {
                static_cast<HeaderList *>(list)->append({QByteArray(key), QByteArray(value ? value : "")});
                return MHD_YES;
            },
            &q.headerList);

        const QByteArray v(version);
        r->http11 = v == "HTTP/1.1";
        if (!r->http11 && v != "HTTP/1.0")
            return refuse(mhd, r, plain(v.startsWith("HTTP/") ? 505 : 400, "Only HTTP/1.1 and HTTP/1.0 are spoken here", true));
        if (const MHD_ConnectionInfo *size = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
            size && qint64(size->header_size) > m_limits.maxHeadBytes)
            return refuse(mhd, r, plain(431, "The request head is too large", true));
        if (auto why = targetProblem(r))
            return refuse(mhd, r, plain(400, *why, true));
        if (auto problem = fieldProblem(r))
            return refuse(mhd, r, *problem);

        const std::variant<HttpResponse, qint64> verdict = m_headCheck(q);
        if (const auto *refusal = std::get_if<HttpResponse>(&verdict)) {
            HttpResponse answer = *refusal;
            if (q.hasBody) // the body is not read, so the connection cannot carry another request
                return refuse(mhd, r, answer);
            // Answered once the request is complete, so that the connection
            // can carry the next one.
            r->answer = std::move(answer);
            return MHD_YES;
        }
        r->limit = std::get<qint64>(verdict);
        const qint64 declared = contentLength(q);
        if (declared > r->limit)
            return refuse(mhd, r, plain(413, "The request body is too large", true));
        if (declared > 0 && !reserve(r, declared))
            return refuse(mhd, r, busy());
        return MHD_YES;
    }

    static HttpResponse busy()
    {
        HttpResponse r = plain(503, "The server is busy; try again shortly", true);
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
        return r;
    }

    static qint64 contentLength(const HttpRequest &q)
    {
        for (const auto &[name, value] : q.headers())
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                return value.toLongLong();
        return 0;
    }

    // The target as the client sent it: origin form, or the absolute form a
    // proxy is sent, which names this server too.
    std::optional<QByteArray> targetProblem(Request *r)
    {
        QByteArray target = r->rawTarget;
        const QByteArray lower = target.left(8).toLower();
        if (lower.startsWith("http://") || lower.startsWith("https://")) {
            const QUrl absolute = QUrl::fromEncoded(target, QUrl::StrictMode);
            if (!absolute.isValid() || absolute.host().isEmpty())
                return QByteArray("The request target is malformed");
            target = absolute.path(QUrl::FullyEncoded).toLatin1();
            if (target.isEmpty())
                target = "/";
            if (absolute.hasQuery())
                target += '?' + absolute.query(QUrl::FullyEncoded).toLatin1();
        }
        if (!target.startsWith('/'))
            return QByteArray("The request line is malformed");
        for (const char c : std::as_const(target))
            if (uchar(c) <= 32 || uchar(c) >= 127)
                return QByteArray("The request target is malformed");
        r->request.target = QUrl::fromEncoded(target, QUrl::StrictMode);
        r->target = r->request.target;
        if (!r->request.target.isValid())
            return QByteArray("The request target is malformed");
        return std::nullopt;
    }

    // What the fields say, read exactly: one valid Host on HTTP/1.1, one
    // Content-Length of digits, a transfer coding list that ends the body
    // with chunked, nothing that hides a control character.
    std::optional<HttpResponse> fieldProblem(Request *r)
    {
        HttpRequest &q = r->request;
        int hosts = 0;
        std::optional<QByteArray> length;
        QList<QByteArray> codings;
        bool closeAsked = false;
        bool keepAliveAsked = false;
        int encodingLines = 0;
        bool plainChunked = false;
        for (const auto &[name, value] : q.headers()) {
            for (const char c : value)
                if ((uchar(c) < 32 && c != '\t') || c == 127)
                    return plain(400, "A header value holds control characters", true);
            const QByteArray lower = name.toLower();
            if (lower == "host") {
                if (++hosts > 1 || !isHostValue(value))
                    return plain(400, "The Host header is malformed", true);
            } else if (lower == "content-length") {
                const bool digits = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) {
                    return c >= '0' && c <= '9';
                });
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                if (!digits || !ok || n < 0 || (length && *length != value))
                    return plain(400, "Content-Length is malformed", true);
                length = value;
            } else if (lower == "transfer-encoding") {
                ++encodingLines;
                // As the library reads it: the whole value, nothing trimmed.
                plainChunked = value.compare("chunked", Qt::CaseInsensitive) == 0;
                // Empty list elements ("chunked,") are ignored, as lists allow.
                for (const QByteArray &coding : value.toLower().split(','))
                    if (const QByteArray token = trimOws(coding); !token.isEmpty())
                        codings << token;
            } else if (lower == "connection") {
                for (const QByteArray &option : value.split(',')) {
                    closeAsked = closeAsked || lowerToken(option) == "close";
                    keepAliveAsked = keepAliveAsked || lowerToken(option) == "keep-alive";
                }
            } else if (lower == "expect") {
                if (value.toLower() != "100-continue")
                    return plain(417, "Only Expect: 100-continue is understood", true);
            }
        }
        bool chunked = false;
        if (!codings.isEmpty() || encodingLines > 0) {
            // An HTTP/1.0 message cannot be framed by a transfer coding.
            if (!r->http11)
                return plain(400, "HTTP/1.0 has no transfer codings", true);
            for (const QByteArray &coding : std::as_const(codings))
                if (coding != "chunked" && coding != "identity")
                    return plain(501, "Only the chunked transfer coding is understood", true);
            // The body's end is known only when chunked comes last, once.
            // The library frames a body as chunked only when that is the
            // whole value; anything else it would read to the connection's
            // end, so it is refused rather than read two ways.
            if (codings != QList<QByteArray>{"chunked"} || encodingLines != 1 || !plainChunked)
                return plain(400, "The transfer codings are malformed", true);
            chunked = true;
        }
        if (chunked && length)
            return plain(400, "Content-Length and chunked cannot go together", true);
        if (r->http11 && hosts == 0)
            return plain(400, "HTTP/1.1 requests must name the Host", true);
        r->clientCloses = closeAsked || (!r->http11 && !keepAliveAsked);
        q.hasBody = chunked || (length && length->toLongLong() > 0);
        return std::nullopt;
    }

    MHD_Result body(Request *r, const char *data, size_t *size)
    {
        const qint64 n = qint64(*size);
        *size = 0;
        HttpRequest &q = r->request;
        // The running total decides, before any of it is kept.
        if (q.content.size() + n > r->limit) {
            refuseOnSocket(r->connection, plain(413, "The request body is too large", true));
            return MHD_YES;
        }
        const qint64 room = r->reserved - q.content.size();
        if (n > room && !reserve(r, n - room)) {
            refuseOnSocket(r->connection, busy());
            return MHD_YES;
        }
        q.content.append(data, n);
        return MHD_YES;
    }

    MHD_Result dispatch(MHD_Connection *mhd, Request *r)
    {
        r->dispatched = true;
        r->connection->busy = true;
        std::weak_ptr<bool> alive = r->alive;
        Engine *e = this;
        m_handler(std::move(r->request), [e, r, alive](HttpResponse response) {
            const auto still = alive.lock();
            if (!still || !*still || r->answer)
                return;
            r->answer = std::move(response);
            if (r->suspended) {
                r->suspended = false;
                MHD_resume_connection(r->connection->mhd);
                e->kick();
            }
        });
        if (r->answer)
            return queue(mhd, r, *r->answer);
        r->suspended = true;
        MHD_suspend_connection(mhd);
        return MHD_YES;
    }

    MHD_Result queue(MHD_Connection *mhd, Request *r, const HttpResponse &answer)
    {
        auto *content = new QByteArray(answer.body);
        MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
            size_t(content->size()), content->data(), [](void *held) { delete static_cast<QByteArray *>(held); },
            content);
        if (!response) {
            delete content;
            return MHD_NO;
        }
        if (!answer.contentType.isEmpty())
            MHD_add_response_header(response, "Content-Type", answer.contentType.constData());
        for (const auto &[name, value] : answer.headers)
            MHD_add_response_header(response, name.constData(), value.constData());
        const bool close = answer.close || r->clientCloses || (r->request.hasBody && !r->dispatched);
        if (close)
            MHD_add_response_header(response, "Connection", "close");
        const MHD_Result queued = MHD_queue_response(mhd, unsigned(answer.status), response);
        MHD_destroy_response(response);
        release(r);
        if (m_logger)
            m_logger(r->method, r->target, answer.status);
        r->connection->busy = true;
        return queued;
    }

    bool reserve(Request *r, qint64 bytes)
    {
        if (m_buffered + bytes > m_limits.maxBufferedBytes)
            return false;
        m_buffered += bytes;
        r->reserved += bytes;
        return true;
    }

    void release(Request *r)
    {
        m_buffered -= r->reserved;
        r->reserved = 0;
    }

    // Ends a request that the library is still reading: the answer goes
    // straight to a plain socket, what the client still sends is thrown away
    // for a moment so that the answer is not lost to a reset, then the
    // connection is shut and the library closes it.
    void refuseOnSocket(Connection *c, const HttpResponse &answer)
    {
        if (c->refused)
            return;
        c->refused = true;
        Request *r = c->request;
        if (r)
            release(r);
        if (!m_tls) {
            writeAnswer(c->fd, answer, !r || r->method != "HEAD");
            ::shutdown(c->fd, SHUT_WR);
            c->drainUntil = now() + drainMs;
        } else {
            ::shutdown(c->fd, SHUT_RDWR);
        }
        if (m_logger && r)
            m_logger(r->method, r->target, answer.status);
        kick();
    }

    // A refusal from the head, before the body: queued normally when no body
    // can follow, else answered on the socket while the body is drained.
    MHD_Result refuse(MHD_Connection *mhd, Request *r, HttpResponse answer)
    {
        answer.close = true;
        if (m_tls || !announcesBody(r->request))
            return queue(mhd, r, answer);
        refuseOnSocket(r->connection, answer);
        return MHD_YES;
    }

    static bool announcesBody(const HttpRequest &q)
    {
        for (const auto &[name, value] : q.headers()) {
            if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0
                || (name.compare("content-length", Qt::CaseInsensitive) == 0 && value.trimmed() != "0"))
                return true;
        }
        return false;
    }

    void watch()
    {
        const qint64 t = now();
        for (Connection *c : std::as_const(m_connections)) {
            if (c->refused) {
                if (c->drainUntil >= 0 && t >= c->drainUntil) {
                    c->drainUntil = -1;
                    ::shutdown(c->fd, SHUT_RDWR);
                    kick();
                }
                continue;
            }
            if (c->busy)
                continue;
            if (c->requestStart < 0) {
                // A client that ended its sending side has had its answer and
                // can send nothing more: the library, told once of the end,
                // would keep the connection to its time-out.
                bool ended = false;
                if (c->checkEnd) {
                    c->checkEnd = false;
                    char byte = 0;
                    ended = ::recv(c->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
                }
                // No request under way: an idle connection ends without a word.
                if (ended || t - c->idleSince >= m_limits.idleTimeoutMs) {
                    c->refused = true;
                    ::shutdown(c->fd, SHUT_RDWR);
                    kick();
                }
                continue;
            }
            const bool headDone = c->request && c->request->headSeen;
            const qint64 limit = headDone ? m_limits.requestTimeoutMs : m_limits.headTimeoutMs;
            if (t - c->requestStart >= limit)
                refuseOnSocket(c, plain(408, "The request did not arrive in time", true));
        }
    }

    HttpTransport *m_owner;
    Limits m_limits;
    HeadCheck m_headCheck;
    Handler m_handler;
    Logger m_logger;
    MHD_Daemon *m_daemon = nullptr;
    Acceptor *m_acceptor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_runTimer;
    QTimer m_watch;
    QElapsedTimer m_clock;
    QSet<Connection *> m_connections;
    QHash<QHostAddress, int> m_perAddress;
    qint64 m_buffered = 0;
    QByteArray m_certificate;
    QByteArray m_key;
    QString m_startError;
    bool m_tls = false;
    bool m_started = false;
    bool m_stopping = false;
};

HttpTransport::HttpTransport(Limits limits, HeadCheck headCheck, Handler handler, Logger logger, QObject *parent)
    : QObject(parent),
      m_engine(std::make_unique<Engine>(this, limits, std::move(headCheck), std::move(handler), std::move(logger)))
{
}

HttpTransport::~HttpTransport() = default;

bool HttpTransport::listen(const QHostAddress &address, quint16 port, const std::optional<Tls> &tls, QString *error)
{
    return m_engine->listen(address, port, tls, error);
}

quint16 HttpTransport::port() const
{
    return m_engine->port();
}

} // namespace qserver
