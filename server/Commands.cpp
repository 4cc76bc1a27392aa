/*
 * Turns a command line into one administrative action or a running server, and its outcome into an
 * exit code. run() restricts new files, creates the application object, initialises libsodium and
 * parses the options, in that order; dispatch() then finds the command in the table from
 * commands(), checks the options against its entry and calls its function. The help text comes
 * from the same table. Commands that work on an account look it up before they read standard input
 * for it. Problems travel up as exceptions, and run() prints them and picks the exit code.
 */
#include "Commands.h"

#include "Config.h"
#include "Crypto.h"
#include "DemoSeed.h"
#include "HtmlToPdf.h"
#include "PrivateFiles.h"
#include "ServerStore.h"
#include "SyncServer.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qserver::Commands {

namespace {

// These values are the process's exit codes, so scripts can tell a wrong command line (2) from a
// command that failed (1).
enum Exit { Done = 0, Failed = 1, BadArguments = 2 };

// An error that carries its own exit code. run() must catch it ahead of std::exception, its base,
// or the code would be lost.
class CommandError : public std::runtime_error
{
public:
    CommandError(Exit code, const QString &message) : std::runtime_error(message.toStdString()), code(code) {}
    Exit code;
};

// Throws rather than calling exit(), so destructors between here and run() still execute, such as
// that of an open store. With noreturn, callers can use the checked value on the next line without
// an else branch.
[[noreturn]] void badArguments(const QString &message)
{
    throw CommandError(BadArguments, message);
}

// For commands that were well formed but could not be carried out: exit code 1, without the
// pointer to --help.
[[noreturn]] void fail(const QString &message)
{
    throw CommandError(Failed, message);
}

// The flush matters when standard output is a pipe: it is then fully buffered, and the "listening"
// line would stay in memory while the server runs. Writing by length also keeps zero bytes in the
// text.
void printOut(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

// One instance serves the parser, the command table and the commands. The table holds pointers to
// these members, so the instance must outlive it. A new option also has to be added to all() and
// to the entry of each command that takes it.
struct Options
{
    QCommandLineOption db{"db", "The server's SQLite file.", "path"};
    QCommandLineOption config{"config", "INI file with [sync] app_key and hmac_key.", "ini"};
    QCommandLineOption address{"address", "Address to listen on.", "address", "127.0.0.1"};
    QCommandLineOption port{"port", "Port to listen on; 0 picks a free one.", "port", "0"};
    QCommandLineOption tlsCert{"tls-cert", "PEM certificate (chain) for HTTPS.", "pem"};
    QCommandLineOption tlsKey{"tls-key", "PEM private key for HTTPS.", "pem"};
    QCommandLineOption files{"files", "Folder of uploaded files. Default: DB-files beside the database.", "dir"};
    // Defaults are text, because the parser hands them out like typed values; number() converts
    // and range-checks both in the same way.
    QCommandLineOption tokenLifetime{"token-lifetime", "Auth token lifetime in seconds.", "seconds",
                                     QString::number(30 * 24 * 3600)};
    QCommandLineOption maxUpload{"max-upload-bytes", "Largest accepted upload.", "bytes",
                                 QString::number(20 * 1024 * 1024)};
    QCommandLineOption publicUrl{"public-url", "Base of the addresses given for uploaded files.", "url"};
    QCommandLineOption maxConnections{"max-connections", "Open connections at most; more get 503.", "n", "1024"};
    QCommandLineOption maxPerAddress{"max-connections-per-address",
                                     "Open connections from one address at most (an office behind NAT shares one).",
                                     "n", "256"};
    QCommandLineOption idleTimeout{"idle-timeout", "Seconds an idle connection is kept.", "seconds", "15"};
    QCommandLineOption headTimeout{"head-timeout", "Seconds for a request's head to arrive.", "seconds", "10"};
    QCommandLineOption requestTimeout{"request-timeout", "Seconds for a whole request to arrive.", "seconds", "60"};
    QCommandLineOption maxBuffered{"max-buffered-bytes", "Request bodies held at once, all clients together.",
                                   "bytes", QString::number(64 * 1024 * 1024)};
    QCommandLineOption maxConversions{"max-conversions", "HTML-to-PDF conversions at once.", "n", "2"};
    QCommandLineOption conversionTimeout{"conversion-timeout", "Seconds one conversion may take.", "seconds", "30"};
    QCommandLineOption openConversion{"conversion-without-sign-in",
                                      "Convert HTML for anyone (only with a loopback --address: demos, tests)."};
    QCommandLineOption signInFailures{"sign-in-failures",
                                      "Failed sign-ins to one account from one address before that address waits; "
                                      "each further failure doubles the wait.",
                                      "n", "5"};
    QCommandLineOption lockout{"lockout", "Longest wait, in seconds, after repeated failed sign-ins.", "seconds",
                               "300"};
    QCommandLineOption trustedProxy{
        "trusted-proxy",
        "A reverse proxy in front of the server: an address or network (10.0.0.0/8, ::1); repeat for more. "
        "From it, X-Forwarded-For (or, without it, Forwarded: for=) names the client, read from the right past "
        "trusted proxies, for sign-in limits; the connection limits are applied before any header is read and "
        "still count the proxy's own address.",
        "address"};
    QCommandLineOption email{"email", "The account's e-mail address.", "email"};
    QCommandLineOption require2fa{"require-2fa", "The account needs a second factor."};
    QCommandLineOption yes{"yes", "Confirm a change that cannot be undone without asking."};
    QCommandLineOption help{{"h", "help"}, "Show this help."};

    // The parser knows just the options in this list and reports others as unknown. The order here
    // has no effect on the help text, which follows the command table.
    QList<QCommandLineOption> all() const
    {
        return {db,        config,         address,        port,           tlsCert,         tlsKey,
                files,     tokenLifetime,  maxUpload,      publicUrl,      maxConnections,  maxPerAddress, idleTimeout,
                headTimeout, requestTimeout, maxBuffered,  maxConversions, conversionTimeout, signInFailures,
                lockout,   trustedProxy,   openConversion, email,          require2fa,     yes,            help};
    }
};

// Reads an option as a whole number within min and max, both included, or ends the command with
// exit code 2. With --port, 65535 passes, while 65536, "80a" and an empty value are refused. The
// narrowing casts in serve() rely on these bounds.
qint64 number(const QCommandLineParser &parser, const QCommandLineOption &option, qint64 min, qint64 max)
{
    const QString text = parser.value(option);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        badArguments(QStringLiteral("--%1 must be a whole number from %2 to %3")
                         .arg(option.names().constFirst())
                         .arg(min)
                         .arg(max));
    return value;
}

// Checks the shape only: one @ with something on both sides and no white space. "a@b" passes,
// "a@b@c" does not. Returns the trimmed text, which is what the commands look up or store.
QString validEmail(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    const QString email = text.trimmed();
    if (email.size() > 254 || !shape.match(email).hasMatch())
        badArguments(QStringLiteral("--email must be an e-mail address"));
    return email;
}

// A pipe delivers its bytes in pieces: read to the end, never more than `limit`.
QByteArray readStandardInput(qint64 limit)
{
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        // read() may return fewer bytes than asked for, so a short piece is not the end; only 0
        // is.
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            // A signal interrupted the call before any data arrived: nothing is lost, so try
            // again.
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot read standard input"));
        }
        // Checked before the append, so the buffer never grows past the limit. Input of exactly
        // `limit` bytes is accepted.
        if (bytes.size() + n > limit)
            fail(QStringLiteral("standard input is too long"));
        bytes.append(chunk, qsizetype(n));
    }
    return bytes;
}

