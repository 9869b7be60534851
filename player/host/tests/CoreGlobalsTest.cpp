// The player-wide globals: what the first reference builds and the last release takes
// down, player creation, the shared mixer, the log files, the leak report, the sensor
// sources, the player list and the out-of-memory listener.
#include "GlobalsTestSupport.h"

#include "player/sound/PlatformSoundMix.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "memory/GC.h"
#include "memory/WorkerPool.h"
#include "platform/LocaleServices.h"
#include "platform/Sensors.h"
#include "platform/SystemInfo.h"
#include "text/layout/CoreServices.h"
#include "text/layout/Font.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace vello;
using vello::test::GlobalsTest;

namespace {

using Events = std::vector<std::string>;

const Events kFirstReference = {
    "make clipboard",      "make async manager", "make security",        "make camera manager",
    "make microphone manager", "make speaker manager", "make proxy server", "make virtual globals",
};

using CoreGlobalsTest = GlobalsTest;

TEST_F(CoreGlobalsTest, EachBuildRunsTheFirstReferenceAndTheLastReleaseInOrder)
{
    CTGlobals& globals = makeGlobals();
    writeBundleFile("bks.cfg", "AutoUpdateInterval 30\n");
    CorePlayer* player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(test::globalsEvents(), kFirstReference);
    EXPECT_EQ(globals.playerRefCount, 1);
    EXPECT_EQ(globals.autoUpdateInterval, 30);
    EXPECT_EQ(CTGlobals::current(), &globals);

    test::globalsEvents().clear();
    CorePlayer::destroy(player);
    EXPECT_EQ(test::globalsEvents(),
              (Events{"close async clients", "destroy camera manager", "destroy microphone manager",
                      "destroy speaker manager", "destroy proxy server", "destroy virtual globals",
                      "destroy clipboard", "destroy async manager", "destroy security"}));
    EXPECT_EQ(globals.playerRefCount, 0);
    EXPECT_EQ(CTGlobals::current(), nullptr);
    EXPECT_EQ(CoreGlobals::fileManager(), nullptr);

    // A second build reads the files again; services made on first use go in their place.
    test::globalsEvents().clear();
    writeBundleFile("bks.cfg", "AutoUpdateInterval 40\n");
    player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(test::globalsEvents(), kFirstReference);
    EXPECT_EQ(globals.autoUpdateInterval, 40);
    globals.getSoundMix();
    globals.getCharacterSetHandler();
    test::globalsEvents().clear();
    CorePlayer::destroy(player);
    EXPECT_EQ(test::globalsEvents(),
              (Events{"close async clients", "destroy camera manager", "destroy microphone manager",
                      "destroy speaker manager", "destroy proxy server", "destroy sound mix",
                      "destroy virtual globals", "destroy clipboard", "destroy async manager", "destroy security",
                      "destroy charset handler"}));
}

TEST_F(CoreGlobalsTest, TheLastReleaseReleasesTheAvailableLocales)
{
    platform::ScopedLocaleServicesOverrides overrides({{{"en", "en_US", "fr_FR"}}, {}, {}, false});
    CTGlobals& globals = makeGlobals();
    CorePlayer* player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    globalization::loadAvailableLocales();
    EXPECT_EQ(globalization::availableLocaleCount(), 3);
    CorePlayer::destroy(player);
    EXPECT_EQ(globalization::availableLocaleCount(), 0);
}

TEST_F(CoreGlobalsTest, TheTextEngineServicesAreMadeOnceAndGoAtTheLastRelease)
{
    CTGlobals& globals = makeGlobals();
    CorePlayer* player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(globals.coreServices, nullptr) << "made on first use only";
    cts::CoreServices* services = player->textEngineServices();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(cts::CoreServices::forPlayer(*player), services);
    EXPECT_EQ(globals.coreServices, services);
    EXPECT_EQ(services->owner, player);
    // Its busy guard works over the globals' lock and flag.
    EXPECT_EQ(services->engineLock.busy, &globals.textEngineBusy);
    cts::ErrorCell err = 0;
    ASSERT_NE(services->getBuiltinFont(&err), nullptr);
    EXPECT_EQ(cts::fontUnitsPerEm(services->getBuiltinFont(&err)), 1000u);
    CorePlayer::destroy(player);
    EXPECT_EQ(globals.coreServices, nullptr);

    // A new build makes a new record.
    player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player->textEngineServices(), nullptr);
    CorePlayer::destroy(player);
    EXPECT_EQ(globals.coreServices, nullptr);
}

