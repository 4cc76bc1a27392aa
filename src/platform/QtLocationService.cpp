#include "QtLocationService.h"

#include <QCoroSignal>
#include <QGeoPositionInfoSource>
#include <memory>
#include <stdexcept>

namespace platform {

QGeoPositionInfoSource *QtLocationService::makeSource() const
{
    if (m_source.isEmpty())
        return QGeoPositionInfoSource::createDefaultSource(m_parameters, nullptr);
    return QGeoPositionInfoSource::createSource(m_source, m_parameters, nullptr);
}

QCoro::Task<bool> QtLocationService::serviceEnabled()
{
    // A desktop without a running location service still gets the GeoClue
    // source, which then offers no positioning method and only ever times out.
    const std::unique_ptr<QGeoPositionInfoSource> source(makeSource());
    co_return source && source->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
}

QCoro::Task<LocationPermission> QtLocationService::checkPermission()
{
    co_return LocationPermission::whileInUse;
}

QCoro::Task<LocationPermission> QtLocationService::requestPermission()
{
    co_return LocationPermission::whileInUse;
}

QCoro::Task<std::optional<Position>> QtLocationService::currentPosition()
{
    std::unique_ptr<QGeoPositionInfoSource> source(makeSource());
    if (!source)
        co_return std::nullopt;
    QGeoPositionInfoSource *raw = source.get();
    // Either signal ends the wait; the error signal carries no position.
    QObject::connect(raw, &QGeoPositionInfoSource::errorOccurred, raw,
                     [raw](QGeoPositionInfoSource::Error) { emit raw->positionUpdated(QGeoPositionInfo()); });
    // A source may answer inside requestUpdate(), before anything awaits it.
    std::optional<QGeoPositionInfo> info;
    QObject::connect(raw, &QGeoPositionInfoSource::positionUpdated, raw, [&info](const QGeoPositionInfo &update) {
        if (!info)
            info = update;
    });
    raw->requestUpdate(int(m_timeout.count()));
    if (!info) {
        const auto later = co_await qCoro(raw, &QGeoPositionInfoSource::positionUpdated, m_timeout + std::chrono::seconds(1));
        if (!info)
            info = later;
    }
    if (raw->error() != QGeoPositionInfoSource::NoError && raw->error() != QGeoPositionInfoSource::UpdateTimeoutError)
        throw std::runtime_error("Location error " + std::to_string(int(raw->error())));
    if (!info || !info->isValid())
        co_return std::nullopt;
    const QGeoCoordinate c = info->coordinate();
    co_return Position{c.latitude(), c.longitude()};
}

} // namespace platform
