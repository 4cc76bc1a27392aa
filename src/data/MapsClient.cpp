/*
 * Builds URLs for the mapping web service, sends them, and turns the answers into suggestion
 * lists, coordinates or image bytes. A call such as geocode() builds its URL, request() bundles it
 * with the key and any reason for refusal, and a static coroutine takes that bundle by value, so
 * the client object may be gone before the answer arrives. Sending happens in fetch(), which
 * throws on a refusal before it touches the network. Failure texts from the network layer go
 * through scrubbed() and redacted() before they become an Error.
 */
#include "MapsClient.h"

#include "Config.h"
#include "Json.h"
#include "PlatformServices.h"
#include "StackTrace.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <charconv>
#include <cmath>
#include <memory>

using ombrel::OrderedJson;

namespace {

// A map request that hangs is given up after this long.
constexpr int transferTimeoutMs = 30000;

QPointer<QNetworkAccessManager> &installedNetwork()
{
    // A QPointer turns null when its manager is destroyed, so network() then falls back to the
    // default instead of returning a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

QString percentEncoded(const QString &value)
{
    // Escapes everything but letters, digits and "-._~", so a value cannot break up the query: "A
    // & B" becomes "A%20%26%20B". The result is pure ASCII, which makes the Latin-1 conversion
    // lossless.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Query text from name/value pairs, in the order given.
QString queryOf(std::initializer_list<std::pair<const char *, QString>> items)
{
    QStringList parts;
    // Only the values are encoded; names go in as they are and must already be fit for a URL.
    for (const auto &[name, value] : items)
        parts << QString::fromLatin1(name) + u'=' + percentEncoded(value);
    return parts.join(u'&');
}

// Error texts of the network layer quote the whole URL; put the redacted one
// in its place, and drop the key wherever else it might appear.
QString scrubbed(QString text, const QUrl &url, const QString &key)
{
    const QString clean = MapsClient::redacted(url);
    // A message may spell the URL decoded, encoded or in display form, so each spelling is
    // replaced. The empty check matters because geocodingFrom() passes an empty QUrl, and
    // replacing an empty string would insert text between all characters.
    for (const QString &form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        if (!form.isEmpty())
            text.replace(form, clean);
    if (!key.isEmpty()) {
        text.replace(key, QStringLiteral("(key removed)"));
        // A key with reserved characters has a second spelling: "a+b" also appears as "a%2Bb",
        // which the raw replacement above does not match.
        text.replace(percentEncoded(key), QStringLiteral("(key removed)"));
    }
    return text;
}

OrderedJson parsed(const QByteArray &body, const char *what)
{
    // Malformed text and valid JSON of another kind, such as "[1,2]", end in the same Error: the
    // parser's exception is swallowed and control falls through to the throw.
    try {
        OrderedJson json = ombrel::Json::parse(body);
        if (json.is_object())
            return json;
    } catch (const std::exception &) {
    }
    throw MapsClient::Error(QStringLiteral("The %1 answer is not a JSON object").arg(QLatin1String(what)));
}

} // namespace

MapsClient::Error::Error(const QString &message)
    : std::runtime_error(message.toStdString()), trace(ombrel::currentStackTrace(2))
{
}

MapsClient::MapsClient(QString apiRoot, QString apiKey, QString sessionToken)
    : m_root(std::move(apiRoot)), m_key(std::move(apiKey)), m_token(std::move(sessionToken))
{
    while (m_root.endsWith(u'/'))
        m_root.chop(1);
}

MapsClient MapsClient::fromConfig()
{
    const ombrel::Config &config = ombrel::Config::global();
    return MapsClient(config.value(QStringLiteral("maps/api_root")), config.value(QStringLiteral("maps/api_key")),
                      config.value(QStringLiteral("maps/session_token")));
}

std::optional<QString> MapsClient::refusal() const
{
    // The checks run from missing key to malformed root to insecure transport, and the first that
    // applies supplies the text. root.host() in the last message is known to be non-empty by then.
    if (!enabled())
        return QStringLiteral("No maps API key is set (maps/api_key)");
    const QUrl root(m_root, QUrl::StrictMode);
    if (!root.isValid() || root.host().isEmpty())
        return QStringLiteral("The maps API root (maps/api_root) is not a valid address: \"%1\"").arg(m_root);
    if (!ombrel::Config::isSecureOrLoopback(m_root))
        return QStringLiteral("Refusing to send the maps API key over plain http to %1; "
                              "use https for maps/api_root (plain http is allowed only for this machine)")
            .arg(root.host());
    return std::nullopt;
}

QUrl MapsClient::suggestionsUrl(const QString &input, Location near) const
{
    // The comma inside the location is encoded here too, so the fallback location is sent as
    // "-41.286531%2C174.76882", unlike in staticMapUrl().
    const QString query = queryOf({{"input", input},
                                   {"location", locationText(near)},
                                   {"radius", QStringLiteral("2000000")},
                                   {"strictbounds", QStringLiteral("true")},
                                   {"key", m_key},
                                   {"sessiontoken", m_token}});
    return QUrl(m_root + QStringLiteral("/place/autocomplete/json?") + query);
}

QUrl MapsClient::geocodingUrl(const QString &address) const
{
    return QUrl(m_root + QStringLiteral("/geocode/json?") + queryOf({{"address", address}, {"key", m_key}}));
}

QUrl MapsClient::staticMapUrl(Location at, int width) const
{
    // Written out whole: the marker's bar stays encoded and the coordinates'
    // comma and colon stay as they are.
    const QString where = locationText(at);
    // Only the width varies; the height is fixed, so a width of 400 asks for "400x200".
    return QUrl(m_root + QStringLiteral("/staticmap?center=") + where + QStringLiteral("&zoom=14&size=")
                + QString::number(width) + QStringLiteral("x200&maptype=street&markers=color:red%7C") + where
                + QStringLiteral("&key=") + percentEncoded(m_key));
}

QCoro::Task<QStringList> MapsClient::placeSuggestions(const QString &input, Location near) const
{
    // Not a coroutine itself: the members and the reference parameters are read before this
    // returns, so the task stays valid even if the client was a temporary. geocode() and
    // staticMap() work the same way.
    return suggestionsFrom(request(suggestionsUrl(input, near)));
}

QCoro::Task<MapsClient::Geocoding> MapsClient::geocode(const QString &address) const
{
    return geocodingFrom(request(geocodingUrl(address)));
}

QCoro::Task<QByteArray> MapsClient::staticMap(Location at, int width) const
{
    return fetch(request(staticMapUrl(at, width)));
}

QString MapsClient::coordinateText(double value)
{
    // Fixed notation at the shortest precision that reads back exactly.
    char buffer[512];
    // The buffer has to hold fixed notation without an exponent, where the largest double alone
    // takes 309 digits.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return QString::number(value, 'g', 17);
    QString text = QString::fromLatin1(buffer, end - buffer);
    // 174 becomes "174.0" while -41.286531 stays as it is. Infinity and NaN are left out, or they
    // would read "inf.0".
    if (std::isfinite(value) && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QString MapsClient::locationText(Location location)
{
    return coordinateText(location.latitude) + u',' + coordinateText(location.longitude);
}

QString MapsClient::redacted(const QUrl &url)
{
    QUrl copy(url);
    if (copy.hasQuery()) {
        QStringList kept;
        // Split while still encoded, so that an ampersand inside a value (%26) does not count as a
        // separator.
        const QStringList items = copy.query(QUrl::FullyEncoded).split(u'&');
        for (const QString &item : items) {
            // The name is decoded before the comparison, so "%6Bey=x" is dropped like "key=x",
            // while "keyword=x" is kept because the match is exact.
            const QString name = QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toLatin1());
            if (name != QLatin1String("key"))
                kept << item;
        }
        // A null string removes the query together with its question mark; an empty one would
        // leave a bare "?" behind.
        copy.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'), QUrl::StrictMode);
    }
    return copy.toString(QUrl::RemovePassword | QUrl::FullyEncoded);
}

QCoro::Task<std::optional<MapsClient::Location>> MapsClient::deviceLocation()
{
    platform::LocationService &service = platform::PlatformServices::location();
    const bool on = co_await service.serviceEnabled();
    if (!on)
        co_return std::nullopt;
    platform::LocationPermission permission = co_await service.checkPermission();
    // Only a plain denial leads to a prompt; deniedForever goes straight to the check below, which
    // also catches a prompt that was turned down.
    if (permission == platform::LocationPermission::denied)
        permission = co_await service.requestPermission();
    if (permission == platform::LocationPermission::denied
        || permission == platform::LocationPermission::deniedForever)
        co_return std::nullopt;
    const std::optional<platform::Position> position = co_await service.currentPosition();
    if (!position)
        co_return std::nullopt;
    co_return Location{position->latitude, position->longitude};
}

QNetworkAccessManager *MapsClient::network()
{
    QPointer<QNetworkAccessManager> &installed = installedNetwork();
    if (installed)
        return installed;
    // Watched through a QPointer as well, so if the application object has deleted the manager, a
    // later call makes a new one.
    static QPointer<QNetworkAccessManager> own;
    if (!own)
        // Owned by the application object so that it goes before the event loop does.
        own = new QNetworkAccessManager(QCoreApplication::instance());
    return own;
}

void MapsClient::setNetwork(QNetworkAccessManager *manager)
{
    // Ownership stays with the caller; the manager is only watched.
    installedNetwork() = manager;
}

MapsClient::Request MapsClient::request(const QUrl &url) const
{
    // The refusal is worked out now, from the same settings as the URL, and travels along because
    // fetch() has no object to ask.
    return Request{url, m_key, refusal()};
}

// Static and taking everything by value: the caller may be gone by the time
// the answer arrives.
QCoro::Task<QByteArray> MapsClient::fetch(Request request)
{
    if (request.refusal)
        throw Error(*request.refusal);
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = network()->get(networkRequest);
    // Covers the throwing path as well as the normal one. deleteLater() is used because the
    // coroutine may be resumed from inside the reply's own finished signal, where deleting it
    // outright would destroy the sender.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply;
    // Zero when no HTTP answer came at all, for instance after a timeout.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports HTTP statuses of 400 and above as errors too, so the body of such an answer is
    // not read.
    if (reply->error() != QNetworkReply::NoError)
        // One arg() call: a URL's own "%2C" must not be taken for a placeholder.
        throw Error(QStringLiteral("Request to %1 failed (HTTP status %2): %3")
                        .arg(redacted(request.url), QString::number(status),
                             scrubbed(reply->errorString(), request.url, request.key)));
    co_return reply->readAll();
}

QCoro::Task<QStringList> MapsClient::suggestionsFrom(Request request)
{
    const QByteArray body = co_await fetch(std::move(request));
    const OrderedJson json = parsed(body, "place suggestions");
    QStringList descriptions;
    // An object without a "predictions" array gives an empty list; only a failed fetch or a body
    // that is not an object throws.
    const auto predictions = json.find("predictions");
    if (predictions == json.end() || !predictions->is_array())
        co_return descriptions;
    for (const OrderedJson &prediction : *predictions) {
        // Malformed entries are skipped one by one, so the list can be shorter than the array.
        if (!prediction.is_object())
            continue;
        const auto description = prediction.find("description");
        if (description != prediction.end() && description->is_string())
            descriptions << QString::fromStdString(description->get<std::string>());
    }
    co_return descriptions;
}

QCoro::Task<MapsClient::Geocoding> MapsClient::geocodingFrom(Request request)
{
    // Copied before the request is moved away, since the error message below still has to be
    // scrubbed of it.
    const QString key = request.key;
    const QByteArray body = co_await fetch(std::move(request));
    const OrderedJson json = parsed(body, "geocoding");
    Geocoding answer;
    const auto results = json.find("results");
    // Three outcomes leave this function normally: a location, an explanation, or a Geocoding with
    // both empty. Only the first result is looked at.
    if (results != json.end() && results->is_array() && !results->empty()) {
        const OrderedJson &first = results->front();
        const OrderedJson *location = nullptr;
        // Each level is tested before it is indexed, because indexing a const JSON object with an
        // absent key is not allowed.
        if (first.is_object() && first.contains("geometry") && first["geometry"].is_object()
            && first["geometry"].contains("location"))
            location = &first["geometry"]["location"];
        // A result without usable coordinates is an unreadable answer, not "nothing found", so it
        // throws. Whole numbers pass is_number() and are converted to double.
        if (!location || !location->is_object() || !location->contains("lat") || !location->contains("lng")
            || !(*location)["lat"].is_number() || !(*location)["lng"].is_number())
            throw Error(QStringLiteral("The geocoding answer's first result has no location"));
        answer.location = Location{(*location)["lat"].get<double>(), (*location)["lng"].get<double>()};
        co_return answer;
    }
    const auto message = json.find("error_message");
    if (message != json.end() && message->is_string())
        answer.errorMessage = scrubbed(QString::fromStdString(message->get<std::string>()), QUrl(), key);
    co_return answer;
}
