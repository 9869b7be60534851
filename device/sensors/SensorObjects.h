// The native half of vello.sensors.Accelerometer and vello.sensors.Geolocation. A sensor
// attaches itself to the process's source of its kind (player/host/SensorEventSource.h)
// while it has listeners of any type, and while it has "update" listeners delivers the
// source's newest sample as an "update" event on an interval of its own in the player's
// interval manager. The platform only records samples: every update event is dispatched
// from the player's tick. Status events come from the source's failure handling.
//
// Every type but "status" counts as an update listener. A sensor that has no source
// (none on this machine) registers its listeners and delivers nothing.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "player/host/IntervalMgr.h"
#include "player/host/SensorEventSource.h"

#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace ovrik {

class CodeContext;

class SensorObject : public EventDispatcherObject, public vello::SensorClient {
public:
    // The smallest delivery period, in milliseconds.
    static constexpr double kMinimumUpdateInterval = 15;
    static constexpr double kInitialUpdateInterval = 100;

    // The delivery timer while "update" listeners exist.
    class UpdateInterval final : public vello::IntervalMgr::Interval {
    public:
        UpdateInterval(SensorObject* sensor, double period, vello::CorePlayer* player, vello::ScriptPlayer* movie,
                       vello::SecurityContext* context);
        // Tells a sensor still served that its interval is gone.
        ~UpdateInterval() override;
        void fire() override;
        // The sensor stopped it: it fires no more.
        void release() { m_sensor = nullptr; }

        uint32_t lastFireTime() const { return m_lastFireTime; }

    private:
        SensorObject* m_sensor;
        uint32_t m_lastFireTime = 0;
    };

    // Whether the running code may make a sensor: application and runtime sandboxes
    // only. SecurityError 3205 otherwise.
    static void requireApplicationSandbox(ScriptObject* classObject);

    SensorObject(VTable* vtable, ScriptObject* delegate);
    // Stops the interval and detaches from the source.
    ~SensorObject() override;

    // --- Natives ---

    // True where the machine has no source of this kind.
    bool get_muted();
    // ArgumentError 1508 for a negative interval; whole milliseconds, at least the
    // minimum; a running interval restarts with the new period.
    void setRequestedUpdateInterval(double interval);

    // --- Registration ---

    bool addListener(String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                     bool useWeakReference) override;
    bool removeListener(String* type, ScriptObject* listener, bool useCapture) override;

    // --- For the source and the interval (SensorClient) ---

    double requestedInterval() const override { return m_requestedInterval; }
    using EventDispatcherObject::dispatchStatusEvent;
    void dispatchStatusEvent(bool muted) override;
    vello::CorePlayer* sensorPlayer() const override;
    // The source's newest sample as an update event, if it is newer than the last one
    // delivered and the source is not muted; its time on the player's getTimer base.
    void deliverLatestSample();

    int32_t statusListenerCount() const { return m_statusListenerCount; }
    int32_t updateListenerCount() const { return m_updateListenerCount; }
    UpdateInterval* updateInterval() const { return m_updateInterval; }
    vello::SensorEventSource* attachedSource() const { return m_eventSource; }

protected:
    // The update event of one sample; nothing here.
    virtual void dispatchUpdateEvent(vello::SensorEventInfo& info) { (void)info; }
    // The platform globals' source of this kind (made on first use); null where none is.
    virtual vello::SensorEventSource* getEventSource() = 0;
    virtual const char* mutedStatusCode(bool muted) const = 0;

    // Runs a dispatch under the code context of the code that made the sensor.
    template <class Dispatch>
    void inSensorContext(Dispatch&& dispatch);

private:
    void startUpdateInterval();
    void stopUpdateInterval();
    void intervalDestroyed(const UpdateInterval* interval);

    vello::SensorEventSource* m_eventSource = nullptr;
    // Owned by the interval manager; cleared whenever it is stopped or destroyed.
    UpdateInterval* m_updateInterval = nullptr;
    CodeContext* m_sensorCodeContext;
    double m_timeBase = 0;
    double m_requestedInterval = kInitialUpdateInterval;
    double m_firstPlatformTimestamp = 0;
    double m_lastPlatformTimestamp = 0;
    int32_t m_statusListenerCount = 0;
    int32_t m_updateListenerCount = 0;
    bool m_awaitingFirstSample = true;
};

class AccelerometerObject final : public SensorObject {
public:
    using SensorObject::SensorObject;

protected:
    void dispatchUpdateEvent(vello::SensorEventInfo& info) override;
    vello::SensorEventSource* getEventSource() override;
    const char* mutedStatusCode(bool muted) const override
    {
        return muted ? "Accelerometer.Muted" : "Accelerometer.Unmuted";
    }
};

class GeolocationObject final : public SensorObject {
public:
    using SensorObject::SensorObject;

protected:
    void dispatchUpdateEvent(vello::SensorEventInfo& info) override;
    vello::SensorEventSource* getEventSource() override;
    const char* mutedStatusCode(bool muted) const override
    {
        return muted ? "Geolocation.Muted" : "Geolocation.Unmuted";
    }
};

class AccelerometerClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // SecurityError 3205 outside the application sandbox.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // Whether the machine has an accelerometer.
    bool get_isSupported();
};

class GeolocationClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // Whether the machine has a location service.
    bool get_isSupported();
};

} // namespace ovrik
