#pragma once

// The reference sync server as a real process for tests: a temporary folder
// with its own database, settings file (fresh random keys) and files folder,
// `quillon-server serve` on 127.0.0.1 with a free port, and the server's
// command-line tools on the same database. Link a test with
// quillon_uses_server(<target>) in CMake.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#ifndef QUILLON_SERVER_BINARY
#error "Call quillon_uses_server(<target>) for a test that includes ServerProcess.h"
#endif

namespace testsupport {

// The server that tests start; a bench comparing two builds names another in
// QUILLON_SERVER_BINARY.
inline QString serverBinary()
{
    const QString chosen = qEnvironmentVariable("QUILLON_SERVER_BINARY");
    return chosen.isEmpty() ? QStringLiteral(QUILLON_SERVER_BINARY) : chosen;
}

// Outside the class so that `start()` may take it as a defaulted argument.
struct ServerProcessOptions
{
    bool tls = false;
    int tokenLifetimeSeconds = 3600;
    qint64 maxUploadBytes = 20 * 1024 * 1024;
    int port = 0; // 0: any free port; a stopped server restarts on its old one with this
    QStringList extraArguments; // further `serve` options, such as time-outs and limits
    // The application's content pages convert without credentials; a test of
    // the signed-in conversion turns this off.
    bool openConversion = true;
};

class ServerProcess
{
public:
    using Options = ServerProcessOptions;

    ServerProcess() : m_appKey(randomHex(22)), m_hmacKey(randomHex(44))
    {
        QFile ini(configPath());
        if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ini.write("[sync]\napp_key=" + m_appKey.toLatin1() + "\nhmac_key=" + m_hmacKey.toLatin1() + "\n");
        else
            m_lastError = QStringLiteral("cannot write %1").arg(configPath());
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts `serve` and waits (at most 15 s) for its "listening" line.
    bool start(const Options &options = {})
    {
        stop();
        m_baseUrl.clear();
        QStringList args{QStringLiteral("serve"),
                         QStringLiteral("--db"), dbPath(),
                         QStringLiteral("--config"), configPath(),
                         QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--port"), QString::number(options.port),
                         QStringLiteral("--files"), filesDir(),
                         QStringLiteral("--token-lifetime"), QString::number(options.tokenLifetimeSeconds),
                         QStringLiteral("--max-upload-bytes"), QString::number(options.maxUploadBytes)};
        args << options.extraArguments;
        if (options.openConversion)
            args << QStringLiteral("--conversion-without-sign-in");
        m_tls = options.tls;
        if (m_tls) {
            if (!makeCertificate())
                return false;
            args << QStringLiteral("--tls-cert") << certFile() << QStringLiteral("--tls-key") << keyFile();
        }
        m_server = std::make_unique<QProcess>();
        m_server->setProgram(serverBinary());
        // A test that crashes must not leave its server running.
        m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server->setArguments(args);
        // One log line per request: a file never fills up and blocks the server.
        m_server->setStandardErrorFile(logFile(), QIODevice::Append);
        m_server->start();
        if (!m_server->waitForStarted(5000)) {
            m_lastError = QStringLiteral("cannot start %1: %2").arg(m_server->program(), m_server->errorString());
            m_server.reset();
            return false;
        }
        const QDeadlineTimer deadline(15000);
        while (!m_server->canReadLine() && m_server->state() == QProcess::Running && !deadline.hasExpired())
            m_server->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        const QByteArray line = m_server->canReadLine() ? m_server->readLine().trimmed() : QByteArray();
        if (!line.startsWith("listening ")) {
            m_lastError = QStringLiteral("the server did not start listening: %1").arg(logTail());
            stop();
            return false;
        }
        m_baseUrl = QString::fromUtf8(line.mid(int(qstrlen("listening "))));
        return true;
    }

    void stop()
    {
        if (!m_server)
            return;
        if (m_server->state() != QProcess::NotRunning) {
            m_server->terminate();
            if (!m_server->waitForFinished(5000)) {
                m_server->kill();
                m_server->waitForFinished(5000);
            }
        }
        m_server.reset();
    }

    bool isRunning() const { return m_server && m_server->state() == QProcess::Running; }
    // The serving process's ID, 0 when it does not run (for /proc readings).
    qint64 pid() const { return isRunning() ? m_server->processId() : 0; }
    QString baseUrl() const { return m_baseUrl; }
    QString appKey() const { return m_appKey; }
    QString hmacKey() const { return m_hmacKey; }
    QString caFile() const { return m_tls ? certFile() : QString(); }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("server.db")); }
    QString filesDir() const { return m_dir.filePath(QStringLiteral("files")); }
    QString configPath() const { return m_dir.filePath(QStringLiteral("server.ini")); }
    // The server's request log (method, path, status per line).
    QString logFile() const { return m_dir.filePath(QStringLiteral("server.log")); }

