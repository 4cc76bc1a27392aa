/*
 * start() writes the server's files into the temporary folder, picks a port, launches the process
 * and probes until a connection succeeds. The requests then go to that port and block the caller
 * in a local event loop, so an application object must exist. Calendars are made by MKCALENDAR
 * under one of the two accounts, and the rights file decides what each may do with them. Methods
 * that return bool leave the reason for a false in lastError(). The folder outlives stop(), so a
 * restarted server finds its collections again, though usually at another port. It needs Linux,
 * because of prctl.
 */
#pragma once

// A real Radicale CalDAV server for tests: a temporary folder with its
// settings, plain-text password file, rights file and storage, `radicale` on
// 127.0.0.1 with a free port, and plain HTTP requests to set up calendars and
// read back what the server holds without going through the client under test.
//
// Two accounts: the test's user, who owns its principal collection, and a
// "sharer" who may create collections named shared-* inside the user's
// space, which the user can only read (Radicale's from_file rights).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <utility>

namespace testsupport {

class RadicaleProcess
{
public:
    struct Reply
    {
        int status = 0; // 0: no HTTP answer
        QByteArray body;
    };
    // Whose credentials a request carries. The sharer is there to create what the user may only
    // read.
    enum class As { User, Sharer };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // Chosen once per object, so logins stay valid over a restart. Hex digits cannot contain the
    // colon or line break that separate entries in the password file.
    RadicaleProcess() : m_password(QStringLiteral("pw-") + randomHex(20)), m_sharerPassword(randomHex(20)) {}
    // The server is stopped before the members go, so its folder is removed only afterwards.
    ~RadicaleProcess() { stop(); }
    RadicaleProcess(const RadicaleProcess &) = delete;
    RadicaleProcess &operator=(const RadicaleProcess &) = delete;

    // Starts the server and waits (at most 15 s) until it takes connections.
    bool start()
    {
        // Makes start() usable as a restart too.
        stop();
        const QString program = QStandardPaths::findExecutable(QStringLiteral("radicale"));
        if (program.isEmpty())
            return fail(QStringLiteral("radicale is not installed (scripts/install-deps installs it)"));
        // One name:password line per account, matching the plain htpasswd setting in the
        // configuration below.
        if (!writeFile(QStringLiteral("users"), (username() + u':' + m_password + u'\n' + sharer() + u':'
                                                 + m_sharerPassword + u'\n')
                                                    .toUtf8())
            || !writeFile(QStringLiteral("rights"), rights()))
            return false;
        // A new port for each start, so addresses taken from baseUrl() or calendarUrl() before a
        // restart should be fetched again.
        m_port = freePort();
        if (m_port == 0)
            return fail(QStringLiteral("no free port on 127.0.0.1"));
        // The port fills %1 first. The three paths are then filled in by a single call, so a
        // percent sign in one path is not taken for a placeholder.
        const QString config = QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                              "[auth]\ntype = htpasswd\nhtpasswd_filename = %2\n"
                                              "htpasswd_encryption = plain\n"
                                              "[rights]\ntype = from_file\nfile = %3\n"
                                              "[storage]\nfilesystem_folder = %4\n"
                                              "[web]\ntype = none\n"
                                              "[logging]\nlevel = warning\nmask_passwords = True\n")
                                   .arg(m_port)
                                   .arg(path(QStringLiteral("users")), path(QStringLiteral("rights")),
                                        path(QStringLiteral("collections")));
        if (!writeFile(QStringLiteral("radicale.ini"), config.toUtf8()))
            return false;

