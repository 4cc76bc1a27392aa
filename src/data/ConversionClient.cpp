/*
 * Posts an HTML page as a multipart form and hands back the reply's bytes. The address is checked
 * before anything is built, so a missing or refused setting throws without network traffic. One
 * shared manager carries the requests, and each reply owns the form it sends.
 */
#include "ConversionClient.h"

#include "Config.h"
#include "StackTrace.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

namespace {

QNetworkAccessManager *network()
{
    // The application owns the manager; QPointer turns null when it is destroyed, so a later call
    // makes a new one instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

} // namespace

ConversionClient::Error::Error(const QString &message)
    : std::runtime_error(message.toStdString()), trace(ombrel::currentStackTrace(2))
{
}

QCoro::Task<QByteArray> ConversionClient::convertToPdf(QString html)
{
    QString base = ombrel::Config::global().value(QStringLiteral("conversion/base_url"));
    // The path added below starts with a slash: a base ending in "//" loses both, and one of only
    // slashes ends up empty and counts as not set.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        throw Error(QStringLiteral("No conversion service is set (conversion/base_url)"));
    // The service may challenge for the account's credentials: never over plain
    // http to another machine, whichever way the setting arrived.
    if (!ombrel::Config::isSecureOrLoopback(base))
        throw Error(QStringLiteral("Refusing to send the page over plain http to another machine; use https for "
                                   "conversion/base_url (plain http is allowed only for this machine)"));

    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"files\"; filename=\"index.html\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
    file.setBody(html.toUtf8());
    multipart->append(file);

    QNetworkRequest request(QUrl(base + QStringLiteral("/forms/chromium/convert/html")));
    request.setTransferTimeout(120000);
    QNetworkReply *reply = network()->post(request, multipart);
    // The form is read while it is being sent, so it must live as long as the reply.
    multipart->setParent(reply);
    // Frees the reply on return and on throw alike, but later from the event loop, as this
    // coroutine may be resumed from the reply's own signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply;
    // Stays 0 when no HTTP answer came, as after a refused connection; the network error then
    // tells the cause.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
        // Not the error text: it holds the address, which may hold credentials.
        throw Error(QStringLiteral("The conversion failed: HTTP status %1, network error %2")
                        .arg(status)
                        .arg(int(reply->error())));
    co_return reply->readAll();
}
