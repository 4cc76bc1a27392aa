#include "QtLocationService.h"

#include <QCoroSignal>
#include <QGeoPositionInfoSource>
#include <memory>
#include <stdexcept>

namespace platform {

namespace {

std::unique_ptr<QGeoPositionInfoSource> makeSource()
{
    return std::unique_ptr<QGeoPositionInfoSource>(QGeoPositionInfoSource::createDefaultSource(nullptr));
}

} // namespace

QCoro::Task<bool> QtLocationService::serviceEnabled()
{
    co_return makeSource() != nullptr;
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
    std::unique_ptr<QGeoPositionInfoSource> source = makeSource();
    if (!source)
        co_return std::nullopt;
    QGeoPositionInfoSource *raw = source.get();
    // Either signal ends the wait; the error signal carries no position.
    QObject::connect(raw, &QGeoPositionInfoSource::errorOccurred, raw,
                     [raw](QGeoPositionInfoSource::Error) { emit raw->positionUpdated(QGeoPositionInfo()); });
    raw->requestUpdate(int(m_timeout.count()));
    const auto info = co_await qCoro(raw, &QGeoPositionInfoSource::positionUpdated, m_timeout + std::chrono::seconds(1));
    if (raw->error() != QGeoPositionInfoSource::NoError && raw->error() != QGeoPositionInfoSource::UpdateTimeoutError)
        throw std::runtime_error("Location error " + std::to_string(int(raw->error())));
    if (!info || !info->isValid())
        co_return std::nullopt;
    const QGeoCoordinate c = info->coordinate();
    co_return Position{c.latitude(), c.longitude()};
}

} // namespace platform
