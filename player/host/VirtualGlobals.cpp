#include "player/host/VirtualGlobals.h"

#include "player/host/CoreGlobals.h"

#include <limits>

namespace vello {

std::unique_ptr<SensorEventSource> SensorEventSource::makeGeneric(Kind kind)
{
    auto source = std::make_unique<SensorEventSource>(kind);
    source->m_listenerCapacity = kGenericListenerCapacity;
    source->m_interval = kGenericIntervalMilliseconds;
    source->m_readings.fill(std::numeric_limits<double>::quiet_NaN());
    source->m_timestamp = std::numeric_limits<double>::quiet_NaN();
    return source;
}

VirtualGlobals::~VirtualGlobals() = default;

void VirtualGlobals::parseConfigLine(const char*, const char*, int) {}

void VirtualGlobals::releaseEventSource(SensorEventSource* source)
{
    // The source goes, whether or not one of the slots held it.
    std::unique_ptr<SensorEventSource> released(source);
    if (!source)
        return;
    if (source == m_accelerometerSource.get())
        (void)m_accelerometerSource.release();
    else if (source == m_geolocationSource.get())
        (void)m_geolocationSource.release();
}

uint32_t VirtualGlobals::getScreenDPI()
{
    return m_owner.screenDPI;
}

void VirtualGlobals::setScreenDPI(uint32_t dpi)
{
    m_owner.screenDPI = dpi;
}

SensorEventSource* VirtualGlobals::getEventSource(std::unique_ptr<SensorEventSource>& cached,
                                                  SensorEventSource* (VirtualGlobals::*create)(), bool generic,
                                                  SensorEventSource::Kind kind)
{
    if (cached)
        return cached.get();
    cached.reset((this->*create)());
    if (!cached && generic)
        cached = SensorEventSource::makeGeneric(kind);
    return cached.get();
}

SensorEventSource* VirtualGlobals::getAccelerometerEventSource()
{
    return getEventSource(m_accelerometerSource, &VirtualGlobals::createAccelerometerEventSource,
                          m_genericAccelerometer, SensorEventSource::Kind::Accelerometer);
}

SensorEventSource* VirtualGlobals::getGeolocationEventSource()
{
    return getEventSource(m_geolocationSource, &VirtualGlobals::createGeolocationEventSource, m_genericGeolocation,
                          SensorEventSource::Kind::Geolocation);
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
