// The process-wide sensor sources over scripted platform sensors: the platform period
// the attached sensors set, the source's life from the first attach to the last detach,
// the accelerometer's sign inversion and axis turn by the stage orientation, heading
// updates, a location failure's status events, and the mute settings.
#include "StagePlayerTest.h"

#include "player/host/LinuxViewClient.h"
#include "player/host/SensorEventSource.h"
#include "player/host/VirtualGlobals.h"

#include "platform/Sensors.h"
#include "platform/UserDefaults.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vello::test {
namespace {

// A sensor as a source sees it: its request, its player and the status events it got.
class FakeSensor final : public SensorClient {
public:
    FakeSensor(double interval, CorePlayer* player)
        : interval(interval)
        , player(player)
    {
    }
    double requestedInterval() const override { return interval; }
    void dispatchStatusEvent(bool muted) override
    {
        statuses.push_back(muted);
        if (onStatus)
            onStatus();
    }
    CorePlayer* sensorPlayer() const override { return player; }

    double interval;
    CorePlayer* player;
    std::vector<bool> statuses;
    std::function<void()> onStatus;
};

class SensorEventSourceTest : public StagePlayerTest {
protected:
    SensorEventSourceTest()
    {
        player = makeStagePlayer();
        EXPECT_NE(player, nullptr);
        CTGlobals& globals = *m_globals;
        saved = globals.virtualGlobals;
        services = std::make_unique<CTVirtualGlobals>(globals);
        globals.virtualGlobals = services.get();
        globals.setAccelerometer(&accelerometer);
        globals.setLocationService(&location);
    }
    ~SensorEventSourceTest() override
    {
        CTGlobals& globals = *m_globals;
        services.reset();
        globals.virtualGlobals = saved;
        globals.setAccelerometer(nullptr);
        globals.setLocationService(nullptr);
        if (player)
            endPlayer(player);
    }

    AccelerometerEventSource* accelerometerSource()
    {
        return dynamic_cast<AccelerometerEventSource*>(services->getAccelerometerEventSource());
    }
    GeolocationEventSource* geolocationSource()
    {
        return dynamic_cast<GeolocationEventSource*>(services->getGeolocationEventSource());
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

    LinuxPlayer* player = nullptr;
    VirtualGlobals* saved = nullptr;
    std::unique_ptr<CTVirtualGlobals> services;
    platform::ScriptedAccelerometer accelerometer;
    platform::ScriptedLocationService location;
};

TEST_F(SensorEventSourceTest, TheFirstSensorSetsThePlatformPeriodAndTheLastDetachDeletesTheSource)
{
    EXPECT_TRUE(services->isAccelerometerSupported());
    AccelerometerEventSource* source = accelerometerSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(services->getAccelerometerEventSource(), source) << "one source of a kind";
    EXPECT_EQ(source->updateInterval(), SensorEventSource::kIdleIntervalMilliseconds);
    EXPECT_FALSE(accelerometer.isRunning()) << "started by the first attach only";

    FakeSensor slow(50, player), fast(20, player);
    source->addSensor(&slow);
    EXPECT_TRUE(accelerometer.isRunning());
    EXPECT_EQ(accelerometer.intervalMilliseconds(), 50u);
    source->addSensor(&fast);
    EXPECT_EQ(accelerometer.intervalMilliseconds(), 50u) << "a later sensor changes nothing by attaching";
    source->sensorIntervalChanged(&fast);
    EXPECT_EQ(accelerometer.intervalMilliseconds(), 20u);
    source->removeSensor(&fast);
    EXPECT_EQ(accelerometer.intervalMilliseconds(), 50u) << "the remaining request";

    accelerometer.deliver(acceleration(7, 0, 0, 1));
    EXPECT_EQ(source->record().timestamp, 7);
    source->removeSensor(&fast);
    EXPECT_TRUE(accelerometer.isRunning()) << "a sensor not attached detaches nothing";
    source->removeSensor(&slow);
    EXPECT_FALSE(accelerometer.isRunning());

    // The source is gone; the next request makes a fresh one, its record all NaN.
    AccelerometerEventSource* fresh = accelerometerSource();
    ASSERT_NE(fresh, nullptr);
    const AccelerometerEventInfo& info = fresh->record();
    for (double value : {info.timestamp, info.accelerationX, info.accelerationY, info.accelerationZ})
        EXPECT_TRUE(std::isnan(value));
}

TEST_F(SensorEventSourceTest, SamplesAreInvertedAndTurnedByTheStageOrientation)
{
    ASSERT_TRUE(player->attachStageView());
    LinuxViewClient& client = *player->stageViewClient();
    // The stage view asks its superview for the orientation.
    auto holder = platform::makeRef<SettingsHolder>(platform::makeRect(0, 0, 320, 480));
    holder->addSubview(platform::Ref<platform::View>(&client.stageView()));
    AccelerometerEventSource* source = accelerometerSource();
    FakeSensor sensor(100, player);
    source->addSensor(&sensor);
    struct Row {
        int32_t orientation;
        double x, y, z;
    };
    // From the platform's (ux, uy, uz) = (0.5, -0.25, 1).
    const Row rows[] = {
        {1, -0.5, 0.25, -1}, // default
        {2, 0.5, -0.25, -1}, // upside down
        {3, -0.25, -0.5, -1}, // rotated right: (uy, -ux, -uz)
        {4, 0.25, 0.5, -1}, // rotated left: (-uy, ux, -uz)
    };
    double time = 0;
    for (const Row& row : rows) {
        client.setOrientation(row.orientation);
        accelerometer.deliver(acceleration(++time, 0.5, -0.25, 1));
        const AccelerometerEventInfo& info = source->record();
        EXPECT_EQ(info.timestamp, time);
        EXPECT_EQ(info.accelerationX, row.x) << row.orientation;
        EXPECT_EQ(info.accelerationY, row.y) << row.orientation;
        EXPECT_EQ(info.accelerationZ, row.z) << row.orientation;
    }
    source->removeSensor(&sensor);
    client.stageView().removeFromSuperview();
}

TEST_F(SensorEventSourceTest, AHeadingKeepsThePositionAndADenialMutesEveryAttachedSensorOnce)
{
    using Kind = platform::SensorReading::Kind;
    GeolocationEventSource* source = geolocationSource();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isMuted()) << "the service is not started yet";
    FakeSensor first(100, player), second(100, player), third(100, player);
    source->addSensor(&first);
    source->addSensor(&second);
    source->addSensor(&third);
    EXPECT_TRUE(location.isRunning());
    EXPECT_FALSE(source->isMuted());
    platform::SensorReading off = reading(Kind::LocationServices);
    off.servicesOn = false;
    location.deliver(off);
    EXPECT_TRUE(source->isMuted()) << "location services switched off";
    platform::SensorReading on = reading(Kind::LocationServices);
    location.deliver(on);
    EXPECT_FALSE(source->isMuted());