TEST_F(CoreGlobalsTest, CreatePlayerUsesTheCollectorGivenOrMakesOneOfTheConfiguredMode)
{
    CTGlobals& globals = makeGlobals();
    auto given = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
    CorePlayer* player = globals.createPlayer(given.get());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->gc(), given.get());
    EXPECT_NE(player->creationStackAddress(), nullptr);
    CorePlayer::destroy(player);
    given.reset();

    struct Row {
        const char* name;
        std::optional<std::string> admin;
        int mode;
    };
    const Row rows[] = {
        {"incremental by default", std::nullopt, 3},
        {"DisableIncrementalGC", "DisableIncrementalGC 1\n", 4},
    };
    for (const Row& row : rows) {
        writeBundleFile("bks.cfg", row.admin);
        player = globals.createPlayer(nullptr);
        ASSERT_NE(player, nullptr) << row.name;
        EXPECT_EQ(player->gc()->mode(), row.mode) << row.name;
        CorePlayer::destroy(player);
    }
}

// The threads of this process now, from the kernel's list of them.
size_t threadsOfProcess()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer starts a thread of its own with the process's first new thread.
constexpr size_t kSanitizerThreads = 1;
#else
constexpr size_t kSanitizerThreads = 0;
#endif

// A build starts no worker thread: the pool's threads, one per processor, wait for
// the first one who asks, and that pool serves every later caller of the build.
TEST_F(CoreGlobalsTest, TheWorkerPoolIsMadeAtItsFirstUseItsThreadsAtTheirFirstClaimAndAllEndAtTheLastRelease)
{
    const size_t before = threadsOfProcess();
    CTGlobals& globals = buildWith({}, {});
    const size_t built = threadsOfProcess();
    // The exception port may have one thread of its own; the pool would have many.
    EXPECT_LE(built, before + 1);

    Gelmo::BackgroundThreadManager* pool = globals.getWorkerPool();
    ASSERT_NE(pool, nullptr);
    const int workers = Gelmo::BackgroundThreadManager::workerCountFor(platform::cpuCount());
    EXPECT_EQ(pool->workerCount(), workers);
    EXPECT_EQ(threadsOfProcess(), built) << "no worker thread runs before a worker is claimed";
    EXPECT_EQ(globals.getWorkerPool(), pool);

    std::array<Gelmo::BackgroundThreadManager::Worker*, Gelmo::BackgroundThreadManager::kMaxWorkers> claimed{};
    const int taken = pool->takeIdleWorkers(workers, claimed.data(), true);
    EXPECT_EQ(taken, workers);
    const size_t running = threadsOfProcess();
    EXPECT_GE(running, built + size_t(workers));
    EXPECT_LE(running, built + size_t(workers) + kSanitizerThreads);
    for (int i = 0; i < taken; ++i)
        claimed[size_t(i)]->join();

    globals.release();
    const size_t after = threadsOfProcess();
    EXPECT_GE(after, before);
    EXPECT_LE(after, before + kSanitizerThreads);
}

std::atomic<int> s_mixersMade{0};