        m_process = std::make_unique<QProcess>();
        m_process->setProgram(program);
        m_process->setArguments({QStringLiteral("--config"), path(QStringLiteral("radicale.ini"))});
        // A test that crashes must not leave its server running.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // A file, unlike a pipe, needs no reader to keep the server from blocking. Appending keeps
        // the output of earlier runs across a restart.
        m_process->setStandardOutputFile(logFile(), QIODevice::Append);
        m_process->start();
        // This only shows that the program runs. Whether it listens yet is found out by the probes
        // below.
        if (!m_process->waitForStarted(5000))
            return fail(QStringLiteral("cannot start radicale: %1").arg(m_process->errorString()));
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            // A new socket for each try. A refused connection fails at once, which is why the loop
            // pauses before the next one.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(500))
                return true;
            QThread::msleep(100);
        }
        // Stopped before the log is read, so what the server wrote while shutting down is included
        // in the message. Only the last 2000 bytes are quoted.
        stop();
        return fail(QStringLiteral("radicale did not start listening: %1").arg(QString::fromUtf8(log().right(2000))));
    }

    // Does nothing when no server was started. Otherwise it asks politely, waits up to 5 s, then
    // kills and waits up to 5 s more. The port number, log and collections remain.
    void stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }

    QString username() const { return QStringLiteral("quillon-user"); }
    QString password() const { return m_password; }
    // The port is 0 until start() has chosen one, so the address is of use only after that.
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    // The absolute address of a collection in the user's space, as the server names it.
    QString calendarUrl(const QString &name) const { return baseUrl() + username() + u'/' + name + u'/'; }
    QString logFile() const { return path(QStringLiteral("radicale.log")); }
    // Empty when the log does not exist yet or cannot be opened.
    QByteArray log() const
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A later success does not clear it, so read it only after a call has returned false.
    QString lastError() const { return m_lastError; }

    // One plain request; `target` is absolute or relative to the server's root.
    Reply request(const QByteArray &method, const QString &target, const QByteArray &body = {},
                  const Headers &headers = {}, As as = As::User)
    {
        QNetworkRequest request(QUrl(baseUrl()).resolved(QUrl(target)));
        request.setTransferTimeout(30000);
        const QString login = as == As::User ? username() + u':' + m_password : sharer() + u':' + m_sharerPassword;
        // Sent with the first request, without waiting for the server to ask for a login.
        request.setRawHeader("Authorization", "Basic " + login.toUtf8().toBase64());
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // The general form, since PROPFIND and MKCALENDAR have no method of their own in
        // QNetworkAccessManager.
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
        // Other events of the test's thread, such as timers, are also handled while this waits.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // If the reply had already finished, its signal would not come again and the loop would
        // not end.
        if (!reply->isFinished())
            loop.exec();
        // A refused connection or a timeout has no status attribute, and toInt() turns that into
        // 0.
        Reply answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return answer;
    }

    Reply get(const QString &target) { return request("GET", target); }

    // A calendar named `name` in the user's space with a display name (none
    // when empty) and the components it takes (none: the server's default, every kind).
    bool makeCalendar(const QString &name, const QString &displayName, const QStringList &components = {})
    {
        return mkcalendar(calendarUrl(name), displayName, components, As::User);
    }

    // A calendar in the user's space that the user may read but not change.
    bool makeReadOnlyCalendar(const QString &shareName, const QString &displayName)
    {
        // The sharer's rule covers only shared-* below the user's space, so another name would be
        // turned down by the server.
        if (!shareName.startsWith(QLatin1String("shared-")))
            return fail(QStringLiteral("read-only calendars are named shared-*"));
        // The user's principal collection comes into being on the user's first request.
        request("PROPFIND", username() + u'/', {}, {{"Depth", "0"}});
        // Created as the sharer. The user then falls under the user-reads-shared rule and gets
        // read permission alone.
        return mkcalendar(calendarUrl(shareName), displayName, {}, As::Sharer);
    }

    // The hrefs of the .ics resources in a collection.
    QStringList resources(const QString &collection)
    {
        // Depth 1 asks for the collection and its direct members.
        const Reply listing = request("PROPFIND", collection,
                                      "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/>"
                                      "</d:prop></d:propfind>",
                                      {{"Depth", "1"}});
        QStringList hrefs;
        // The namespace prefix is optional, as servers choose their own. The collection's own href
        // ends in a slash and does not match. For D:href holding /quillon-user/work/a.ics, the
        // result is that path, still percent-encoded as the server sent it.
        static const QRegularExpression href(QStringLiteral("<(?:\\w+:)?href>([^<]*\\.ics)</(?:\\w+:)?href>"));
        for (const QRegularExpressionMatch &m : href.globalMatch(QString::fromUtf8(listing.body)))
            hrefs << m.captured(1);
        // Also empty when the request failed, so an empty list alone does not prove an empty
        // collection.
        return hrefs;
    }

