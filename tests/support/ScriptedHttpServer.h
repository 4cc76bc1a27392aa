/*
 * Reads requests from local connections, records each complete one and answers it from a script,
 * all inside Qt signal handlers. Bytes gather in a buffer per connection; a finished request is
 * logged, then the next reply is picked and written, parked or dropped. The script position, the
 * log and the parked replies are shared between connections, so replies are dealt out in the order
 * requests complete, whichever socket carried them. Nothing moves unless the event loop runs, so a
 * test has to spin it between sending and checking.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 that records each request exactly as it
// arrived (header order included) and answers with whatever the test scripted:
// a status and body, silence, a connection cut in the middle of the body, or
// an answer held back until the test releases it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

struct RecordedRequest
{
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order
    QByteArray body;

    // Names match in any letter case, and the first of several equal headers wins. A missing
    // header and an empty one both give an empty array; hasHeader() tells them apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &[n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

struct ScriptedReply
{
    enum Kind { Answer, Hang, CutBody, Held };
    Kind kind = Answer;
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;

    static ScriptedReply answer(int status, const QByteArray &body,
                                const QByteArray &type = "application/json; charset=utf-8")
    {
        return {Answer, status, type, body};
    }
    static ScriptedReply hang() { return {Hang, 0, {}, {}}; }
    static ScriptedReply held(int status, const QByteArray &body) { return {Held, status, "application/json; charset=utf-8", body}; }
    static ScriptedReply cutBody(const QByteArray &partial) { return {CutBody, 200, "application/json", partial}; }
};

class ScriptedHttpServer
{
public:
    ScriptedHttpServer()
    {
        // Port 0 lets the system pick a free port, which baseUrl() reads back, so tests running
        // side by side do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Replies are used in order; the last one repeats.
    void script(QList<ScriptedReply> replies) { m_replies = std::move(replies); }
    const QList<RecordedRequest> &requests() const { return m_requests; }
    // Sends the answers held back so far.
    void releaseHeld()
    {
        // The list is emptied before sending, so a second call does not answer the same requests
        // again. A socket deleted in the meantime reads as null and is skipped.
        const auto held = std::exchange(m_held, {});
        for (const auto &[socket, reply] : held)
            if (socket)
                send(socket, reply);
    }

private:
    void serve(QTcpSocket *socket)
    {
        // Shared with the handler below, so a request split over several readyRead signals keeps
        // its earlier bytes.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // One read may bring several requests, so the loop goes on until the buffer holds no
            // complete one.
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                RecordedRequest request;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                qsizetype length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed();
                    const qsizetype colon = line.indexOf(':');
                    if (colon <= 0)
                        continue;
                    const QByteArray name = line.left(colon).trimmed();
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    request.headers.append({name, value});
                    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                        length = value.toLongLong();
                }
                // Waits for the rest of the body; the headers are parsed again on the next read.
                // With the blank line at 50 and Content-Length 10, 64 bytes are needed. Without
                // that header the length stays 0.
                if (buffer->size() < end + 4 + length)
                    return;
                request.body = buffer->mid(end + 4, length);
                buffer->remove(0, end + 4 + length);
                m_requests.append(request);
                respond(socket);
            }
        });
    }

    void respond(QTcpSocket *socket)
    {
        // With two replies, requests one, two and three take indexes 0, 1 and 1. While the script
        // is empty the answer is 200 with {} and m_used does not advance.
        const ScriptedReply reply = m_replies.isEmpty() ? ScriptedReply::answer(200, "{}")
                                                        : m_replies.value(std::min(m_used++, m_replies.size() - 1));
        if (reply.kind == ScriptedReply::Hang)
            return;
        if (reply.kind == ScriptedReply::Held) {
            m_held.append({QPointer<QTcpSocket>(socket), reply});
            return;
        }
        send(socket, reply);
    }

    void send(QTcpSocket *socket, const ScriptedReply &reply)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        out += "Content-Type: " + reply.contentType + "\r\n";
        // A cut body of 5 bytes is announced as 1005, so the client sees the connection close with
        // data still owed.
        const qsizetype announced = reply.kind == ScriptedReply::CutBody ? reply.body.size() + 1000 : reply.body.size();
        out += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        if (reply.status == 401)
            out += "WWW-Authenticate: Token\r\n";
        out += "\r\n" + reply.body;
        socket->write(out);
        if (reply.kind == ScriptedReply::CutBody) {
            socket->flush();
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QList<ScriptedReply> m_replies;
    qsizetype m_used = 0;
    QList<RecordedRequest> m_requests;
    QList<QPair<QPointer<QTcpSocket>, ScriptedReply>> m_held;
};

} // namespace testsupport