// The first line of standard input, so the password never shows in a process list.
QByteArray readPassword()
{
    // The 4096 bytes cover the whole input, not just its first line, so a long file piped in by
    // mistake is refused.
    QByteArray line = readStandardInput(4096);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    // Input with Windows line ends leaves a carriage return, which would otherwise become part of
    // the password: "abc\r\n" gives "abc".
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        fail(QStringLiteral("a password is required as one line on standard input"));
    // Counted in bytes, not characters: in UTF-8, 600 two-byte letters make 1200 and are refused.
    // setPassword() keeps the same bound.
    if (line.size() > 1024)
        fail(QStringLiteral("the password is longer than 1024 bytes"));
    return line;
}

// Returns a copy of the account, or ends the command with exit code 1, so callers need no check of
// their own.
Account requireAccount(ServerStore &store, const QString &email)
{
    std::optional<Account> account = store.accountByEmail(email);
    if (!account)
        fail(QStringLiteral("no account with that e-mail address"));
    return *account;
}

// Checks the configuration and options first, then creates the files folder, opens the store and
// listens, so a bad argument is reported before anything is created. Returns when the event loop
// ends.
int serve(QCommandLineParser &parser, const Options &o)
{
    ombrel::Config config;
    try {
        config = ombrel::Config::load(parser.value(o.config));
    } catch (const ombrel::ConfigError &e) {
        // An unreadable or malformed INI file counts as a wrong argument, since --config named it:
        // exit code 2.
        badArguments(QString::fromUtf8(e.what()));
    }
    if (!config.has(QStringLiteral("sync/app_key")) || !config.has(QStringLiteral("sync/hmac_key")))
        badArguments(QStringLiteral("%1 must set app_key and hmac_key in its [sync] section").arg(config.source()));

    // QHostAddress parses literal addresses and does no name lookup, so a host name such as
    // "example.org" leaves it null and is refused.
    const QHostAddress address(parser.value(o.address));
    if (address.isNull())
        badArguments(QStringLiteral("--address must be an IP address"));
    const auto port = quint16(number(parser, o.port, 0, 65535));
    // Both or neither: a certificate without its key, or a key without its certificate, stops the
    // start.
    if (parser.isSet(o.tlsCert) != parser.isSet(o.tlsKey))
        badArguments(QStringLiteral("--tls-cert and --tls-key go together"));

    ServerSettings settings;
    settings.appKey = config.value(QStringLiteral("sync/app_key")).toUtf8();
    settings.hmacKey = config.value(QStringLiteral("sync/hmac_key")).toUtf8();
    settings.tokenLifetimeSeconds = number(parser, o.tokenLifetime, 1, 10LL * 365 * 24 * 3600);
    settings.maxUploadBytes = number(parser, o.maxUpload, 1, 1LL << 30);
    settings.http.maxConnections = int(number(parser, o.maxConnections, 1, 100000));
    settings.http.maxConnectionsPerAddress = int(number(parser, o.maxPerAddress, 1, 100000));
    // Every connection is a descriptor, beside the database, the log and the
    // files being served: ask for as many as the system allows.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // Only the soft limit is raised, up to the hard one, which needs no privilege. If the call
        // fails, the server goes on with the limit it had.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Options are in seconds, settings in milliseconds. The upper bound of 3600 gives 3,600,000,
    // which fits an int.
    settings.http.idleTimeoutMs = int(number(parser, o.idleTimeout, 1, 3600) * 1000);
    settings.http.headTimeoutMs = int(number(parser, o.headTimeout, 1, 3600) * 1000);
    settings.http.requestTimeoutMs = int(number(parser, o.requestTimeout, 1, 3600) * 1000);
    settings.http.maxBufferedBytes = number(parser, o.maxBuffered, 1024 * 1024, 1LL << 40);
    settings.maxConversions = int(number(parser, o.maxConversions, 0, 64));
    settings.conversionSeconds = int(number(parser, o.conversionTimeout, 1, 3600));
    settings.signIn.freeFailures = int(number(parser, o.signInFailures, 1, 1000));
    // Derived, with no option of its own: the default of 5 failures gives 20 here, and raising
    // --sign-in-failures to 10 gives 40.
    settings.signIn.addressFailures = 4 * settings.signIn.freeFailures;
    settings.signIn.maxWaitMs = number(parser, o.lockout, 1, 24 * 3600) * 1000;
    // values() returns every occurrence of the repeated option, while value() would give just the
    // last. One bad entry stops the start instead of being skipped.
    for (const QString &proxy : parser.values(o.trustedProxy)) {
        const std::optional<Subnet> net = parseSubnet(proxy);
        if (!net)
            badArguments(QStringLiteral("--trusted-proxy must be an IP address or network, such as 10.0.0.0/8: %1")
                             .arg(proxy));
        settings.trustedProxies.append(*net);
    }
    settings.openConversion = parser.isSet(o.openConversion);
    if (settings.openConversion && !address.isLoopback())
        badArguments(QStringLiteral("--conversion-without-sign-in needs a loopback --address"));
    const QFileInfo db(parser.value(o.db));
    // completeBaseName() drops only the last suffix: /srv/app.v2.db gives /srv/app.v2-files.
    // deleteAccount() works out the same default and must stay in step, or it would look for
    // uploads in another folder.
    settings.filesDir = parser.isSet(o.files) ? parser.value(o.files)
                                              : db.absoluteDir().filePath(db.completeBaseName() + QStringLiteral("-files"));
    if (parser.isSet(o.publicUrl)) {
        // StrictMode refuses malformed addresses instead of repairing them. The scheme and host
        // are tested as well, because a relative path is also a valid QUrl.
        const QUrl url(parser.value(o.publicUrl), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            || url.host().isEmpty())
            badArguments(QStringLiteral("--public-url must be an http or https address"));
        settings.publicUrl = parser.value(o.publicUrl);
    }
    if (!PrivateFiles::makeFolder(settings.filesDir))
        fail(QStringLiteral("cannot create the files folder %1").arg(settings.filesDir));

    // The server holds on to the store, so the store is declared first and destroyed last.
    ServerStore store(db.filePath());
    SyncServer server(store, settings);
    QString error;
    if (!server.listen(address, port, parser.value(o.tlsCert), parser.value(o.tlsKey), &error))
        fail(QStringLiteral("cannot listen: %1").arg(error));

    // SIGTERM and SIGINT end the event loop, so the store closes cleanly.
    static int signalPipe[2] = {-1, -1};
    // A socket pair carries the signal into the event loop: the handler writes to end 0 and the
    // notifier watches end 1. The array is static because a signal handler cannot capture
    // anything. It must be filled before the handlers are installed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        fail(QStringLiteral("cannot set up signal handling"));
    QSocketNotifier notifier(signalPipe[1], QSocketNotifier::Read);
    // Runs in the event loop, not in the signal handler, so calling Qt is allowed here.
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = [](int) {
        const char byte = 1;
        // write() is one of the few calls permitted in a signal handler. The byte's value has no
        // meaning; its arrival is the message.
        [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed where the platform supports it, instead
    // of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A client that goes away while its answer is written ends its own
    // connection, never the server (the TLS library's writes may raise it).
    ::signal(SIGPIPE, SIG_IGN);

    // Printed once the socket listens and the handlers are set, so a parent process that waits for
    // this line can connect or send SIGTERM at once.
    printOut("listening " + server.url().toUtf8() + '\n');
    return QCoreApplication::exec();
}

// Creates an account and prints its member ID, so a script can pick it up from standard output.
int addAccount(QCommandLineParser &parser, const Options &o)
{
    const QString email = validEmail(parser.value(o.email));
    ServerStore store(parser.value(o.db));
    // Asked before the password is read, so a known address fails without waiting for input.
    if (store.accountByEmail(email))
        fail(QStringLiteral("an account with that e-mail address exists"));
    const QString hash = crypto::hashPassword(readPassword());
    try {
        // Another process may have added the same address since the check above; AccountExists
        // then leads to the same message.
        const Account account = store.createAccount(email, hash, parser.isSet(o.require2fa));
        printOut(account.memberId.toUtf8() + '\n');
    } catch (const AccountExists &) {
        fail(QStringLiteral("an account with that e-mail address exists"));
    }
    return Done;
}

// Fills an account with demo data and creates the account if needed. Prints the member ID either
// way.
int seedDemo(QCommandLineParser &parser, const Options &o)
{
    const QString email = validEmail(parser.value(o.email));
    ServerStore store(parser.value(o.db));
    std::optional<Account> account = store.accountByEmail(email);
    // Only a new account reads a password. For an existing one, standard input is left alone and
    // its password stays as it is.
    if (!account)
        account = store.createAccount(email, crypto::hashPassword(readPassword()), false);
    // Goes in through the same call as an import, under the account's own ID.
    store.apply(account->id, DemoSeed::dataSet(*account));
    printOut(account->memberId.toUtf8() + '\n');
    return Done;
}

// A line on standard error for every administrative change (never a secret),
// and the same in the database's administration log.
void logAdministration(ServerStore &store, const QString &action, const QString &email)
{
    // Built once as a whole line with a UTC time, so it goes to standard error in a single call.
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + " administration: "
                            + action.toUtf8() + " for " + email.toUtf8() + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    store.logAdministration(action, email);
}

// Lines of standard input, read once for the whole command.
QList<QByteArray> inputLines(qint64 limit)
{
    // split() returns at least one entry, even for empty input, and a final line break adds an
    // empty one: "a\n" gives "a" and "".
    QList<QByteArray> lines = readStandardInput(limit).split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// First line the new password; without --yes a second line must repeat it.
int setPassword(QCommandLineParser &parser, const Options &o)
{
    const QString email = validEmail(parser.value(o.email));
    ServerStore store(parser.value(o.db));
    const Account account = requireAccount(store, email);
    // Both lines come from one read: readStandardInput() runs to the end of the input, so a second
    // call would find nothing.
    const QList<QByteArray> lines = inputLines(4096);
    const QByteArray password = lines.value(0);
    if (password.isEmpty())
        fail(QStringLiteral("the new password is required as the first line of standard input"));
    if (password.size() > 1024)
        fail(QStringLiteral("the password is longer than 1024 bytes"));
    // value(1) is empty when there is no second line. The password is known not to be empty by
    // now, so a missing repeat counts as a mismatch.
    if (!parser.isSet(o.yes) && lines.value(1) != password)
        fail(QStringLiteral("not confirmed: repeat the new password on the second line, or give --yes"));
    // The hash changes before the tokens are revoked. The other way round, a device could sign in
    // with the old password in between and keep its new token.
    store.setPasswordHash(account.id, crypto::hashPassword(password));
    const int revoked = store.revokeTokens(account.id); // every device signs in again
    logAdministration(store, QStringLiteral("password changed, %1 sign-ins ended").arg(revoked), account.email);
    return Done;
}

// Without --yes, standard input must hold the account's e-mail address.
int deleteAccount(QCommandLineParser &parser, const Options &o)
{
    const QString email = validEmail(parser.value(o.email));
    const QFileInfo db(parser.value(o.db));
    // A mistyped --db is reported as such here, before a store is opened on that path.
    if (!db.isFile())
        fail(QStringLiteral("no database at %1").arg(db.filePath()));
    ServerStore store(db.filePath());
    const Account account = requireAccount(store, email);
    if (!parser.isSet(o.yes)) {
        // Without input the line is empty and matches no address, so the account stays. Case is
        // ignored, white space at the ends too.
        const QByteArray typed = inputLines(4096).value(0).trimmed();
        if (QString::fromUtf8(typed).compare(account.email, Qt::CaseInsensitive) != 0)
            fail(QStringLiteral("not confirmed: type the account's e-mail address on standard input, or give --yes"));
    }
    // If the server runs with --files, the same folder must be given here; otherwise the uploads
    // are not found and the log reports, say, 0 of 3 removed.
    const QString filesDir = parser.isSet(o.files)
                                 ? parser.value(o.files)
                                 : db.absoluteDir().filePath(db.completeBaseName() + QStringLiteral("-files"));
    // The store goes first and returns the names of the account's files. If removing files fails
    // afterwards, files may be left over, but no record points to a missing one.
    const QStringList files = store.deleteAccount(account.id);
    int removed = 0;
    for (const QString &name : files) {
        // A file that cannot be removed does not stop the command; it only shows in the count that
        // is logged.
        if (QFile::remove(QDir(filesDir).filePath(name)))
            ++removed;
    }
    logAdministration(store,
                      QStringLiteral("account deleted with its records and %1 of %2 uploaded files")
                          .arg(removed)
                          .arg(files.size()),
                      account.email);
    return Done;
}

// Prints how many sign-ins were ended. The password is untouched, so devices can sign in again
// with it.
int revokeTokens(QCommandLineParser &parser, const Options &o)
{
    ServerStore store(parser.value(o.db));
    const Account account = requireAccount(store, validEmail(parser.value(o.email)));
    printOut(QByteArray::number(store.revokeTokens(account.id)) + '\n');
    return Done;
}

int exportAccount(QCommandLineParser &parser, const Options &o)
{
    ServerStore store(parser.value(o.db));
    const Account account = requireAccount(store, validEmail(parser.value(o.email)));
    Json out = Json::object();
    out["databaseVersion"] = account.databaseVersion;
    Json records = Json::array();
    // The loop variable is a non-const reference so that each record's fields can be moved into
    // the output instead of copied.
    for (StoredRecord &r : store.allRecords(account.id)) {
        Json entry = Json::object();
        entry["class"] = r.className.toStdString();
        entry["ID"] = r.id.toStdString();
        entry["State"] = r.state.toStdString();
        entry["version"] = r.version;
        entry["fields"] = std::move(r.fields);
        records.push_back(std::move(entry));
    }
    out["records"] = std::move(records);
    // Indented by two, with non-ASCII text kept as UTF-8. With `replace`, invalid UTF-8 in a
    // record becomes U+FFFD; the default handler would throw and lose the whole export.
    printOut(QByteArray::fromStdString(out.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n');
    return Done;
}

// Prints the number that apply() returns for the data set.
int importDataSet(QCommandLineParser &parser, const Options &o)
{
    ServerStore store(parser.value(o.db));
    const Account account = requireAccount(store, validEmail(parser.value(o.email)));
    IncomingDataSet dataSet;
    try {
        // The input is parsed in full before apply() is called, so a refused data set changes
        // nothing in the account.
        dataSet = WireFormat::parse(readStandardInput(1LL << 30));
    } catch (const BadDataSet &e) {
        fail(QStringLiteral("the data set was refused: %1").arg(QString::fromUtf8(e.what())));
    }
    printOut(QByteArray::number(store.apply(account.id, dataSet)) + '\n');
    return Done;
}

// Internal: HTML on standard input, PDF on standard output; the server runs
// each conversion this way in a child process.
int htmlToPdf(QCommandLineParser &, const Options &)
{
    // Relies on the QGuiApplication that run() creates for this command.
    const QByteArray pdf = HtmlToPdf::convert(QString::fromUtf8(readStandardInput(64 * 1024 * 1024)));
    QFile out;
    // A short write or a failed flush, as with a closed pipe or full disk, becomes exit code 1, so
    // the caller does not take a cut-off PDF for a whole one.
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.flush())
        fail(QStringLiteral("cannot write the PDF"));
    return Done;
}

// One row of the command table: it drives both the option checks in dispatch() and the help text.
struct Command
{
    const char *name;
    // Null hides the command from the help; it can still be run.
    const char *summary;
    // Pointers into the Options given to commands(), not copies. These options must be given with
    // a value that is not empty.
    QList<const QCommandLineOption *> required;
    QList<const QCommandLineOption *> optional;
    int (*run)(QCommandLineParser &, const Options &);
};

// Builds the table anew on each call. Its order is the order of the help text; `o` must live as
// long as the result is used.
QList<Command> commands(const Options &o)
{
    return {
        {"serve", "Serve the sync protocol, uploaded files and HTML-to-PDF conversion until SIGTERM or SIGINT.",
         {&o.db, &o.config},
         {&o.address, &o.port, &o.tlsCert, &o.tlsKey, &o.files, &o.tokenLifetime, &o.maxUpload, &o.publicUrl,
          &o.maxConnections, &o.maxPerAddress, &o.idleTimeout, &o.headTimeout, &o.requestTimeout, &o.maxBuffered, &o.maxConversions,
          &o.conversionTimeout, &o.signInFailures, &o.lockout, &o.trustedProxy, &o.openConversion},
         serve},
        {"add-account", "Create an account; its password is the first line of standard input.", {&o.db, &o.email},
         {&o.require2fa}, addAccount},
        {"set-password",
         "Change an account's password (first line of standard input; repeated on the second line unless --yes) "
         "and end all its sign-ins.",
         {&o.db, &o.email},
         {&o.yes},
         setPassword},
        {"delete-account",
         "Delete an account with its records, sharing codes and uploaded files; confirm by typing its e-mail "
         "address on standard input, or give --yes.",
         {&o.db, &o.email},
         {&o.files, &o.yes},
         deleteAccount},
        {"seed-demo", "Add demo data (member, pages, hazards); a new account's password on standard input.",
         {&o.db, &o.email}, {}, seedDemo},
        {"revoke-tokens", "End every sign-in of an account.", {&o.db, &o.email}, {}, revokeTokens},
        {"export", "Print an account's records as JSON.", {&o.db, &o.email}, {}, exportAccount},
        {"import", "Apply a data set from standard input as the account's upload.", {&o.db, &o.email}, {},
         importDataSet},
        {"html-to-pdf", nullptr, {}, {}, htmlToPdf}, // internal: one conversion
    };
}

// Formats one line: "  --port PORT" is 13 characters and is padded to 34, then a space follows, so
// descriptions line up. leftJustified() does not cut longer text, it only pushes the description
// to the right.
QByteArray optionHelp(const QCommandLineOption &option, bool required)
{
    QByteArray left = "  --" + option.names().constLast().toUtf8();
    if (!option.valueName().isEmpty())
        left += ' ' + option.valueName().toUpper().toUtf8();
    QByteArray line = left.leftJustified(34) + ' ' + option.description().toUtf8();
    if (required)
        line += " Required.";
    else if (!option.defaultValues().isEmpty())
        line += " Default: " + option.defaultValues().join(u',').toUtf8() + '.';
    return line + '\n';
}

// Every command, or one, with every option it takes.
QByteArray help(const Options &o, const QString &only)
{
    QByteArray out = "Usage: quillon-server <command> [options]\n";
    for (const Command &c : commands(o)) {
        // An empty `only` selects every command that has a summary. A name that matches none
        // leaves just the usage line and the closing notes.
        if (!c.summary || (!only.isEmpty() && only != QLatin1String(c.name)))
            continue;
        out += "\n" + QByteArray(c.name) + ": " + c.summary + '\n';
        for (const QCommandLineOption *option : c.required)
            out += optionHelp(*option, true);
        for (const QCommandLineOption *option : c.optional)
            out += optionHelp(*option, false);
    }
    out += "\nThe application key and HMAC key are read from the INI file's [sync] section (app_key, hmac_key).\n"
           "Passwords are read only from standard input. Administrative changes are logged on standard error\n"
           "and in the database.\n";
    return out;
}

int dispatch(const QString &command, QCommandLineParser &parser, const Options &o)
{
    for (const Command &c : commands(o)) {
        if (command != QLatin1String(c.name))
            continue;
        for (const QCommandLineOption *option : c.required) {
            // isSet() ignores defaults, so the option must really be on the command line; the
            // second test also refuses an empty value such as --db=.
            if (!parser.isSet(*option) || parser.value(*option).isEmpty())
                badArguments(QStringLiteral("%1 needs --%2").arg(command, option->names().constFirst()));
        }
        // optionNames() lists what was typed, not options that merely have a default. An option of
        // another command is refused rather than ignored: add-account with --port ends with exit
        // code 2.
        for (const QString &name : parser.optionNames()) {
            const auto matches = [&](const QCommandLineOption *option) { return option->names().contains(name); };
            if (std::none_of(c.required.cbegin(), c.required.cend(), matches)
                && std::none_of(c.optional.cbegin(), c.optional.cend(), matches))
                badArguments(QStringLiteral("--%1 does not apply to %2").arg(name, command));
        }
        return c.run(parser, o);
    }
    badArguments(QStringLiteral("unknown command \"%1\"").arg(command));
}

} // namespace

// The entry point: returns the exit code and lets no std::exception out of command handling.
int run(int argc, char **argv)
{
    // Before anything is opened: the store, uploads and logs are the owner's only.
    PrivateFiles::restrictNewFiles();
    // Read from argv directly, because the kind of application must be chosen before the object
    // exists, and the parser's arguments come from that object.
    const bool serving = argc > 1 && (qstrcmp(argv[1], "serve") == 0 || qstrcmp(argv[1], "html-to-pdf") == 0);
    // PDF conversion needs a GUI application, but no display.
    if (serving && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared outside the try block, so it outlives the store, server and notifier that a command
    // creates.
    std::unique_ptr<QCoreApplication> app;
    if (serving)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-server"));

    try {
        // libsodium has to be initialised before its functions are used, so this precedes the
        // commands, some of which hash passwords.
        if (!crypto::initialise())
            fail(QStringLiteral("libsodium could not be initialised"));
        Options o;
        QCommandLineParser parser;
        // Makes "-db file" mean --db; the default mode would read it as the short options -d and
        // -b.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions(o.all());
        parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
        // parse() only reports errors, whereas process() would print and exit by itself, bypassing
        // the messages and exit codes below.
        if (!parser.parse(QCoreApplication::arguments()))
            badArguments(parser.errorText());
        const QStringList positional = parser.positionalArguments();
        // Tested before the commands are counted, so --help works alone, and "serve --help" shows
        // just that command without asking for its required options.
        if (parser.isSet(o.help)) {
            printOut(help(o, positional.value(0)));
            return Done;
        }
        if (positional.size() != 1)
            badArguments(positional.isEmpty() ? QStringLiteral("no command given")
                                              : QStringLiteral("only one command may be given"));
        return dispatch(positional.first(), parser, o);
    } catch (const CommandError &e) {
        std::fprintf(stderr, "quillon-server: %s\n", e.what());
        if (e.code == BadArguments)
            std::fputs("Run quillon-server --help for usage.\n", stderr);
        return e.code;
    } catch (const std::exception &e) {
        // Other errors, such as exceptions from the standard library, end with exit code 1 and no
        // hint about usage.
        std::fprintf(stderr, "quillon-server: %s\n", e.what());
        return Failed;
    }
}

} // namespace qserver::Commands
