/*
 * Takes a multipart HTML upload, decides whether the caller may convert it, and answers with the
 * PDF or an error. convert settles the sign-in first, then picks the document out of the body and
 * hands it to convertInChild, which pipes it through a child process. The outcome arrives later
 * through signals, and one shared closure turns it into the response. m_conversions counts the
 * conversions not yet settled and has no lock, so calls belong on the thread whose event loop
 * delivers those signals.
 */
#include "ConversionRunner.h"

#include "Multipart.h"
#include "RequestHelpers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

namespace qserver {

namespace {

constexpr qsizetype maxHtmlBytes = 8 * 1024 * 1024;
constexpr qsizetype maxPdfBytes = 64 * 1024 * 1024;

} // namespace

ConversionRunner::ConversionRunner(Authenticator &auth, Settings settings) : m_auth(auth), m_settings(settings) {}

// m_life is declared last and so destroyed first: handlers that run while its children are torn
// down still find m_conversions alive.
ConversionRunner::~ConversionRunner() = default;

qint64 ConversionRunner::maxBodyBytes()
{
    // The extra 64 KiB leaves room for boundaries and part headers: 8388608 + 65536 = 8454144
    // bytes.
    return maxHtmlBytes + 64 * 1024;
}

QByteArray ConversionRunner::challenge()
{
    return "Basic realm=\"Quillon conversion\", charset=\"UTF-8\"";
}

bool ConversionRunner::busy() const
{
    return m_conversions >= m_settings.maxConversions;
}

int ConversionRunner::running() const
{
    return m_conversions;
}

// Qt's layout recurses on nesting and can exhaust the stack or run for minutes
// on hostile HTML: the conversion runs in a child process of this binary with
// CPU and wall-clock limits, so a failure costs one request, never the server.
void ConversionRunner::convertInChild(const QByteArray &html, Respond respond)
{
    // Both refusals come before the count goes up, so neither has anything to undo. A document of
    // exactly 8 MiB still passes.
    if (html.size() > maxHtmlBytes) {
        respond(toResponse(Reply::text("The document is too large to convert", 413)));
        return;
    }
    if (m_conversions >= m_settings.maxConversions) {
        respond(toResponse(conversionsBusy()));
        return;
    }
    ++m_conversions;
    auto *child = new QProcess(&m_life);
    auto *deadline = new QTimer(child);
    auto output = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    // Timeout, failed start, oversized output and exit all end here, and the first one wins. The
    // flag is needed because disconnecting the child does not silence the deadline timer, which
    // lives until the child is deleted.
    auto finish = [this, child, respond, done](const Reply &reply) {
        if (*done)
            return;
        *done = true;
        --m_conversions;
        // Must precede the connect below, which it would otherwise remove as well. A process that
        // is still running is deleted only once it has exited.
        child->disconnect();
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            QObject::connect(child, &QProcess::finished, child, &QObject::deleteLater);
        } else {
            child->deleteLater();
        }
        respond(toResponse(reply));
    };
    child->setProgram(QCoreApplication::applicationFilePath());
    child->setArguments({QStringLiteral("html-to-pdf")});
    child->setStandardErrorFile(QProcess::nullDevice());
    const rlim_t seconds = rlim_t(m_settings.conversionSeconds);
    // Runs in the child between fork and exec; the CPU limit and the niceness both survive the
    // exec.
    child->setChildProcessModifier([seconds] {
        const rlimit cpu{seconds, seconds};
        setrlimit(RLIMIT_CPU, &cpu);
        // Conversions yield the processor to the server's own work.
        [[maybe_unused]] const int niceness = nice(10);
    });
    QObject::connect(child, &QProcess::readyReadStandardOutput, child, [child, output, finish] {
        *output += child->readAllStandardOutput();
        if (output->size() > maxPdfBytes)
            finish(Reply::text("The document could not be converted", 500));
    });
    // Other errors are left to the finished handler: that signal still follows a crash, but not a
    // failed start.
    QObject::connect(child, &QProcess::errorOccurred, child, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(Reply::text("The conversion could not be started", 500));
    });
    QObject::connect(child, &QProcess::finished, child, [child, output, finish](int code, QProcess::ExitStatus status) {
        *output += child->readAllStandardOutput();
        // A child stopped by its CPU limit dies from a signal, so it fails the NormalExit test.
        // Exit code 0 alone is not enough either: the output must begin like a PDF.
        if (status != QProcess::NormalExit || code != 0 || !output->startsWith("%PDF-")) {
            finish(Reply::text("The document could not be converted", 500));
            return;
        }
        Reply reply;
        reply.mimeType = "application/pdf";
        reply.body = std::move(*output);
        finish(reply);
    });
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, child,
                     [finish] { finish(Reply::text("The document could not be converted in time", 500)); });
    // Five seconds beyond the CPU limit, so 30 gives 35000 ms. This catches a child that waits
    // without using CPU time.
    deadline->start(m_settings.conversionSeconds * 1000 + 5000);
    child->start();
    child->write(html);
    // QProcess sends the bytes still pending before it closes the pipe, which marks the end of the
    // document for the child.
    child->closeWriteChannel();
}

Reply ConversionRunner::conversionsBusy() const
{
    Reply r = Reply::text("The conversion service is busy; try again shortly", 503);
    r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
    return r;
}

// The conversion runs as a child process, watched from the event loop, so
// other requests go on meanwhile; only signed-in accounts may start one.
void ConversionRunner::convert(const HttpRequest &request, Respond respond)
{
    // Holds its own copies of the request and responder, because the password check may call it
    // after convert has returned.
    auto start = [this, request, respond] {
        const std::optional<QByteArray> contentType = header(request, "Content-Type");
        const std::optional<QByteArray> boundary = contentType ? Multipart::boundary(*contentType) : std::nullopt;
        if (!boundary) {
            respond(toResponse(Reply::text("Expected a multipart/form-data body with a boundary", 400)));
            return;
        }
        const auto parts = Multipart::parse(request.body(), *boundary);
        if (!parts) {
            respond(toResponse(Reply::text("The multipart body is malformed", 400)));
            return;
        }
        for (const Multipart::Part &part : *parts) {
            if (part.name == "files" && part.fileName == "index.html") {
                convertInChild(part.body, respond);
                return;
            }
        }
        respond(toResponse(Reply::text("The body has no \"files\" part named index.html", 400)));
    };

    if (m_settings.openConversion) {
        start();
        return;
    }
    // Sending the token header commits the caller to that path: a refused token is final and does
    // not fall back to Basic.
    if (hasHeader(request, "Ombrel-Auth-Token")) {
        Authenticator::Result auth = m_auth.authenticate(request);
        if (auto *refused = std::get_if<Reply>(&auth)) {
            respond(toResponse(*refused));
            return;
        }
        start();
        return;
    }
    const std::optional<QByteArray> basic = header(request, "Authorization");
    if (!basic) {
        HttpResponse r = toResponse(Reply::text("Authentication required", 401));
        r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), challenge()));
        respond(r);
        return;
    }
    m_auth.verifyBasic(request, *basic, respond, [this, respond, start](std::optional<Account> verdict, qint64 delay) {
        if (!verdict) {
            HttpResponse r = toResponse(Reply::text(Authenticator::refusedCredentials(), 401));
            r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), challenge()));
            m_auth.answerAfter(delay, respond, r);
            return;
        }
        // A password alone does not admit an account that requires a second factor, and Basic has
        // no place to send one.
        if (verdict->require2fa) {
            m_auth.answerAfter(0, respond, toResponse(Reply::text("A second authentication factor is required", 401)));
            return;
        }
        start();
    });
}

} // namespace qserver
