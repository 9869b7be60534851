// The platform-variant services of the globals: the sensor sources, the screen density
// and the OEM configuration lines no key matched. A platform derives its own; the base
// serves a platform with no sensors (a generic source only when switched on).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace vello {

class CoreGlobals;

// A sensor's event source: the listeners it serves, its update interval and its last
// reading. A device's sources derive from it; a generic one only reports that nothing
// was read.
class SensorEventSource {
public:
    enum class Kind : uint8_t { Accelerometer, Geolocation };
    static constexpr uint32_t kGenericListenerCapacity = 128;
    static constexpr double kGenericIntervalMilliseconds = 86400000.0;
    // Acceleration has three readings, a location seven.
    static constexpr size_t kMaxReadings = 7;

    // A generic source of the kind: room for 128 listeners, a day's interval, NaN
    // readings and timestamp.
    static std::unique_ptr<SensorEventSource> makeGeneric(Kind kind);

    explicit SensorEventSource(Kind kind)
        : m_kind(kind)
    {
    }
    virtual ~SensorEventSource() = default;

    Kind kind() const { return m_kind; }
    uint32_t listenerCapacity() const { return m_listenerCapacity; }
    double interval() const { return m_interval; }
    size_t readingCount() const { return m_kind == Kind::Accelerometer ? 3 : kMaxReadings; }
    double reading(size_t index) const { return m_readings[index]; }
    double timestamp() const { return m_timestamp; }

protected:
    Kind m_kind;
    uint32_t m_listenerCapacity = 0;
    double m_interval = 0;
    std::array<double, kMaxReadings> m_readings{};
    double m_timestamp = 0;
};

class VirtualGlobals {
public:
    explicit VirtualGlobals(CoreGlobals& owner)
        : m_owner(owner)
    {
    }
    virtual ~VirtualGlobals();

    VirtualGlobals(const VirtualGlobals&) = delete;
    VirtualGlobals& operator=(const VirtualGlobals&) = delete;

    // An OEM configuration line no key matched; ignored here.
    virtual void parseConfigLine(const char* line, const char* text, int length);
    virtual bool isAccelerometerSupported() { return m_genericAccelerometer; }
    virtual bool isGeolocationSupported() { return m_genericGeolocation; }
    // Forgets and deletes a source these globals handed out.
    virtual void releaseEventSource(SensorEventSource* source);
    virtual uint32_t getScreenDPI();
    virtual void setScreenDPI(uint32_t dpi);
    // The platform's device sources; none here.
    virtual SensorEventSource* createAccelerometerEventSource() { return nullptr; }
    virtual SensorEventSource* createGeolocationEventSource() { return nullptr; }

    // The cached source, else the device's, else a generic one when switched on; null
    // (nothing cached) otherwise.
    SensorEventSource* getAccelerometerEventSource();
    SensorEventSource* getGeolocationEventSource();

    CoreGlobals& owner() const { return m_owner; }
    void setGenericSensors(bool accelerometer, bool geolocation)
    {
        m_genericAccelerometer = accelerometer;
        m_genericGeolocation = geolocation;
    }

private:
    SensorEventSource* getEventSource(std::unique_ptr<SensorEventSource>& cached,
                                      SensorEventSource* (VirtualGlobals::*create)(), bool generic,
                                      SensorEventSource::Kind kind);

    CoreGlobals& m_owner;
    // Destroyed in the reverse order: the accelerometer's first.
    std::unique_ptr<SensorEventSource> m_geolocationSource;
    std::unique_ptr<SensorEventSource> m_accelerometerSource;
    bool m_genericAccelerometer = false;
    bool m_genericGeolocation = false;
};

// A phone's services: it has both sensors. Their sources come with the device services;
// until then none is made.
class CTVirtualGlobals final : public VirtualGlobals {
public:
    using VirtualGlobals::VirtualGlobals;
    // For the globals' factory.
    static VirtualGlobals* create(CoreGlobals& owner) { return new CTVirtualGlobals(owner); }

    bool isAccelerometerSupported() override { return true; }
    bool isGeolocationSupported() override { return true; }
};

// An accelerometer reading's x and y turned to the interface orientation the reading's
// source last received (1 portrait, 2 upside down, 3 and 4 the landscapes).
struct AccelerationAxes {
    double x = 0;
    double y = 0;
    bool operator==(const AccelerationAxes&) const = default;
};
AccelerationAxes accelerationForOrientation(AccelerationAxes reading, int32_t orientation);

} // namespace vello
