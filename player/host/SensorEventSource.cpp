#include "player/host/SensorEventSource.h"

#include "player/host/CoreGlobals.h"
#include "player/host/PlayerConfiguration.h"
#include "player/host/PlayerEntry.h"
#include "player/host/View.h"
#include "player/host/VirtualGlobals.h"

#include <algorithm>
#include <limits>

namespace vello {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// ---- The records

SensorEventInfo::SensorEventInfo()
    : timestamp(kNaN)
{
}

void SensorEventInfo::reset() { timestamp = kNaN; }

void SensorEventInfo::copyFrom(const SensorEventInfo& other) { timestamp = other.timestamp; }

AccelerometerEventInfo::AccelerometerEventInfo()
    : accelerationX(kNaN)
    , accelerationY(kNaN)
    , accelerationZ(kNaN)
{
}

void AccelerometerEventInfo::reset()
{
    SensorEventInfo::reset();
    accelerationX = accelerationY = accelerationZ = kNaN;
}

void AccelerometerEventInfo::copyFrom(const SensorEventInfo& other)
{
    *this = static_cast<const AccelerometerEventInfo&>(other);
}

GeolocationEventInfo::GeolocationEventInfo()
    : latitude(kNaN)
    , longitude(kNaN)
    , altitude(kNaN)
    , horizontalAccuracy(kNaN)
    , verticalAccuracy(kNaN)
    , speed(kNaN)
    , heading(kNaN)
{
}

void GeolocationEventInfo::reset()
{
    SensorEventInfo::reset();
    latitude = longitude = altitude = horizontalAccuracy = verticalAccuracy = speed = heading = kNaN;
}

void GeolocationEventInfo::copyFrom(const SensorEventInfo& other)
{
    *this = static_cast<const GeolocationEventInfo&>(other);
}

// ---- The source

SensorEventSource::SensorEventSource(CoreGlobals& globals, std::unique_ptr<SensorEventInfo> info)
    : m_globals(&globals)
    , m_eventInfo(std::move(info))
{
    m_sensors.reserve(kInitialSensorRoom);
}

SensorEventSource::~SensorEventSource() = default;

bool SensorEventSource::hasSensor(const SensorClient* sensor) const
{
    return std::find(m_sensors.begin(), m_sensors.end(), sensor) != m_sensors.end();
}

void SensorEventSource::addSensor(SensorClient* sensor)
{
    m_sensors.push_back(sensor);
    if (m_sensors.size() != 1)
        return;
    m_updateInterval = std::min(kIdleIntervalMilliseconds, sensor->requestedInterval());
    applyUpdateInterval();
    startPlatform();
}

bool SensorEventSource::isMuted() { return isForcedMuted() || isUnavailable(); }

void SensorEventSource::recomputeInterval()
{
    double interval = kIdleIntervalMilliseconds;
    for (const SensorClient* sensor : m_sensors)
        interval = std::min(interval, sensor->requestedInterval());
    m_updateInterval = interval;
}

void SensorEventSource::removeSensor(SensorClient* sensor)
{
    const auto found = std::find(m_sensors.begin(), m_sensors.end(), sensor);
    if (found == m_sensors.end())
        return;
    m_sensors.erase(found);
    recomputeInterval();
    applyUpdateInterval();
    if (!m_sensors.empty())
        return;
    stopPlatform();
    // Deletes this source.
    m_globals->virtualGlobals->releaseEventSource(this);
}

void SensorEventSource::sensorIntervalChanged(SensorClient*)
{
    recomputeInterval();
    applyUpdateInterval();
}

void SensorEventSource::storeEventInfo(const SensorEventInfo& info) { m_eventInfo->copyFrom(info); }

CorePlayer* SensorEventSource::callbackPlayer() const
{
    return m_sensors.empty() ? nullptr : m_sensors.front()->sensorPlayer();
}

// ---- The kinds

AccelerometerEventSource::AccelerometerEventSource(CoreGlobals& globals)
    : SensorEventSource(globals, std::make_unique<AccelerometerEventInfo>())
{
}

bool AccelerometerEventSource::isMuted()
{
    if (m_globals->muteAccelerometer != 255)
        return m_globals->muteAccelerometer != 0;
    if (!m_globals->virtualGlobals || !m_globals->virtualGlobals->isAccelerometerSupported() || isForcedMuted())
        return true;
    return isUnavailable();
}

bool AccelerometerEventSource::isUnavailable()
{
    return !m_globals->virtualGlobals || !m_globals->virtualGlobals->isAccelerometerSupported();
}

GeolocationEventSource::GeolocationEventSource(CoreGlobals& globals)
    : SensorEventSource(globals, std::make_unique<GeolocationEventInfo>())
{
}

bool GeolocationEventSource::isUnavailable()
{
    return !m_globals->virtualGlobals || !m_globals->virtualGlobals->isGeolocationSupported();
}

// ---- The machine's accelerometer

LinuxAccelerometerEventSource::LinuxAccelerometerEventSource(CoreGlobals& globals,
                                                             platform::Accelerometer& accelerometer)
    : AccelerometerEventSource(globals)
    , m_accelerometer(accelerometer)
{
}

LinuxAccelerometerEventSource::~LinuxAccelerometerEventSource() { stopPlatform(); }

bool LinuxAccelerometerEventSource::isMuted()
{
    return CTPlayerConfiguration::isAccelerometerMuted() || AccelerometerEventSource::isMuted();
}

uint32_t LinuxAccelerometerEventSource::orientationMode() const
{
    PlayerList* players = m_globals->players();
    CorePlayer* first = nullptr;
    for (uint32_t index = 0; players && !first && index < players->capacity(); ++index)
        first = players->at(index);
    if (!first)
        return 1;
    DisplayList* list = first->mainDisplayList();
    auto* view = list ? dynamic_cast<coreplayer::View*>(list->view) : nullptr;
    const int32_t orientation = view ? view->getOrientation() : 0;
    return orientation >= 1 && orientation <= 4 ? uint32_t(orientation) : 0;
}

void LinuxAccelerometerEventSource::startPlatform()
{
    if (m_started)
        return;
    m_started = true;
    m_accelerometer.start(*this);
    applyUpdateInterval();
}

void LinuxAccelerometerEventSource::applyUpdateInterval()
{
    if (m_started)
        m_accelerometer.setIntervalMilliseconds(uint32_t(m_updateInterval));
}

void LinuxAccelerometerEventSource::stopPlatform()
{
    if (!m_started)
        return;
    m_started = false;
    m_accelerometer.stop();
}

void LinuxAccelerometerEventSource::accelerationArrived(const platform::AccelerationSample& sample)
{
    CorePlayer* player = callbackPlayer();
    if (!player)
        return;
    runPlayerEntry(player, [&] {
        AccelerometerEventInfo& info = record();
        info.timestamp = sample.timestampMilliseconds;
        const AccelerationAxes turned = accelerationForOrientation({-sample.x, -sample.y}, int32_t(orientationMode()));
        info.accelerationX = turned.x;
        info.accelerationY = turned.y;
        info.accelerationZ = -sample.z;
    });
}

// ---- The machine's location service

LinuxGeolocationEventSource::LinuxGeolocationEventSource(CoreGlobals& globals, platform::LocationService& service)
    : GeolocationEventSource(globals)
    , m_service(service)
{
}

LinuxGeolocationEventSource::~LinuxGeolocationEventSource()
{
    *m_alive = false;
    stopPlatform();
}

void LinuxGeolocationEventSource::startPlatform()
{
    if (m_started)
        return;
    m_started = true;
    m_service.start(*this);
}

bool LinuxGeolocationEventSource::isUnavailable()
{
    return !m_started || !m_service.servicesEnabled();
}

void LinuxGeolocationEventSource::stopPlatform()
{
    if (!m_started)
        return;
    m_started = false;
    m_service.stop();
}

void LinuxGeolocationEventSource::locationArrived(const platform::LocationSample& sample)
{
    CorePlayer* player = callbackPlayer();
    if (!player)
        return;
    runPlayerEntry(player, [&] {
        GeolocationEventInfo& info = record();
        info.timestamp = sample.timestampMilliseconds;
        info.latitude = sample.latitude;
        info.longitude = sample.longitude;
        info.altitude = sample.altitude;
        info.horizontalAccuracy = sample.horizontalAccuracy;
        info.verticalAccuracy = sample.verticalAccuracy;
        info.speed = sample.speed;
    });
}

void LinuxGeolocationEventSource::headingArrived(double timestampMilliseconds, double degrees)
{
    CorePlayer* player = callbackPlayer();
    if (!player)
        return;
    runPlayerEntry(player, [&] {
        GeolocationEventInfo& info = record();
        info.timestamp = timestampMilliseconds;
        info.heading = degrees;
    });
}

void LinuxGeolocationEventSource::locationFailed(int32_t code)
{
    CorePlayer* player = callbackPlayer();
    if (!player)
        return;
    // The listeners may attach and detach sensors, the last one deleting this source:
    // the walk is over a copy, each sensor asked for only while still attached.
    const std::shared_ptr<bool> alive = m_alive;
    runPlayerEntry(player, [&] {
        if (code == platform::LocationService::kAccessDenied)
            stopPlatform();
        const std::vector<SensorClient*> sensors = m_sensors;
        for (SensorClient* sensor : sensors) {
            if (!*alive)
                return;
            if (hasSensor(sensor))
                sensor->dispatchStatusEvent(true);
        }
        if (*alive)
            m_eventInfo->reset();
    });
}

AccelerationAxes accelerationForOrientation(AccelerationAxes reading, int32_t orientation)
{
    switch (orientation) {
    case 2:
        return {-reading.x, -reading.y};
    case 3:
        return {-reading.y, reading.x};
    case 4:
        return {reading.y, -reading.x};
    default:
        return reading;
    }
}

} // namespace vello
