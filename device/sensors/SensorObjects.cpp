#include "device/sensors/SensorObjects.h"

#include "player/host/CorePlayer.h"
#include "player/host/VirtualGlobals.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/security/SecurityContext.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"
#include "memory/RuntimeClocks.h"

#include <cmath>
#include <utility>

namespace ovrik {

namespace {

PlayerAvmCore* playerCoreOf(const ScriptObject* object)
{
    return dynamic_cast<PlayerAvmCore*>(object->core());
}

vello::CorePlayer* playerOf(const ScriptObject* object)
{
    PlayerAvmCore* core = playerCoreOf(object);
    return core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
}

vello::VirtualGlobals* platformGlobals(const ScriptObject* object)
{
    vello::CorePlayer* player = playerOf(object);
    return player ? player->platformServices() : nullptr;
}

// Whole milliseconds of an unsigned 32-bit range: NaN and what is below 0 are 0, what
// is above saturates.
double wholeMilliseconds(double interval)
{
    if (!(interval > 0))
        return 0;
    if (interval >= 4294967295.0)
        return 4294967295.0;
    return double(uint32_t(interval));
}

} // namespace

// ---- The update interval

SensorObject::UpdateInterval::UpdateInterval(SensorObject* sensor, double period, vello::CorePlayer* player,
                                             vello::ScriptPlayer* movie, vello::SecurityContext* context)
    : Interval(period, true, player, movie, context)
    , m_sensor(sensor)
{
}

SensorObject::UpdateInterval::~UpdateInterval()
{
    if (SensorObject* sensor = std::exchange(m_sensor, nullptr))
        sensor->intervalDestroyed(this);
}

void SensorObject::UpdateInterval::fire()
{
    m_lastFireTime = uint32_t(Gelmo::timerMilliseconds64());
    if (SensorObject* sensor = m_sensor)
        sensor->deliverLatestSample();
}

// ---- The sensor

void SensorObject::requireApplicationSandbox(ScriptObject* classObject)
{
    auto* toplevel = static_cast<PlayerToplevel*>(classObject->vtable()->toplevel());
    vello::SecurityContext* context = toplevel->getCurrentSecurityContext();
    const int32_t sandbox = context ? context->getSandboxType() : -1;
    if (sandbox != vello::kSandboxApplication && sandbox != vello::kSandboxRuntime)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kApplicationSandboxOnly);
}

SensorObject::SensorObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_sensorCodeContext(core()->currentCodeContext())
{
    recordCreationStack();
}

SensorObject::~SensorObject()
{
    stopUpdateInterval();
    if (vello::SensorEventSource* source = std::exchange(m_eventSource, nullptr))
        source->removeSensor(this);
}

vello::CorePlayer* SensorObject::sensorPlayer() const { return playerOf(this); }

bool SensorObject::get_muted()
{
    // A source looked up only for this answer is not kept: the last detach of another
    // sensor may delete it.
    vello::SensorEventSource* source = m_eventSource ? m_eventSource : getEventSource();
    return !source || source->isMuted();
}

void SensorObject::setRequestedUpdateInterval(double interval)
{
    if (interval < 0)
        toplevel()->throwArgumentErrorWithName(errors::kInvalidArgument, "interval");
    m_requestedInterval = std::max(wholeMilliseconds(interval), kMinimumUpdateInterval);
    stopUpdateInterval();
    if (m_updateListenerCount != 0)
        startUpdateInterval();
    if (m_eventSource)
        m_eventSource->sensorIntervalChanged(this);
}

bool SensorObject::addListener(String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                               bool useWeakReference)
{
    if (!EventDispatcherObject::addListener(type, listener, useCapture, priority, useWeakReference))
        return false;
    type = core()->internString(type);
    String* const update = core()->internConstantString("update");
    String* const status = core()->internConstantString("status");
    const bool firstUpdate = type == update && m_updateListenerCount == 0;
    if (!m_eventSource)
        m_eventSource = getEventSource();
    // A status listener alone starts the platform sensor too.
    if (m_eventSource && m_statusListenerCount == 0 && m_updateListenerCount == 0)
        m_eventSource->addSensor(this);
    if (type == status)
        ++m_statusListenerCount;
    else
        ++m_updateListenerCount;
    if (firstUpdate)
        startUpdateInterval();
    return true;
}

bool SensorObject::removeListener(String* type, ScriptObject* listener, bool useCapture)
{
    if (!EventDispatcherObject::removeListener(type, listener, useCapture) || !m_eventSource)
        return false;
    type = core()->internString(type);
    String* const update = core()->internConstantString("update");
    String* const status = core()->internConstantString("status");
    const bool lastUpdate = type == update && m_updateListenerCount == 1;
    if (type == status)
        --m_statusListenerCount;
    else
        --m_updateListenerCount;
    if (lastUpdate)
        stopUpdateInterval();
    if (m_statusListenerCount == 0 && m_updateListenerCount == 0)
        std::exchange(m_eventSource, nullptr)->removeSensor(this);
    return true;
}