private:
    static QString sharer() { return QStringLiteral("quillon-sharer"); }

    QByteArray rights() const
    {
        // The first rule that matches wins.
        const QString user = QRegularExpression::escape(username());
        // The order matters: quillon-user/shared-team also fits the last rule, which would let the
        // user write, so the read-only rule stands before it. For quillon-user/work the shared
        // rules do not match and the last one grants rw. Capital letters concern plain collections
        // such as the principal, small ones calendars and address books. The placeholders go by
        // number, not position: %1 is the user, %2 the sharer.
        return QStringLiteral("[sharer-creates-shared]\nuser: %2\ncollection: %1(/shared-[^/]+)?\npermissions: RrWw\n"
                              "[user-reads-shared]\nuser: %1\ncollection: %1/shared-[^/]+\npermissions: r\n"
                              "[root]\nuser: .+\ncollection:\npermissions: R\n"
                              "[principal]\nuser: .+\ncollection: {user}\npermissions: RW\n"
                              "[calendars]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n")
            .arg(user, QRegularExpression::escape(sharer()))
            .toUtf8();
    }

    bool mkcalendar(const QString &url, const QString &displayName, const QStringList &components, As as)
    {
        // Stays empty when no components are given, which leaves the property out of the request.
        QString set;
        if (!components.isEmpty()) {
            set = QStringLiteral("<C:supported-calendar-component-set>");
            for (const QString &c : components)
                set += QStringLiteral("<C:comp name=\"%1\"/>").arg(c);
            set += QStringLiteral("</C:supported-calendar-component-set>");
        }
        // The name is escaped so that an ampersand or angle bracket keeps the XML well formed.
        // Both parts are filled in by one call, so a display name containing %2 stays as it is.
        const QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                            "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                                            "<D:set><D:prop>%1%2</D:prop></D:set>"
                                            "</C:mkcalendar>")
                                 .arg(displayName.isEmpty() ? QString()
                                                            : QStringLiteral("<D:displayname>%1</D:displayname>")
                                                                  .arg(displayName.toHtmlEscaped()),
                                      set);
        const Reply reply =
            request("MKCALENDAR", url, body.toUtf8(), {{"Content-Type", "application/xml; charset=utf-8"}}, as);
        // 201 Created is the one answer taken as success. A status of 0 here means that the server
        // did not answer.
        if (reply.status != 201)
            return fail(QStringLiteral("MKCALENDAR %1 answered %2").arg(url).arg(reply.status));
        return true;
    }

    static QString randomHex(int length)
    {
        static const char digits[] = "0123456789abcdef";
        QString out;
        // bounded(16) gives 0 to 15, an index into the digits, so each character carries 4 random
        // bits and a 20-character password 80.
        for (int i = 0; i < length; ++i)
            out += QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]);
        return out;
    }

    static quint16 freePort()
    {
        QTcpServer probe;
        // Port 0 lets the system choose. The probe closes on return, which frees the port for the
        // server, and a result of 0 tells start() that none was found.
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(path(name));
        // Truncating lets a restart replace the old content. A short write counts as a failure,
        // and the file is closed on return, before the server reads it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return fail(QStringLiteral("cannot write %1").arg(path(name)));
        return true;
    }

    // Returns false so that callers can record the reason and leave in one statement.
    bool fail(const QString &why)
    {
        m_lastError = why;
        return false;
    }

    // Declared first and so destroyed last, since the settings, log and collections all live in
    // it.
    QTemporaryDir m_dir;
    QString m_password;
    QString m_sharerPassword;
    quint16 m_port = 0;
    // Null while no server has been started or after stop().
    std::unique_ptr<QProcess> m_process;
    QNetworkAccessManager m_network;
    QString m_lastError;
};

} // namespace testsupport