TEST_F(CoreGlobalsTest, TwoThreadsAskingForTheMixerAtOnceGetOne)
{
    CTGlobals& globals = buildWith({}, {});
    s_mixersMade = 0;
    globals.factories.soundMix.create = [](CoreGlobals&) {
        static char token;
        ++s_mixersMade;
        // Long enough for the other thread to arrive while this one makes the mixer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return reinterpret_cast<PlatformSoundMix*>(&token);
    };
    globals.factories.soundMix.destroy = [](PlatformSoundMix*) {};
    std::atomic<bool> go{false};
    PlatformSoundMix* seen[2] = {};
    std::thread threads[2];
    for (int index = 0; index < 2; ++index) {
        threads[index] = std::thread([&, index] {
            while (!go)
                std::this_thread::yield();
            seen[index] = globals.getSoundMix();
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(s_mixersMade, 1);
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(CoreGlobalsTest, TheDefaultMixerPlaysOnTheGlobalsOutputAndShutsDownAtTheLastRelease)
{
    struct Case {
        const char* name;
        bool hostOutput;
    };
    const Case cases[] = {
        {"the output the host set", true},
        {"the globals' own null output", false},
    };
    for (const Case& row : cases) {
        platform::NullAudioOutput hostOutput;
        CTGlobals& globals = makeGlobals();
        globals.factories.soundMix = {&makeSoundMix, &destroySoundMix};
        if (row.hostOutput)
            globals.setSoundOutput(&hostOutput);
        platform::AudioOutput& expected = row.hostOutput ? hostOutput : globals.soundOutput();
        globals.addRef();

        PlatformSoundMix* mix = globals.getSoundMix();
        ASSERT_NE(mix, nullptr) << row.name;
        EXPECT_EQ(&mix->soundLock(), &globals.soundLock) << row.name;
        mix->openOutput();
        EXPECT_TRUE(mix->isQueueOpen()) << row.name;
        EXPECT_TRUE(expected.isOpen()) << row.name;

        globals.release();
        EXPECT_EQ(globals.soundMix, nullptr) << row.name;
        EXPECT_FALSE(expected.isOpen()) << row.name;
    }
}

TEST_F(CoreGlobalsTest, LogFilesAreWrittenOnlyForTheCategoriesOfTheMask)
{
    CTGlobals& globals = buildWith("EnableFileLogging 5\n", {});
    EXPECT_EQ(CoreGlobals::logMask(), 5);
    for (int category = 0; category < CoreGlobals::kLogCategories; ++category)
        globals.logToFile(category, "line %d of %s\n", category, "the test");
    globals.logToFile(0, "%s", "");
    for (int category = 0; category < CoreGlobals::kLogCategories; ++category) {
        const std::optional<std::string> text = fileContents(logs() / CoreGlobals::logFileName(category));
        if (category == 0 || category == 2)
            EXPECT_EQ(text, "line " + std::to_string(category) + " of the test\n") << category;
        else
            EXPECT_EQ(text, std::nullopt) << category;
    }

    // The last release clears the mask with the file manager.
    globals.release();
    EXPECT_EQ(CoreGlobals::logMask(), 0);
}

TEST_F(CoreGlobalsTest, StandardErrorTracingUsesThePlayersFormatLanguage)
{
    CTGlobals& globals = buildWith({}, {});
    const int pointerTarget = 0;
    ::testing::internal::CaptureStderr();
    globals.traceToStderr("%s=%d %x\n", "count", -5, 255);
    globals.traceToStderr("%p", &pointerTarget);
    const std::string written = ::testing::internal::GetCapturedStderr();
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(&pointerTarget));
    EXPECT_EQ(written, std::string("count=-5 ff\n") + pointer) << "a 64-bit pointer is printed whole";
}

TEST_F(CoreGlobalsTest, TheLeakReportCountsTheBytesOfTheHeapTheGlobalsMade)
{
    Gelmo::GCHeap::destroy();
    CTGlobals globals;
    globals.factories = test::recordingFactories();
    globals.createsHeap = true;
    globals.init();
    ASSERT_NE(Gelmo::GCHeap::instance(), nullptr);
    EXPECT_EQ(Gelmo::GCHeap::instance()->exitStatus(), CoreGlobals::kCreatedHeapExitStatus);
    EXPECT_EQ(globals.gcSettings.collectThreshold, CoreGlobals::kCreatedHeapCollectThreshold);
    CorePlayer::destroy(globals.createPlayer(nullptr));
    globals.leakReport = true;
    globals.shutdown();
    EXPECT_EQ(Gelmo::GCHeap::instance(), nullptr);
    EXPECT_EQ(fileContents(logs() / "leaks.txt"), "Leaked bytes: 0");
}

TEST_F(CoreGlobalsTest, TheLeakReportStaysEmptyWhenTheGlobalsDidNotMakeTheHeap)
{
    CTGlobals& globals = makeGlobals();
    CorePlayer::destroy(globals.createPlayer(nullptr));
    globals.leakReport = true;
    globals.shutdown();
    EXPECT_NE(Gelmo::GCHeap::instance(), nullptr);
    EXPECT_EQ(fileContents(logs() / "leaks.txt"), "");
}

TEST_F(CoreGlobalsTest, AHeapDestroyedWithoutShutdownTakesItsReserveBlocksWithIt)
{
    // The first heap dies with its reserve blocks still held; the next heap's shutdown
    // must neither free them nor go without its own.
    CorePlayer::destroy(makeGlobals().createPlayer(nullptr));
    Gelmo::GCHeap::destroy();
    ASSERT_TRUE(Gelmo::GCHeap::create({}));
    CTGlobals& globals = makeGlobals();
    CorePlayer::destroy(globals.createPlayer(nullptr));
    const size_t inUse = Gelmo::GCHeap::instance()->sizeClassMalloc().smallBytesInUse();
    globals.shutdown();
    EXPECT_EQ(Gelmo::GCHeap::instance()->sizeClassMalloc().smallBytesInUse(), inUse - CoreGlobals::kReserveBlockSize);
}

TEST_F(CoreGlobalsTest, SensorsAndTheirSourcesAreThoseOfTheHostsBackend)
{
    CTGlobals& globals = makeGlobals();
    VirtualGlobals base(globals);
    CTVirtualGlobals services(globals);
    platform::ScriptedAccelerometer accelerometer;
    platform::ScriptedLocationService location;
    for (VirtualGlobals* each : {static_cast<VirtualGlobals*>(&base), static_cast<VirtualGlobals*>(&services)}) {
        EXPECT_FALSE(each->isAccelerometerSupported());
        EXPECT_FALSE(each->isGeolocationSupported());
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(each->getAccelerometerEventSource(), nullptr) << call;
            EXPECT_EQ(each->getGeolocationEventSource(), nullptr) << call;
        }
    }
    globals.setAccelerometer(&accelerometer);
    globals.setLocationService(&location);
    EXPECT_FALSE(base.isAccelerometerSupported()) << "a platform without sensors";
    EXPECT_EQ(base.getAccelerometerEventSource(), nullptr);
    EXPECT_TRUE(services.isAccelerometerSupported());
    EXPECT_TRUE(services.isGeolocationSupported());
    EXPECT_NE(dynamic_cast<LinuxAccelerometerEventSource*>(services.getAccelerometerEventSource()), nullptr);
    EXPECT_NE(dynamic_cast<LinuxGeolocationEventSource*>(services.getGeolocationEventSource()), nullptr);
    globals.setAccelerometer(nullptr);
    globals.setLocationService(nullptr);
}

TEST_F(CoreGlobalsTest, ThePlayerListDefersCompactionWhileItIsWalked)
{
    int items[6];
    PlayerList list;
    for (int index = 0; index < 5; ++index)
        list.add(reinterpret_cast<CorePlayer*>(&items[index]));
    EXPECT_EQ(list.count(), 5);
    EXPECT_EQ(list.capacity(), 8u) << "grows by 4";

    auto* first = reinterpret_cast<CorePlayer*>(&items[0]);
    auto* added = reinterpret_cast<CorePlayer*>(&items[5]);
    int visited = 0;
    list.forEach([&](CorePlayer* player) {
        if (player == first) {
            list.remove(first);
            EXPECT_TRUE(list.needsCompaction());
            EXPECT_EQ(list.at(0), nullptr) << "the hole stays while the walk is open";
            list.add(added);
            EXPECT_EQ(list.at(0), added) << "the first hole takes the new item";
            list.remove(added);
        }
        ++visited;
    });
    EXPECT_EQ(visited, 5);
    EXPECT_EQ(list.count(), 4);
    // The next change compacts.
    list.add(added);
    for (uint32_t index = 0; index < 4; ++index)
        EXPECT_EQ(list.at(index), reinterpret_cast<CorePlayer*>(&items[index + 1])) << index;
    EXPECT_EQ(list.at(4), added);
    EXPECT_FALSE(list.needsCompaction());
    list.remove(added);
    EXPECT_FALSE(list.needsCompaction()) << "removing the last item leaves no hole";
}

// An out-of-memory observer that records release requests and can hold the first one.
class ReleaseCallback : public Gelmo::OOMCallback {
public:
    void statusChanged(Gelmo::MemoryStatus from, Gelmo::MemoryStatus to) override
    {
        calls.push_back(std::to_string(int(from)) + "->" + std::to_string(int(to)));
        if (from != Gelmo::MemoryStatus::ReleaseRequest || !hold)
            return;
        inside = true;
        while (hold)
            std::this_thread::yield();
    }

    std::vector<std::string> calls;
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
};

TEST_F(CoreGlobalsTest, AtTheSoftLimitTheListenerAsksTheHeapToRelease)
{
    Gelmo::GCHeap& heap = *Gelmo::GCHeap::instance();
    CTGlobals& globals = buildWith({}, {});
    ReleaseCallback callback;
    heap.addOOMCallback(&callback);
    heap.setSoftLimit(heap.usedPages() + 1);
    void* pages = heap.allocPages(4);
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"0->0", "1->2"}));
    heap.freePages(pages);
    heap.removeOOMCallback(&callback);
    globals.release();
}

