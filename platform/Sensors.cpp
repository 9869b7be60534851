#include "platform/Sensors.h"

namespace platform {

void ScriptedAccelerometer::deliver(const SensorReading& reading)
{
    if (reading.kind != SensorReading::Kind::Acceleration || !m_client)
        return;
    AccelerationSample sample = reading.acceleration;
    sample.timestampMilliseconds = reading.timestampMilliseconds;
    m_client->accelerationArrived(sample);
}

void ScriptedLocationService::deliver(const SensorReading& reading)
{
    using Kind = SensorReading::Kind;
    if (reading.kind == Kind::LocationServices) {
        m_servicesOn = reading.servicesOn;
        return;
    }
    if (!m_client)
        return;
    switch (reading.kind) {
    case Kind::Location: {
        LocationSample sample = reading.location;
        sample.timestampMilliseconds = reading.timestampMilliseconds;
        m_client->locationArrived(sample);
        break;
    }
    case Kind::Heading:
        m_client->headingArrived(reading.timestampMilliseconds, reading.heading);
        break;
    case Kind::LocationError:
        m_client->locationFailed(reading.errorCode);
        break;
    case Kind::Acceleration:
    case Kind::LocationServices:
        break;
    }
}

} // namespace platform
