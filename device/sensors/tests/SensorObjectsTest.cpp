// The sensor objects over both real libraries and scripted platform sensors, with their
// intervals in a real interval manager on a driven clock: the requested interval and its
// checks, the deliveries and their time base, listeners that attach and start, status
// events, muted and isSupported, and the application-sandbox check.
#include "device/sensors/SensorObjects.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "player/host/CoreGlobals.h"
#include "player/host/IntervalMgr.h"
#include "player/host/PlayerServices.h"
#include "player/host/VirtualGlobals.h"

#include "platform/Sensors.h"

#include "memory/RuntimeClocks.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/AotLateBound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

std::atomic<uint64_t> g_microseconds{0};
constexpr uint64_t kStartMicroseconds = 9'000'000'000;

uint64_t fakeMicroseconds()
{
    return g_microseconds.load();
}

// The machine's sensors and the platform services over them; made before the player's
// test base and gone after it, whose collection destroys the sensors still alive.
struct SensorPlatform {
    SensorPlatform() { globals.virtualGlobals = &services; }

    vello::CoreGlobals globals;
    vello::CTVirtualGlobals services{globals};
    platform::ScriptedAccelerometer accelerometer;
    platform::ScriptedLocationService location;
};

class SensorObjectsTest : public SensorPlatform, public PlayerApiTest {
protected:
    SensorObjectsTest()
    {
        g_microseconds = kStartMicroseconds;
        Gelmo::setTimerSource(&fakeMicroseconds);
        // A frame on every tick of the refresh grid: the sensors' intervals fire at
        // their own periods, not held to a slower frame rate.
        movie->framePeriod = vello::IntervalMgr::kRefreshPeriod;
        player.m_rootMovie = movie;
        player.services().m_intervals.make({&vello::IntervalMgr::create, &vello::IntervalMgr::destroy}, player);
        globals.setAccelerometer(&accelerometer);
        globals.setLocationService(&location);
        player.testPlatformServices = &services;
        applicationCode = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
    }
    ~SensorObjectsTest() override
    {
        player.testPlatformServices = nullptr;
        player.services().m_intervals.reset();
        player.m_rootMovie = nullptr;
        Gelmo::setTimerSource(nullptr);
    }

    // Runs `body` as code of the application sandbox; answers what it threw, or null.
    template <class Body>
    ExceptionRecord* asApplication(Body&& body)
    {
        return core.callInFrame(applicationCode, std::forward<Body>(body));
    }
    // The player's getTimer now.
    double timer() const
    {
        return double(uint32_t(Gelmo::timerMilliseconds64() - toplevel->startTime()));
    }
    double now() const { return double(g_microseconds.load() - kStartMicroseconds) / 1000.0; }
    // The player's passes for `ms` virtual milliseconds, as the tick runs them.
    void run(double ms)
    {
        const double end = now() + ms;
        for (;;) {
            const double next = double(m_ticks + 1) * vello::IntervalMgr::kRefreshPeriod;
            if (next > end + 1e-6)
                break;
            ++m_ticks;
            g_microseconds = kStartMicroseconds + uint64_t(std::llround(next * 1000));
            if (next + 1e-6 >= m_nextFrame) {
                m_nextFrame += movie->framePeriod;
                player.services().m_intervals->fireFrameIntervals();
            } else {
                player.services().m_intervals->fireDueIntervals();
            }
        }
    }