TEST_F(CoreGlobalsTest, TheLastReleaseWaitsForAListenerCallOnAnotherThread)
{
    Gelmo::GCHeap& heap = *Gelmo::GCHeap::instance();
    CTGlobals& globals = buildWith({}, {});
    ReleaseCallback callback;
    callback.hold = true;
    heap.addOOMCallback(&callback);
    heap.setSoftLimit(heap.usedPages() + 1);

    // This thread's allocation crosses the soft limit: the listener's release request
    // reaches the callback, which holds it there.
    void* pages = nullptr;
    std::thread notifier([&] { pages = heap.allocPages(4); });
    while (!callback.inside)
        std::this_thread::yield();
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        globals.release();
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(released) << "the listener is deleted while another thread is inside it";
    callback.hold = false;
    notifier.join();
    releaser.join();
    EXPECT_TRUE(released);
    heap.freePages(pages);
    heap.removeOOMCallback(&callback);
}

TEST(CoreGlobalsDeathTest, AHeapTheGlobalsMadeEndsTheProcessWithStatus128WhenMemoryRunsOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (Gelmo::GCHeap::instance())
                Gelmo::GCHeap::destroy();
            CTGlobals globals;
            globals.createsHeap = true;
            globals.init();
            Gelmo::GCHeap& heap = *Gelmo::GCHeap::instance();
            // A limit of 0 would mean none.
            heap.setHardLimit(heap.usedPages() + 1);
            heap.allocPages(64);
        },
        ::testing::ExitedWithCode(128), "out of memory");
}

} // namespace
