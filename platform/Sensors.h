// The machine's motion and location sensors: an accelerometer and a location service,
// each started and stopped by its owner and delivering its samples on the main thread to
// the client it was started with. A sample's timestamp is in milliseconds on the
// platform's own time base. The headless backend's come from its input script (its
// `accelerometer` and `geolocation` lines give the machine one); the SDL backend has
// neither, a desktop having no such sensor.
#pragma once

#include <cstdint>

namespace platform {

struct AccelerationSample {
    double timestampMilliseconds = 0;
    // In units of g, on the device's own axes.
    double x = 0;
    double y = 0;
    double z = 0;
};

struct LocationSample {
    double timestampMilliseconds = 0;
    double latitude = 0;           // degrees
    double longitude = 0;          // degrees
    double altitude = 0;           // metres
    double horizontalAccuracy = 0; // metres
    double verticalAccuracy = 0;   // metres
    double speed = 0;              // metres per second
};

class AccelerometerClient {
public:
    virtual void accelerationArrived(const AccelerationSample& sample) = 0;

protected:
    ~AccelerometerClient() = default;
};

class Accelerometer {
public:
    virtual ~Accelerometer() = default;

    // Samples go to `client` from now until `stop` (a second start replaces the client).
    virtual void start(AccelerometerClient& client) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // How often the hardware is asked to sample.
    virtual void setIntervalMilliseconds(uint32_t interval) = 0;
    virtual uint32_t intervalMilliseconds() const = 0;
};

class LocationClient {
public:
    virtual void locationArrived(const LocationSample& sample) = 0;
    virtual void headingArrived(double timestampMilliseconds, double degrees) = 0;
    // The service failed; `LocationService::kAccessDenied` when the user refused it.
    virtual void locationFailed(int32_t code) = 0;

protected:
    ~LocationClient() = default;
};

class LocationService {
public:
    static constexpr int32_t kAccessDenied = 1;

    virtual ~LocationService() = default;

    // Locations, headings and failures go to `client` from now until `stop`.
    virtual void start(LocationClient& client) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Whether the user has the machine's location services switched on.
    virtual bool servicesEnabled() const = 0;
};

// One reading of a scripted sensor, as an input script gives it.
struct SensorReading {
    enum class Kind { Acceleration, Location, Heading, LocationError, LocationServices };
    Kind kind = Kind::Acceleration;
    double timestampMilliseconds = 0;
    AccelerationSample acceleration; // Acceleration (its timestamp set on delivery)
    LocationSample location;         // Location (likewise)
    double heading = 0;              // Heading: degrees
    int32_t errorCode = 0;           // LocationError
    bool servicesOn = true;          // LocationServices
};

// An accelerometer fed by hand: a reading reaches the client only while it runs.
class ScriptedAccelerometer final : public Accelerometer {
public:
    void start(AccelerometerClient& client) override { m_client = &client; }
    void stop() override { m_client = nullptr; }
    bool isRunning() const override { return m_client != nullptr; }
    void setIntervalMilliseconds(uint32_t interval) override { m_interval = interval; }
    uint32_t intervalMilliseconds() const override { return m_interval; }

    // Only acceleration readings; the others are not this sensor's.
    void deliver(const SensorReading& reading);

private:
    AccelerometerClient* m_client = nullptr;
    uint32_t m_interval = 0;
};

// A location service fed by hand: readings and failures reach the client only while it
// runs; the services switch holds whether or not it runs.
class ScriptedLocationService final : public LocationService {
public:
    void start(LocationClient& client) override { m_client = &client; }
    void stop() override { m_client = nullptr; }
    bool isRunning() const override { return m_client != nullptr; }
    bool servicesEnabled() const override { return m_servicesOn; }

    // Location, heading, failure and services readings; an acceleration is not its own.
    void deliver(const SensorReading& reading);

private:
    LocationClient* m_client = nullptr;
    bool m_servicesOn = true;
};

} // namespace platform