    template <class Object>
    Object* make(uint32_t cid)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asApplication([&] { made = toplevel->constructObject(toplevel->getPlayerClass(cid), ""); }),
                  nullptr);
        return dynamic_cast<Object*>(made);
    }
    AccelerometerObject* accelerometerObject() { return make<AccelerometerObject>(pg::cid::Accelerometer); }
    GeolocationObject* geolocationObject() { return make<GeolocationObject>(pg::cid::Geolocation); }
    // Registers as the application's code.
    bool listen(EventDispatcherObject* target, const char* type, ScriptObject* listener)
    {
        bool added = false;
        EXPECT_EQ(asApplication([&] { added = target->addListener(str(type), listener, false, 0, false); }), nullptr);
        return added;
    }
    bool unlisten(EventDispatcherObject* target, const char* type, ScriptObject* listener)
    {
        bool removed = false;
        EXPECT_EQ(asApplication([&] { removed = target->removeListener(str(type), listener, false); }), nullptr);
        return removed;
    }
    // Method `id` as the application's code; the error number of what it threw.
    int32_t call(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {}, Atom* result = nullptr)
    {
        return errorIdOf(asApplication([&] {
            const Atom value = callMethod(id, receiver, args);
            if (result)
                *result = value;
        }));
    }
    bool boolean(uint32_t id, ScriptObject* receiver)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(call(id, receiver, {}, &result), 0);
        return result == trueAtom;
    }
    double number(uint32_t id, Atom receiver)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(call(id, atomPtr<ScriptObject>(receiver), {}, &result), 0);
        return AvmCore::toNumber(result);
    }
    std::string text(uint32_t id, Atom receiver)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(call(id, atomPtr<ScriptObject>(receiver), {}, &result), 0);
        return isString(result) ? std::string(Utf8StringHolder(atomPtr<String>(result)).c_str()) : "(null)";
    }
    // A listener that keeps every event it is sent.
    RecordingFunction* keeper(const char* name, std::vector<Atom>& into)
    {
        RecordingFunction* made = function(name);
        recordings.recordings[made].action = [&into](Atom event) { into.push_back(event); };
        return made;
    }
    static platform::SensorReading acceleration(double ms, double x, double y, double z)
    {
        platform::SensorReading reading;
        reading.timestampMilliseconds = ms;
        reading.acceleration = {0, x, y, z};
        return reading;
    }
    static platform::SensorReading reading(platform::SensorReading::Kind kind, double ms = 0)
    {
        platform::SensorReading made;
        made.kind = kind;
        made.timestampMilliseconds = ms;
        return made;
    }

    vello::test::TestSecurityContexts contexts{player};
    PlayerCodeContext* applicationCode = nullptr;
    uint64_t m_ticks = 0;
    double m_nextFrame = 0;
    Gelmo::GCRoot m_sensorRoot{gc(), &applicationCode, sizeof applicationCode};
};

TEST_F(SensorObjectsTest, TheRequestedIntervalIsWholeMillisecondsFromTheMinimum)
{
    AccelerometerObject* sensor = accelerometerObject();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->requestedInterval(), 100);
    struct Case {
        double requested;
        double interval;
    };
    const Case cases[] = {{0, 15}, {3.9, 15}, {20.7, 20}, {NAN, 15}, {1e12, 4294967295.0}, {15, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(pg::mid::Accelerometer_setRequestedUpdateInterval, sensor,
                       {core.doubleToAtom(c.requested)}),
                  0)
            << c.requested;
        EXPECT_EQ(sensor->requestedInterval(), c.interval) << c.requested;
    }
    EXPECT_EQ(call(pg::mid::Accelerometer_setRequestedUpdateInterval, sensor, {core.doubleToAtom(-1)}), 1508);
    EXPECT_EQ(sensor->requestedInterval(), 15) << "a refused interval changes nothing";
}

TEST_F(SensorObjectsTest, OnlyApplicationSandboxCodeMakesSensors)
{
    for (uint32_t cid : {pg::cid::Accelerometer, pg::cid::Geolocation}) {
        ExceptionRecord* thrown =
            asMovie([&] { (void)toplevel->constructObject(toplevel->getPlayerClass(cid), ""); });
        EXPECT_EQ(errorIdOf(thrown), 3205) << "remote content";
    }
    auto* runtime = new (gc())
        PlayerCodeContext(libraryEnv, toplevel, contexts.make(vello::kSandboxRuntime, 10, "movie", movie->getHandle()));
    ScriptObject* made = nullptr;
    EXPECT_EQ(core.callInFrame(runtime,
                               [&] { made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Geolocation), ""); }),
              nullptr);
    EXPECT_NE(dynamic_cast<GeolocationObject*>(made), nullptr) << "the runtime sandbox may";
}

