// The process-wide sources of the motion and location sensors. A source owns one kind of
// platform sensor, keeps its newest sample in one shared record and serves every script
// sensor of that kind attached to it; the sensors read the record on timers of their own.
// The platform globals make one source of a kind on demand and delete it when its last
// sensor detaches (`VirtualGlobals`).
//
// The sensors are known here only as `SensorClient`: the script objects live above.
// Platform callbacks write the record under the entry protocol; the one thing they send
// to script at once is a location failure's "Geolocation.Muted".
#pragma once

#include "platform/Sensors.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vello {

class CoreGlobals;
class CorePlayer;

// What a source asks of a sensor attached to it.
class SensorClient {
public:
    // The delivery period the sensor asks for, in milliseconds.
    virtual double requestedInterval() const = 0;
    // The status event of the sensor's kind for that muted state.
    virtual void dispatchStatusEvent(bool muted) = 0;
    // The player the sensor's script runs in; null once it has none.
    virtual CorePlayer* sensorPlayer() const = 0;

protected:
    ~SensorClient() = default;
};

// A sample; every value, the timestamp included, is NaN until one arrives. The timestamp
// is in milliseconds on the platform's own time base.
struct SensorEventInfo {
    SensorEventInfo();
    virtual ~SensorEventInfo() = default;
    // Every value NaN again.
    virtual void reset();
    // Every value of `other`, a record of the same kind.
    virtual void copyFrom(const SensorEventInfo& other);

    double timestamp;
};

struct AccelerometerEventInfo final : SensorEventInfo {
    AccelerometerEventInfo();
    void reset() override;
    void copyFrom(const SensorEventInfo& other) override;

    // In units of g.
    double accelerationX;
    double accelerationY;
    double accelerationZ;
};

struct GeolocationEventInfo final : SensorEventInfo {
    GeolocationEventInfo();
    void reset() override;
    void copyFrom(const SensorEventInfo& other) override;

    double latitude;           // degrees
    double longitude;          // degrees
    double altitude;           // metres
    double horizontalAccuracy; // metres
    double verticalAccuracy;   // metres
    double speed;              // metres per second
    double heading;            // degrees
};

class SensorEventSource {
public:
    // The platform period while no sensor is attached: a day.
    static constexpr double kIdleIntervalMilliseconds = 86400000.0;
    static constexpr size_t kInitialSensorRoom = 128;

    SensorEventSource(CoreGlobals& globals, std::unique_ptr<SensorEventInfo> info);
    virtual ~SensorEventSource();

    SensorEventSource(const SensorEventSource&) = delete;
    SensorEventSource& operator=(const SensorEventSource&) = delete;

    // Appends the sensor; the first one sets the period and starts the platform.
    virtual void addSensor(SensorClient* sensor);
    virtual bool isMuted();
    virtual SensorEventInfo* getEventInfo() { return m_eventInfo.get(); }
    // Detaches the sensor; the last one stops the platform and has the globals delete
    // this source (nothing of it may be touched afterwards).
    virtual void removeSensor(SensorClient* sensor);
    // The period follows the sensors' smallest request.
    virtual void sensorIntervalChanged(SensorClient* sensor);
    // A whole sample from a platform layer.
    virtual void storeEventInfo(const SensorEventInfo& info);

    const std::vector<SensorClient*>& sensors() const { return m_sensors; }
    double updateInterval() const { return m_updateInterval; }
    CoreGlobals& globals() const { return *m_globals; }
    bool hasSensor(const SensorClient* sensor) const;

protected:
    virtual void startPlatform() {}
    virtual void applyUpdateInterval() {}
    virtual bool isForcedMuted() { return false; }
    virtual bool isUnavailable() = 0;
    virtual void stopPlatform() {}

    // The smallest request of the attached sensors, a day when none is.
    void recomputeInterval();
    // The player of the first attached sensor: where a platform callback enters; null
    // when no sensor is attached or it has no player.
    CorePlayer* callbackPlayer() const;

    CoreGlobals* m_globals;
    std::vector<SensorClient*> m_sensors;
    double m_updateInterval = kIdleIntervalMilliseconds;
    std::unique_ptr<SensorEventInfo> m_eventInfo;
};

class AccelerometerEventSource : public SensorEventSource {
public:
    explicit AccelerometerEventSource(CoreGlobals& globals);

    // The administrator's "MuteAccelerometer" when it has a value; else muted unless the
    // globals report the accelerometer and the platform has it.
    bool isMuted() override;
    AccelerometerEventInfo& record() { return static_cast<AccelerometerEventInfo&>(*m_eventInfo); }

protected:
    bool isUnavailable() override;
};

class GeolocationEventSource : public SensorEventSource {
public:
    explicit GeolocationEventSource(CoreGlobals& globals);

    GeolocationEventInfo& record() { return static_cast<GeolocationEventInfo&>(*m_eventInfo); }

protected:
    bool isUnavailable() override;
};

// The machine's accelerometer (`platform::Accelerometer`). Its samples are written with
// their signs inverted (the platform measures the force, scripts the acceleration) and
// their X and Y turned to the first player's stage orientation.
class LinuxAccelerometerEventSource final : public AccelerometerEventSource, private platform::AccelerometerClient {
public:
    LinuxAccelerometerEventSource(CoreGlobals& globals, platform::Accelerometer& accelerometer);
    ~LinuxAccelerometerEventSource() override;

    // The user default "VLIsAccelerometerMuted" first, then the administrator's rule.
    bool isMuted() override;
    // The stage orientation's turn: 1 default, 2 upside down, 3 rotated right, 4 rotated
    // left, 0 for any other; 1 with no player.
    uint32_t orientationMode() const;

protected:
    void startPlatform() override;
    void applyUpdateInterval() override;
    bool isUnavailable() override { return AccelerometerEventSource::isUnavailable(); }
    void stopPlatform() override;

private:
    void accelerationArrived(const platform::AccelerationSample& sample) override;

    platform::Accelerometer& m_accelerometer;
    bool m_started = false;
};

// The machine's location service (`platform::LocationService`). Muted while it is not
// started (before the first sensor attached, after a denial stopped it), else while the
// user has location services off.
class LinuxGeolocationEventSource final : public GeolocationEventSource, private platform::LocationClient {
public:
    LinuxGeolocationEventSource(CoreGlobals& globals, platform::LocationService& service);
    ~LinuxGeolocationEventSource() override;

protected:
    void startPlatform() override;
    bool isUnavailable() override;
    void stopPlatform() override;

private:
    void locationArrived(const platform::LocationSample& sample) override;
    void headingArrived(double timestampMilliseconds, double degrees) override;
    void locationFailed(int32_t code) override;

    platform::LocationService& m_service;
    bool m_started = false;
    // Cleared when the source goes: a failure's status listeners may detach its last sensor.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The axes (x, y) turned by an orientation mode of `LinuxAccelerometerEventSource`.
struct AccelerationAxes {
    double x = 0;
    double y = 0;
    bool operator==(const AccelerationAxes&) const = default;
};
AccelerationAxes accelerationForOrientation(AccelerationAxes reading, int32_t orientation);

} // namespace vello
