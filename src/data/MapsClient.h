#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

// The mapping web service: place suggestions, geocoding and street-map
// images. The API key rides in every query string, so requests go only over
// https (or to this machine), and URLs reach logs and errors without it.
class MapsClient
{
public:
    struct Location
    {
        double latitude = 0;
        double longitude = 0;
        bool operator==(const Location &) const = default;
    };

    // One failed request. The message never holds the API key.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &message);
        QString trace;
    };

    struct Geocoding
    {
        // The first result's location.
        std::optional<Location> location;
        // The service's explanation when there is no result.
        std::optional<QString> errorMessage;
    };

    // Where suggestions are centred when the device's location is unknown.
    static constexpr Location fallbackLocation{-41.286531, 174.76882};

    MapsClient(QString apiRoot, QString apiKey, QString sessionToken);
    // From maps/api_root, maps/api_key and maps/session_token of the global settings.
    static MapsClient fromConfig();

    // Without a key nothing is ever requested.
    bool enabled() const { return !m_key.isEmpty(); }
    // Why no request may be sent with these settings, or none.
    std::optional<QString> refusal() const;

    QUrl suggestionsUrl(const QString &input, Location near) const;
    QUrl geocodingUrl(const QString &address) const;
    QUrl staticMapUrl(Location at, int width) const;

    // The descriptions of the predictions, in order. Throws Error.
    QCoro::Task<QStringList> placeSuggestions(const QString &input, Location near) const;
    // Throws Error for a failed request or an unreadable answer.
    QCoro::Task<Geocoding> geocode(const QString &address) const;
    // The image bytes. Throws Error.
    QCoro::Task<QByteArray> staticMap(Location at, int width) const;

    // Latitude, comma, longitude, each as the shortest decimal that reads back
    // as the same double; whole numbers keep ".0".
    static QString locationText(Location location);
    static QString coordinateText(double value);
    // The URL as text without its "key" query items (and without a password).
    static QString redacted(const QUrl &url);

    // The device's position: none when location services are off or
    // permission is refused. Throws when the platform reports an error.
    static QCoro::Task<std::optional<Location>> deviceLocation();

    // The process's network access for map requests; tests may install their
    // own (null goes back to the default one).
    static QNetworkAccessManager *network();
    static void setNetwork(QNetworkAccessManager *manager);

private:
    struct Request
    {
        QUrl url;
        QString key;
        std::optional<QString> refusal;
    };
    Request request(const QUrl &url) const;
    static QCoro::Task<QByteArray> fetch(Request request);
    static QCoro::Task<QStringList> suggestionsFrom(Request request);
    static QCoro::Task<Geocoding> geocodingFrom(Request request);

    QString m_root;
    QString m_key;
    QString m_token;
};