TEST_F(SensorObjectsTest, UpdatesCarryTheDeliveryTimerThenThePlatformTimeSinceTheFirstSample)
{
    AccelerometerObject* sensor = accelerometerObject();
    ASSERT_EQ(call(pg::mid::Accelerometer_setRequestedUpdateInterval, sensor, {core.doubleToAtom(50)}), 0);
    std::vector<Atom> events;
    ASSERT_TRUE(listen(sensor, "update", keeper("update", events)));
    ASSERT_TRUE(accelerometer.isRunning());
    EXPECT_EQ(accelerometer.intervalMilliseconds(), 50u);
    ASSERT_NE(sensor->updateInterval(), nullptr);

    run(200);
    EXPECT_TRUE(events.empty()) << "no sample yet: the record is NaN";

    accelerometer.deliver(acceleration(5000, 0.5, -0.25, 1));
    run(60);
    ASSERT_EQ(events.size(), 1u);
    const double firstTimer = number(pg::mid::AccelerometerEvent_get_timestamp, events[0]);
    EXPECT_GT(firstTimer, 0);
    EXPECT_LE(firstTimer, timer());
    EXPECT_EQ(number(pg::mid::AccelerometerEvent_get_accelerationX, events[0]), -0.5) << "inverted";
    EXPECT_EQ(number(pg::mid::AccelerometerEvent_get_accelerationY, events[0]), 0.25);
    EXPECT_EQ(number(pg::mid::AccelerometerEvent_get_accelerationZ, events[0]), -1);
    EXPECT_EQ(text(pg::mid::Event_get_type, events[0]), "update");

    run(200);
    EXPECT_EQ(events.size(), 1u) << "no new sample, no event";

    accelerometer.deliver(acceleration(5750, 0, 0, 1));
    run(60);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(number(pg::mid::AccelerometerEvent_get_timestamp, events[1]), firstTimer + 750);

    // The shared record keeps the platform's time base.
    EXPECT_EQ(sensor->attachedSource()->getEventInfo()->timestamp, 5750);
}

TEST_F(SensorObjectsTest, AStatusListenerAloneStartsThePlatformAndGetsNoUpdate)
{
    GeolocationObject* sensor = geolocationObject();
    EXPECT_TRUE(boolean(pg::mid::Geolocation_get_muted, sensor)) << "the service starts with the first listener";
    std::vector<Atom> statuses;
    RecordingFunction* status = keeper("status", statuses);
    ASSERT_TRUE(listen(sensor, "status", status));
    EXPECT_TRUE(location.isRunning());
    EXPECT_EQ(sensor->updateInterval(), nullptr);
    EXPECT_FALSE(boolean(pg::mid::Geolocation_get_muted, sensor));
    platform::SensorReading off = reading(platform::SensorReading::Kind::LocationServices);
    off.servicesOn = false;
    location.deliver(off);
    EXPECT_TRUE(boolean(pg::mid::Geolocation_get_muted, sensor)) << "the script's services switch";
    location.deliver(reading(platform::SensorReading::Kind::LocationServices));
    EXPECT_FALSE(boolean(pg::mid::Geolocation_get_muted, sensor));

    platform::SensorReading at = reading(platform::SensorReading::Kind::Location, 100);
    at.location = {0, 1, 2, 3, 4, 5, 6};
    location.deliver(at);
    run(500);
    EXPECT_EQ(calls, std::vector<std::string>{}) << "no update listener, no delivery";

    platform::SensorReading denied = reading(platform::SensorReading::Kind::LocationError);
    denied.errorCode = platform::LocationService::kAccessDenied;
    location.deliver(denied);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(text(pg::mid::StatusEvent_get_code, statuses[0]), "Geolocation.Muted");
    EXPECT_EQ(text(pg::mid::StatusEvent_get_level, statuses[0]), "status");
    EXPECT_TRUE(boolean(pg::mid::Geolocation_get_muted, sensor));

    EXPECT_TRUE(unlisten(sensor, "status", status));
    EXPECT_EQ(sensor->attachedSource(), nullptr) << "the last listener detaches";
    EXPECT_FALSE(location.isRunning());
}