    platform::SensorReading at = reading(Kind::Location, 1000);
    at.location = {0, 48.5, 2.25, 30, 5, 8, 1.5};
    location.deliver(at);
    platform::SensorReading heading = reading(Kind::Heading, 1500);
    heading.heading = 90;
    location.deliver(heading);
    const GeolocationEventInfo& info = source->record();
    EXPECT_EQ(info.timestamp, 1500);
    EXPECT_EQ(info.heading, 90);
    EXPECT_EQ(info.latitude, 48.5);
    EXPECT_EQ(info.longitude, 2.25);
    EXPECT_EQ(info.speed, 1.5);

    // The second's listener detaches the third during the walk: it gets nothing.
    second.onStatus = [&] { source->removeSensor(&third); };
    platform::SensorReading denied = reading(Kind::LocationError);
    denied.errorCode = platform::LocationService::kAccessDenied;
    location.deliver(denied);
    EXPECT_EQ(first.statuses, std::vector<bool>{true});
    EXPECT_EQ(second.statuses, std::vector<bool>{true});
    EXPECT_TRUE(third.statuses.empty());
    EXPECT_FALSE(location.isRunning()) << "a denial stops the service";
    EXPECT_TRUE(source->isMuted()) << "and it stays muted";
    EXPECT_TRUE(std::isnan(source->record().timestamp)) << "the record is reset";
    EXPECT_TRUE(std::isnan(source->record().latitude));

    // Listeners that detach every sensor delete the source mid-walk: the walk stops.
    source->removeSensor(&first);
    source->removeSensor(&second);
    source = geolocationSource();
    FakeSensor a(100, player), b(100, player);
    source->addSensor(&a);
    source->addSensor(&b);
    a.onStatus = [&] {
        source->removeSensor(&a);
        source->removeSensor(&b);
    };
    platform::SensorReading failed = reading(Kind::LocationError);
    failed.errorCode = 2;
    location.deliver(failed);
    EXPECT_EQ(a.statuses, std::vector<bool>{true});
    EXPECT_TRUE(b.statuses.empty());
    EXPECT_FALSE(location.isRunning());
}

TEST_F(SensorEventSourceTest, TheAdministratorSettingAndTheUserDefaultEachMuteTheAccelerometer)
{
    AccelerometerEventSource* source = accelerometerSource();
    CTGlobals& globals = *m_globals;
    EXPECT_FALSE(source->isMuted());
    globals.muteAccelerometer = 1;
    EXPECT_TRUE(source->isMuted()) << "MuteAccelerometer=true";
    globals.muteAccelerometer = 0;
    EXPECT_FALSE(source->isMuted()) << "MuteAccelerometer=false";
    globals.muteAccelerometer = 255;

    const std::string defaults = (bundle() / "defaults.plist").string();
    std::ofstream(defaults) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>VLIsAccelerometerMuted</key><true/></dict></plist>\n";
    platform::UserDefaults::standard().setFile(defaults);
    EXPECT_TRUE(source->isMuted()) << "the user default";
    platform::UserDefaults::standard().setFile("");
    EXPECT_FALSE(source->isMuted());

    // Without the platform's sensor the globals report none: muted.
    globals.setAccelerometer(nullptr);
    EXPECT_FALSE(services->isAccelerometerSupported());
    EXPECT_TRUE(source->isMuted());
}

} // namespace
} // namespace vello::test
