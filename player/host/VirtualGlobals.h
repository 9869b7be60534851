// The platform-variant services of the globals: the sensor sources, the screen density
// and the OEM configuration lines no key matched. A platform derives its own; the base
// serves a platform with no sensors.
#pragma once

#include "player/host/SensorEventSource.h"

#include <cstdint>
#include <memory>

namespace vello {

class CoreGlobals;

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
    virtual bool isAccelerometerSupported() { return false; }
    virtual bool isGeolocationSupported() { return false; }
    // Forgets and deletes a source these globals handed out.
    virtual void releaseEventSource(SensorEventSource* source);
    virtual uint32_t getScreenDPI();
    virtual void setScreenDPI(uint32_t dpi);
    // The platform's device sources; none here.
    virtual SensorEventSource* createAccelerometerEventSource() { return nullptr; }
    virtual SensorEventSource* createGeolocationEventSource() { return nullptr; }

    // The cached source, else a new one of the platform's; null (nothing cached) where the
    // platform has none.
    SensorEventSource* getAccelerometerEventSource();
    SensorEventSource* getGeolocationEventSource();

    CoreGlobals& owner() const { return m_owner; }

private:
    SensorEventSource* getEventSource(std::unique_ptr<SensorEventSource>& cached,
                                      SensorEventSource* (VirtualGlobals::*create)());

    CoreGlobals& m_owner;
    // Destroyed in the reverse order: the accelerometer's first.
    std::unique_ptr<SensorEventSource> m_geolocationSource;
    std::unique_ptr<SensorEventSource> m_accelerometerSource;
};

// This machine's services: the sensors are those of the platform backend the host gave
// the globals (`CoreGlobals::setAccelerometer`, `setLocationService`); a desktop window
// has neither, the headless backend those its input script declares.
class CTVirtualGlobals final : public VirtualGlobals {
public:
    using VirtualGlobals::VirtualGlobals;
    // For the globals' factory.
    static VirtualGlobals* create(CoreGlobals& owner) { return new CTVirtualGlobals(owner); }

    bool isAccelerometerSupported() override;
    bool isGeolocationSupported() override;
    SensorEventSource* createAccelerometerEventSource() override;
    SensorEventSource* createGeolocationEventSource() override;
};

} // namespace vello