TEST_F(SensorObjectsTest, TwoSensorsShareTheSourceEachAtItsOwnInterval)
{
    AccelerometerObject* slow = accelerometerObject();
    AccelerometerObject* fast = accelerometerObject();
    ASSERT_EQ(call(pg::mid::Accelerometer_setRequestedUpdateInterval, slow, {core.doubleToAtom(200)}), 0);
    ASSERT_EQ(call(pg::mid::Accelerometer_setRequestedUpdateInterval, fast, {core.doubleToAtom(50)}), 0);
    std::vector<Atom> slowEvents, fastEvents;
    RecordingFunction* fastListener = keeper("fast", fastEvents);
    ASSERT_TRUE(listen(slow, "update", keeper("slow", slowEvents)));
    ASSERT_TRUE(listen(fast, "update", fastListener));
    EXPECT_EQ(slow->attachedSource(), fast->attachedSource());
    EXPECT_EQ(accelerometer.intervalMilliseconds(), 200u) << "the first sensor set the period";

    // A new sample every 25 ms for one second.
    double platformTime = 1000;
    for (int step = 0; step < 40; ++step) {
        accelerometer.deliver(acceleration(platformTime += 25, 0, 0, 1));
        run(25);
    }
    // The manager fires each on the refresh grid at about its period: the fast one
    // several times as often, the slow one a few times.
    EXPECT_GE(slowEvents.size(), 2u);
    EXPECT_LE(slowEvents.size(), 5u);
    EXPECT_GT(fastEvents.size(), 3 * slowEvents.size());

    // A listener of another type counts as an update listener: it attaches a sensor,
    // but only an "update" listener starts the delivery.
    AccelerometerObject* third = accelerometerObject();
    RecordingFunction* other = function("other");
    ASSERT_TRUE(listen(third, "change", other));
    EXPECT_EQ(third->updateListenerCount(), 1);
    EXPECT_EQ(third->attachedSource(), slow->attachedSource());
    EXPECT_EQ(third->updateInterval(), nullptr);
    ASSERT_TRUE(unlisten(third, "change", other));
    EXPECT_EQ(third->attachedSource(), nullptr);
}

TEST_F(SensorObjectsTest, WithoutThePlatformSensorListenersRegisterAndNothingIsDelivered)
{
    globals.setAccelerometer(nullptr);
    globals.setLocationService(nullptr);
    AccelerometerObject* sensor = accelerometerObject();
    ClassClosure* cls = toplevel->getPlayerClass(pg::cid::Accelerometer);
    EXPECT_FALSE(boolean(pg::mid::Accelerometer_static_get_isSupported, cls));
    EXPECT_FALSE(boolean(pg::mid::Geolocation_static_get_isSupported, toplevel->getPlayerClass(pg::cid::Geolocation)));
    EXPECT_TRUE(boolean(pg::mid::Accelerometer_get_muted, sensor));
    std::vector<Atom> events;
    EXPECT_TRUE(listen(sensor, "update", keeper("update", events)));
    EXPECT_EQ(sensor->attachedSource(), nullptr);
    EXPECT_EQ(sensor->updateListenerCount(), 1);
    run(500);
    EXPECT_TRUE(events.empty());

    globals.setAccelerometer(&accelerometer);
    EXPECT_TRUE(boolean(pg::mid::Accelerometer_static_get_isSupported, cls));
}

TEST_F(SensorObjectsTest, AnInterfaceCallOfAddEventListenerReachesTheSensorsRegistration)
{
    AccelerometerObject* sensor = accelerometerObject();
    RecordingFunction* listener = function("update");
    EXPECT_EQ(asApplication([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, sensor), sensor,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("update")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_EQ(sensor->updateListenerCount(), 1);
    EXPECT_TRUE(accelerometer.isRunning()) << "the first listener attached the sensor";
    EXPECT_NE(sensor->updateInterval(), nullptr);
    EXPECT_TRUE(unlisten(sensor, "update", listener));
    EXPECT_EQ(sensor->updateListenerCount(), 0);
    EXPECT_FALSE(accelerometer.isRunning()) << "the last one detached it, the source deleted";
}

} // namespace
} // namespace ovrik::test