void SensorObject::startUpdateInterval()
{
    vello::CorePlayer* player = playerOf(this);
    vello::IntervalMgr* manager = player ? player->services().m_intervals.get() : nullptr;
    if (!manager)
        return;
    auto* toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    auto* interval = new (player->gc(), Gelmo::GCAllocFlags::ContainsPointers) UpdateInterval(
        this, m_requestedInterval, player, toplevel->getCurrentScriptPlayer(), toplevel->getCurrentSecurityContext());
    m_updateInterval = interval;
    double id = 0;
    if (!manager->addInterval(interval, id)) {
        // The manager never took it: nothing else frees it.
        m_updateInterval = nullptr;
        interval->release();
        Gelmo::freeNow(interval);
    }
}

void SensorObject::stopUpdateInterval()
{
    UpdateInterval* interval = std::exchange(m_updateInterval, nullptr);
    if (!interval)
        return;
    interval->release();
    interval->dead = true;
}

void SensorObject::intervalDestroyed(const UpdateInterval* interval)
{
    if (m_updateInterval == interval)
        m_updateInterval = nullptr;
}

void SensorObject::deliverLatestSample()
{
    vello::SensorEventSource* source = m_eventSource;
    vello::SensorEventInfo* info = source ? source->getEventInfo() : nullptr;
    // A NaN timestamp, a record that never received data, is never newer.
    if (!info || !(info->timestamp > m_lastPlatformTimestamp))
        return;
    if (source->isMuted() || m_updateListenerCount == 0)
        return;
    m_lastPlatformTimestamp = info->timestamp;
    if (m_awaitingFirstSample) {
        m_awaitingFirstSample = false;
        auto* toplevel = PlayerToplevel::of(this);
        m_timeBase = double(uint32_t(Gelmo::timerMilliseconds64() - toplevel->startTime()));
        m_firstPlatformTimestamp = info->timestamp;
        info->timestamp = m_timeBase;
    } else {
        info->timestamp = m_timeBase + (info->timestamp - m_firstPlatformTimestamp);
    }
    // Listeners may detach this sensor and delete the source: the record is reached
    // again through the sensor's source afterwards.
    dispatchUpdateEvent(*info);
    if (m_eventSource == source)
        info->timestamp = m_lastPlatformTimestamp;
}

void SensorObject::dispatchStatusEvent(bool muted)
{
    String* const status = core()->internConstantString("status");
    const char* const code = mutedStatusCode(muted);
    inSensorContext([&] { EventDispatcherObject::dispatchStatusEvent(status, false, false, code, "status"); });
}

template <class Dispatch>
void SensorObject::inSensorContext(Dispatch&& dispatch)
{
    PlayerAvmCore* core = playerCoreOf(this);
    if (!core)
        return;
    if (!m_sensorCodeContext) {
        dispatch();
        return;
    }
    // Listeners, and the security checks they meet, see the context of the code that
    // made the sensor.
    if (ExceptionRecord* escaped = core->callInFrame(m_sensorCodeContext, std::forward<Dispatch>(dispatch)))
        core->handleUncaughtExceptionFromDispatcher(escaped, this);
}

// ---- The two kinds

void AccelerometerObject::dispatchUpdateEvent(vello::SensorEventInfo& info)
{
    const auto& sample = static_cast<const vello::AccelerometerEventInfo&>(info);
    String* const update = core()->internConstantString("update");
    inSensorContext([&] {
        dispatchAccelerometerEvent(update, false, false, sample.timestamp, sample.accelerationX, sample.accelerationY,
                                   sample.accelerationZ);
    });
}

vello::SensorEventSource* AccelerometerObject::getEventSource()
{
    vello::VirtualGlobals* globals = platformGlobals(this);
    return globals ? globals->getAccelerometerEventSource() : nullptr;
}

void GeolocationObject::dispatchUpdateEvent(vello::SensorEventInfo& info)
{
    const auto& sample = static_cast<const vello::GeolocationEventInfo&>(info);
    String* const update = core()->internConstantString("update");
    inSensorContext([&] {
        dispatchGeolocationEvent(update, false, false, sample.latitude, sample.longitude, sample.altitude,
                                 sample.horizontalAccuracy, sample.verticalAccuracy, sample.speed, sample.heading,
                                 sample.timestamp);
    });
}

vello::SensorEventSource* GeolocationObject::getEventSource()
{
    vello::VirtualGlobals* globals = platformGlobals(this);
    return globals ? globals->getGeolocationEventSource() : nullptr;
}

// ---- The classes

ScriptObject* AccelerometerClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    SensorObject::requireApplicationSandbox(this);
    return new (gc(), ivtable) AccelerometerObject(ivtable, prototype);
}

bool AccelerometerClass::get_isSupported()
{
    vello::VirtualGlobals* globals = platformGlobals(this);
    return globals && globals->isAccelerometerSupported();
}

ScriptObject* GeolocationClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    SensorObject::requireApplicationSandbox(this);
    return new (gc(), ivtable) GeolocationObject(ivtable, prototype);
}

bool GeolocationClass::get_isSupported()
{
    vello::VirtualGlobals* globals = platformGlobals(this);
    return globals && globals->isGeolocationSupported();
}

} // namespace ovrik
