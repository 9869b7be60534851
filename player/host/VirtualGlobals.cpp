#include "player/host/VirtualGlobals.h"

#include "player/host/CoreGlobals.h"


namespace vello {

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
                                                  SensorEventSource* (VirtualGlobals::*create)())
{
    if (!cached)
        cached.reset((this->*create)());
    return cached.get();
}

SensorEventSource* VirtualGlobals::getAccelerometerEventSource()
{
    return getEventSource(m_accelerometerSource, &VirtualGlobals::createAccelerometerEventSource);
}

SensorEventSource* VirtualGlobals::getGeolocationEventSource()
{
    return getEventSource(m_geolocationSource, &VirtualGlobals::createGeolocationEventSource);
}

bool CTVirtualGlobals::isAccelerometerSupported()
{
    return owner().accelerometer() != nullptr;
}

bool CTVirtualGlobals::isGeolocationSupported()
{
    return owner().locationService() != nullptr;
}

SensorEventSource* CTVirtualGlobals::createAccelerometerEventSource()
{
    platform::Accelerometer* accelerometer = owner().accelerometer();
    return accelerometer ? new LinuxAccelerometerEventSource(owner(), *accelerometer) : nullptr;
}

SensorEventSource* CTVirtualGlobals::createGeolocationEventSource()
{
    platform::LocationService* service = owner().locationService();
    return service ? new LinuxGeolocationEventSource(owner(), *service) : nullptr;
}

} // namespace vello