    // The new account's member ID; empty on failure.
    QString addAccount(const QString &email, const QString &password, bool require2fa = false)
    {
        QStringList args{QStringLiteral("add-account"), QStringLiteral("--db"), dbPath(), QStringLiteral("--email"),
                         email};
        if (require2fa)
            args << QStringLiteral("--require-2fa");
        QByteArray out;
        return run(args, password.toUtf8() + '\n', &out) ? QString::fromUtf8(out).trimmed() : QString();
    }

    // Creates the account when missing and seeds its demo data; the member ID, empty on failure.
    QString seedDemo(const QString &email, const QString &password)
    {
        QByteArray out;
        return run({QStringLiteral("seed-demo"), QStringLiteral("--db"), dbPath(), QStringLiteral("--email"), email},
                   password.toUtf8() + '\n', &out)
                   ? QString::fromUtf8(out).trimmed()
                   : QString();
    }

    bool revokeTokens(const QString &email)
    {
        QByteArray out;
        return run({QStringLiteral("revoke-tokens"), QStringLiteral("--db"), dbPath(), QStringLiteral("--email"),
                    email},
                   {}, &out);
    }

    // {"databaseVersion": N, "records": [{"class", "ID", "State", "version", "fields"}]},
    // records sorted by class then ID; a null document on failure.
    QJsonDocument exportAccount(const QString &email)
    {
        QByteArray out;
        if (!run({QStringLiteral("export"), QStringLiteral("--db"), dbPath(), QStringLiteral("--email"), email}, {},
                 &out))
            return {};
        QJsonParseError error;
        QJsonDocument doc = QJsonDocument::fromJson(out, &error);
        if (error.error != QJsonParseError::NoError)
            m_lastError = QStringLiteral("export printed no JSON: %1").arg(error.errorString());
        return doc;
    }

    // Applies a data set in the wire format as if the account's other device had posted it.
    bool importDataSet(const QString &email, const QByteArray &wireJson)
    {
        QByteArray out;
        return run({QStringLiteral("import"), QStringLiteral("--db"), dbPath(), QStringLiteral("--email"), email},
                   wireJson, &out);
    }

    // Standard error of the last failing command, or why the server did not start.
    QString lastError() const { return m_lastError; }

private:
    static QString randomHex(int length)
    {
        static const char digits[] = "0123456789abcdef";
        QString out;
        for (int i = 0; i < length; ++i)
            out += QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]);
        return out;
    }

    QString certFile() const { return m_dir.filePath(QStringLiteral("tls-cert.pem")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("tls-key.pem")); }

    QString logTail() const
    {
        QFile log(logFile());
        if (!log.open(QIODevice::ReadOnly))
            return QStringLiteral("(no server log)");
        const QByteArray all = log.readAll();
        return QString::fromUtf8(all.right(2000));
    }

    // A self-signed certificate for 127.0.0.1, made once per folder.
    bool makeCertificate()
    {
        if (QFile::exists(certFile()) && QFile::exists(keyFile()))
            return true;
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty()) {
            m_lastError = QStringLiteral("the openssl command is needed to make a test certificate");
            return false;
        }
        QProcess p;
        p.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                          QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                          QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                          QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"), certFile()});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_lastError = QStringLiteral("openssl failed: %1").arg(QString::fromUtf8(p.readAllStandardError()));
            return false;
        }
        return true;
    }

    bool run(const QStringList &args, const QByteArray &input, QByteArray *out)
    {
        QProcess p;
        p.start(serverBinary(), args);
        if (!p.waitForStarted(5000)) {
            m_lastError = QStringLiteral("cannot start the server binary: %1").arg(p.errorString());
            return false;
        }
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(5000);
            m_lastError = QStringLiteral("%1 did not finish").arg(args.value(0));
            return false;
        }
        *out = p.readAllStandardOutput();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_lastError = QStringLiteral("%1 exited with %2: %3")
                              .arg(args.value(0))
                              .arg(p.exitCode())
                              .arg(QString::fromUtf8(p.readAllStandardError()).trimmed());
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    QString m_appKey;
    QString m_hmacKey;
    bool m_tls = false;
    std::unique_ptr<QProcess> m_server;
    QString m_baseUrl;
    QString m_lastError;
};

} // namespace testsupport
