// Frame pacing on a virtual clock: the pacer's pass with scripted waits and a fake host,
// the frame schedule driven through that pass by a fake tick, the platform timer, pause,
// resume, modal suspension and video restarts; and the frame timing of the display
// update with its statistics line.
#include "GlobalsTestSupport.h"
#include "player/host/View.h"
#include "player/host/tests/CountingCacheItem.h"
#include "player/display/ThreadLists.h"
#include "player/display/DisplayList.h"
#include "VirtualTime.h"

#include "player/movie/ScriptPlayer.h"
#include "player/host/FramePacer.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

#include "memory/RuntimeClocks.h"
#include "vm/exec/ExecCore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vello;

constexpr double kRefresh = FramePacer::kRefreshPeriod;

using test::advanceClock;
using test::clockNow;
using test::idleBody;

// The pass's world: the virtual clock, waits that let the time run out unless a script
// says otherwise, and a host that records.
class FakePort final : public PacerPort {
public:
    double now() override { return clockNow(); }
    bool waitForWake(int32_t milliseconds) override
    {
        ++wakeWaits;
        if (onWake)
            return onWake(milliseconds);
        advanceClock(milliseconds);
        return true;
    }
    bool waitForConsumed(int32_t milliseconds) override
    {
        ++consumedWaits;
        if (onConsumed)
            return onConsumed(milliseconds);
        advanceClock(milliseconds);
        return true;
    }
    void resetWake() override {}
    void willWait(double milliseconds) override { waits.push_back(milliseconds); }
    void requestFrame() override
    {
        ++requests;
        if (onRequest)
            onRequest();
    }
    double throttleHiddenWait(double now, double wait) override { return throttle ? throttle(now, wait) : wait; }

    // A tick that is consumed as soon as it is asked for, at the current time.
    void consumeAtOnce(FramePacer& pacer)
    {
        onConsumed = [&pacer](int32_t) {
            pacer.m_frameConsumedTime = clockNow();
            return false;
        };
    }

    std::vector<double> waits;
    int requests = 0;
    int wakeWaits = 0;
    int consumedWaits = 0;
    std::function<bool(int32_t)> onWake;
    std::function<bool(int32_t)> onConsumed;
    std::function<void()> onRequest;
    std::function<double(double, double)> throttle;
};

class PacingPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    bool usesFramePacerThread() override { return pacerThread; }
    bool startPlatformFrameTimer(int32_t periodMs, int32_t) override
    {
        timerStarts.push_back(periodMs);
        return timerStartsWork;
    }
    void stopPlatformFrameTimer() override { ++timerStops; }
    bool isPlayerVisible() override { return visible; }

    bool pacerThread = true;
    bool timerStartsWork = true;
    bool visible = true;
    std::vector<int32_t> timerStarts;
    int timerStops = 0;
};

class FramePacingTest : public test::GlobalsTest {
protected:
    FramePacingTest()
    {
        test::startVirtualClock();
    }
    ~FramePacingTest() override
    {
        dropPlayer();
        Gelmo::setTimerSource(nullptr);
    }

    void dropPlayer()
    {
        test::destroyTestPlayer(std::exchange(m_player, nullptr), m_movieRoot);
        m_globals.reset();
    }

    // A player whose host paces with the thread (idle here) and whose root movie is
    // ready at the frame period.
    PacingPlayer& makePlayer(double framePeriod, bool pacerThread = true)
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new PacingPlayer(&owner, gc);
        };
        m_player = static_cast<PacingPlayer*>(globals.createPlayer(nullptr));
        m_player->pacerThread = pacerThread;
        m_player->pacing().m_pacerBody = &idleBody;
        m_movie = new (m_player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            ScriptPlayer(nullptr);
        m_movieRoot = std::make_unique<Gelmo::GCRoot>(m_player->gc(), &m_movie, sizeof m_movie);
        m_movie->framePeriod = framePeriod;
        m_movie->frameRate = 1000.0 / framePeriod;
        m_movie->url = "http://example.org/movies/clock.swf";
        m_player->m_rootMovie = m_movie;
        m_player->pacing().m_movieReady = true;
        return *m_player;
    }

    FramePacer& pacer() { return *m_player->pacing().framePacer(); }

    // The fake tick: the tick time, the frame gate, the schedule, the plan and the
    // consumed time, as the tick's last steps leave them.
    void fakeTick(std::vector<double>& frames)
    {
        const double now = clockNow();
        pacer().m_tickTime = now;
        if (now >= std::round(pacer().m_nextFrameTime.load())) {
            frames.push_back(now);
            m_player->pacing().m_framesToAdvance = 1;
            m_player->framePacing().advanceFrameSchedule();
        }
        m_player->framePacing().planNextFrame();
        pacer().m_frameConsumedTime = clockNow();
    }

    std::string logText(int category) const
    {
        return fileContents(logs() / CoreGlobals::logFileName(category)).value_or("");
    }

    PacingPlayer* m_player = nullptr;
    ScriptPlayer* m_movie = nullptr;
    std::unique_ptr<Gelmo::GCRoot> m_movieRoot;
};

TEST(FramePacerStep, WaitsAndRequestsFollowTheSchedule)
{
    struct Case {
        const char* name;
        // Relative to the start time.
        double nextFrame;
        double wake;
        bool requesting;
        int32_t warmUp;
        int passes;
        std::function<void(FramePacer&, FakePort&)> script;
        std::vector<double> waits;
        int requests;
        int consumedWaits;
    };
    const double none = Gelmo::kNoDeadline;
    std::vector<double> warmUp(30, kRefresh);
    // Each warm-up wait runs 17 ms; the 31st waits until the frame is due plus 1.
    std::vector<double> warmUpThenSchedule = warmUp;
    warmUpThenSchedule.push_back(1000.0 - 30 * 17 + 1);
    const std::vector<Case> cases = {
        {"30 warm-up waits at 1 fps, then the schedule", 1000, none, true, 30, 31, nullptr, warmUpThenSchedule, 31, 31},
        {"the schedule plus one", 250, none, true, 0, 1, nullptr, {251}, 1, 1},
        {"never above 1000 ms", 5000, none, true, 0, 1, nullptr, {1000}, 1, 1},
        {"an earlier deadline", 500, 120, true, 0, 1, nullptr, {120}, 1, 1},
        {"a wait at or below zero asks at once", -5, none, true, 0, 1, nullptr, {}, 1, 1},
        {"idle while frames are not requested", 10, none, false, 0, 3, nullptr, {1000, 1000, 1000}, 0, 0},
        {"a wake-up during the wait ticks at once", 500, none, true, 0, 1,
            [](FramePacer& pacer, FakePort& port) {
                port.onWake = [&pacer](int32_t) {
                    advanceClock(3);
                    pacer.signalWakeUp();
                    return false;
                };
            },
            {501}, 1, 1},
        {"a plan's signal only re-plans", 500, none, true, 0, 1,
            [](FramePacer& pacer, FakePort& port) {
                port.onWake = [&pacer](int32_t) {
                    advanceClock(3);
                    pacer.m_wakeTime = clockNow() + 50;
                    pacer.m_pacerWake.signal();
                    return false;
                };
            },
            {501}, 0, 0},
        {"a tick not consumed within 1000 ms releases the pacer", 0, none, true, 0, 2,
            [](FramePacer&, FakePort& port) { port.onConsumed = nullptr; }, {1}, 2, 2},
        {"the signal of an earlier tick is ignored", 100, none, true, 0, 1,
            [](FramePacer& pacer, FakePort& port) {
                int signals = 0;
                port.onConsumed = [&pacer, signals](int32_t) mutable {
                    // The first signal is an earlier tick's; the second this one's.
                    pacer.m_frameConsumedTime = ++signals == 1 ? clockNow() - 10 : clockNow();
                    return false;
                };
            },
            {101}, 1, 2},
    };
    for (const Case& c : cases) {
        test::startVirtualClock();
        const double start = clockNow();
        FramePacer pacer(nullptr);
        FakePort port;
        port.consumeAtOnce(pacer);
        pacer.m_tickTime = start;
        pacer.m_nextFrameTime = start + c.nextFrame;
        pacer.m_wakeTime = c.wake == none ? none : start + c.wake;
        pacer.m_requestingFrames = c.requesting;
        pacer.m_warmUpFrames = c.warmUp;
        if (c.script)
            c.script(pacer, port);
        for (int pass = 0; pass < c.passes; ++pass)
            pacer.step(port);
        EXPECT_EQ(port.waits, c.waits) << c.name;
        EXPECT_EQ(port.requests, c.requests) << c.name;
        EXPECT_EQ(port.consumedWaits, c.consumedWaits) << c.name;
    }
    Gelmo::setTimerSource(nullptr);
}

TEST(FramePacerStep, TheLoopAsksAtOnceWhenFramesAreWantedAndStopsWhenToldToQuit)
{
    FramePacer pacer(nullptr);
    FakePort port;
    port.consumeAtOnce(pacer);
    pacer.m_requestingFrames = true;
    pacer.m_nextFrameTime = Gelmo::kNoDeadline;
    pacer.m_wakeTime = Gelmo::kNoDeadline;
    port.onRequest = [&] {
        if (port.requests == 3)
            pacer.m_pacerQuit = true;
    };
    pacer.framePacerLoop(port);
    // The first request comes before any wait, the rest after warm-up waits.
    EXPECT_EQ(port.requests, 3);
    EXPECT_EQ(port.waits, std::vector<double>(2, kRefresh));
    EXPECT_EQ(pacer.m_warmUpFrames.load(), 28);
}

TEST_F(FramePacingTest, TheScheduleKeepsTheMovieRateWithoutBursts)
{
    struct Case {
        const char* name;
        // Where the clock stands when the movie starts.
        double startAt;
        int seconds;
    };
    const Case cases[] = {
        {"a minute at 24 fps", 100'000, 60},
        {"across the 32-bit clock's wrap", double(uint64_t(1) << 31) - 10'000, 20},
    };
    for (const Case& c : cases) {
        PacingPlayer& player = makePlayer(1000.0 / 24.0);
        advanceClock(c.startAt - clockNow());
        ASSERT_TRUE(player.framePacing().startPlayingOnce()) << c.name;
        const double start = clockNow();
        std::vector<double> frames;
        FakePort port;
        port.consumeAtOnce(pacer());
        port.onRequest = [&] { fakeTick(frames); };
        while (clockNow() < start + c.seconds * 1000.0)
            pacer().step(port);
        // Seconds from half a period after the start: frames 1 to 24, 25 to 48, ...
        std::vector<int> perSecond(size_t(c.seconds), 0);
        for (double frame : frames) {
            const auto second = size_t((frame - start - 500.0 / 24.0) / 1000.0);
            if (second < perSecond.size())
                ++perSecond[second];
        }
        EXPECT_EQ(perSecond, std::vector<int>(size_t(c.seconds), 24)) << c.name;
        dropPlayer();
    }
}

TEST_F(FramePacingTest, TheScheduleAdvancesByPeriodsAndResynchronisesWhenFarOff)
{
    const double period = 1000.0 / 24.0;
    struct Case {
        const char* name;
        double period;
        bool align;
        double tick;
        double scheduled;
        double nextBefore;
        double scheduledAfter;
        double nextAfter;
    };
    const double s = 120'000;
    const Case cases[] = {
        {"one period on", period, false, s, s, 0, s + period, s + period},
        {"more than three periods late: the tick time", period, false, s + 3.5 * period, s, 0, s + 3.5 * period,
            s + 3.5 * period},
        {"three periods late: still on schedule", period, false, s + 3 * period, s, 0, s + period, s + period},
        {"three periods ahead: the tick time", period, false, s - 3 * period, s, 0, s - 3 * period, s - 3 * period},
        {"aligned to the refresh grid", period, true, s, s, 0, s + period,
            double(uint32_t((s + period) * 0.06)) * kRefresh},
        {"aligned, no period below the refresh", 5, true, s, s, 0, s + kRefresh,
            double(uint32_t((s + kRefresh) * 0.06)) * kRefresh},
        {"aligned, a schedule behind the tick leaves the due time", period, true, s + 1.5 * period, s, 7,
            s + period, 7},
    };
    PacingPlayer& player = makePlayer(period);
    for (const Case& c : cases) {
        m_movie->framePeriod = c.period;
        player.timers().m_alignToRefresh = c.align;
        pacer().m_tickTime = c.tick;
        pacer().m_nextFrameTime = c.nextBefore;
        player.pacing().m_scheduledFrameTime = c.scheduled;
        player.pacing().m_framesToAdvance = 1;
        player.framePacing().advanceFrameSchedule();
        EXPECT_DOUBLE_EQ(player.pacing().m_scheduledFrameTime, c.scheduledAfter) << c.name;
        EXPECT_DOUBLE_EQ(pacer().m_nextFrameTime.load(), c.nextAfter) << c.name;
    }
    player.timers().m_alignToRefresh = false;
    // A tick more than three periods late plays its frame and the next one at once, not
    // the three it missed; the one after is a period on.
    m_movie->framePeriod = period;
    player.pacing().m_scheduledFrameTime = s;
    pacer().m_nextFrameTime = s;
    advanceClock(s + 3.5 * period - clockNow());
    const double late = clockNow();
    std::vector<double> frames;
    while (clockNow() < late + period - 1) {
        fakeTick(frames);
        advanceClock(1);
    }
    EXPECT_EQ(frames.size(), 2u);
    while (clockNow() < late + period + 2) {
        fakeTick(frames);
        advanceClock(1);
    }
    EXPECT_EQ(frames.size(), 3u);
}

TEST_F(FramePacingTest, ThePlatformTimerRunsAtTheRoundedPeriodAndStartsOnce)
{
    struct Case {
        double period;
        int32_t timerPeriod;
    };
    for (const Case c : {Case{0.4, 1}, Case{2.5, 2}, Case{3.5, 4}, Case{1000.0 / 24.0, 42}}) {
        PacingPlayer& player = makePlayer(c.period, false);
        ASSERT_TRUE(player.framePacing().startFrameTimerAtMovieRate()) << c.period;
        EXPECT_EQ(player.timerStarts, std::vector<int32_t>{c.timerPeriod}) << c.period;
        EXPECT_EQ(player.pacing().m_frameTimerPeriodMs, c.timerPeriod) << c.period;
        // A second start neither restarts the timer nor changes its period.
        EXPECT_TRUE(player.framePacing().startFrameTimer(100)) << c.period;
        EXPECT_EQ(player.timerStarts.size(), 1u) << c.period;
        player.framePacing().stopFrameTimer();
        EXPECT_EQ(player.timerStops, 1) << c.period;
        EXPECT_TRUE(player.framePacing().startFrameTimer(100)) << c.period;
        EXPECT_EQ(player.timerStarts.back(), 100) << c.period;
        dropPlayer();
    }
}

TEST_F(FramePacingTest, AFailedPlatformTimerAnswersFalseAndStillResetsTheSchedule)
{
    PacingPlayer& player = makePlayer(40, false);
    player.timerStartsWork = false;
    player.pacing().m_scheduledFrameTime = 5;
    pacer().m_nextFrameTime = 5;
    EXPECT_FALSE(player.framePacing().startFrameTimer(40));
    EXPECT_EQ(player.pacing().m_scheduledFrameTime, clockNow());
    EXPECT_EQ(pacer().m_nextFrameTime.load(), clockNow());
    EXPECT_EQ(player.pacing().m_platformTimerCount, 0);
    // Not ready: nothing starts and nothing changes.
    player.pacing().m_movieReady = false;
    EXPECT_FALSE(player.framePacing().startPlayingOnce());
    EXPECT_EQ(player.timerStarts.size(), 1u);
    EXPECT_FALSE(player.life().m_moviePlaying);
}

TEST_F(FramePacingTest, EachStartOfTheTimerBeginsAWarmUpAndFirstFrameIsOnePeriodOn)
{
    PacingPlayer& player = makePlayer(1000.0);
    ASSERT_TRUE(player.framePacing().startPlayingOnce());
    const double start = clockNow();
    EXPECT_TRUE(pacer().m_requestingFrames.load());
    EXPECT_EQ(pacer().m_warmUpFrames.load(), 30);
    EXPECT_DOUBLE_EQ(pacer().m_nextFrameTime.load(), start + 1000);
    EXPECT_TRUE(player.framePacing().startPlayingOnce());
    FakePort port;
    port.consumeAtOnce(pacer());
    for (int pass = 0; pass < 31; ++pass)
        pacer().step(port);
    ASSERT_EQ(port.waits.size(), 31u);
    EXPECT_EQ(port.waits[29], kRefresh);
    EXPECT_DOUBLE_EQ(port.waits[30], start + 1000 - (start + 30 * 17) + 1);
    // Stopped: the pacer idles in long waits and asks for nothing.
    player.framePacing().stopFrameTimer();
    EXPECT_FALSE(pacer().m_requestingFrames.load());
    const int requests = port.requests;
    pacer().step(port);
    EXPECT_EQ(port.waits.back(), 1000);
    EXPECT_EQ(port.requests, requests);
    // A new start: a new warm-up.
    EXPECT_TRUE(player.framePacing().startFrameTimerAtMovieRate());
    EXPECT_EQ(pacer().m_warmUpFrames.load(), 30);
}

TEST_F(FramePacingTest, TheTickAgesTheBitmapCacheOnceForEachFrameItPlays)
{
    PacingPlayer& player = makePlayer(100.0);
    ASSERT_TRUE(player.framePacing().startPlayingOnce());
    const uint32_t start = player.render().bitmapStoreCache().frameCount;
    player.frameTick().tick(false);
    EXPECT_EQ(player.render().bitmapStoreCache().frameCount, start) << "no frame is due yet";
    advanceClock(100.0);
    player.frameTick().tick(false);
    EXPECT_EQ(player.render().bitmapStoreCache().frameCount, start + 1);
    player.frameTick().tick(false);
    EXPECT_EQ(player.render().bitmapStoreCache().frameCount, start + 1) << "the next frame is a period on";
}

TEST_F(FramePacingTest, PlanningTakesTheEarliestDeadlineAndWakesThePacerOnlyWhenItComesFirst)
{
    PacingPlayer& player = makePlayer(1000.0);
    ASSERT_TRUE(player.framePacing().startPlayingOnce());
    const double now = clockNow();
    pacer().m_pacerWake.reset();
    // Nothing but the frame: no deadline, no signal.
    player.framePacing().planNextFrame();
    EXPECT_EQ(pacer().m_wakeTime.load(), Gelmo::kNoDeadline);
    EXPECT_TRUE(pacer().m_pacerWake.wait(0)) << "not signalled";
    // A requested wake-up before the frame: taken, signalled, kept until its time.
    player.framePacing().requestWakeAt(now + 300);
    player.framePacing().requestWakeAt(now + 400);
    player.framePacing().planNextFrame();
    EXPECT_EQ(pacer().m_wakeTime.load(), now + 300);
    EXPECT_FALSE(pacer().m_pacerWake.wait(0)) << "signalled";
    EXPECT_EQ(player.pacing().m_requestedWakeTime, now + 300);
    advanceClock(300);
    pacer().m_tickTime = clockNow();
    player.framePacing().planNextFrame();
    // Not after the tick: the next refresh; and the request is cleared.
    EXPECT_EQ(pacer().m_wakeTime.load(), FramePacer::nextRefreshBoundary(clockNow()));
    EXPECT_EQ(player.pacing().m_requestedWakeTime, -1.0);
    player.framePacing().planNextFrame();
    EXPECT_EQ(pacer().m_wakeTime.load(), Gelmo::kNoDeadline);
    // Hidden: no deadline, and the pacer throttles.
    player.visible = false;
    player.framePacing().requestWakeAt(clockNow() + 10);
    player.framePacing().planNextFrame();
    EXPECT_EQ(pacer().m_wakeTime.load(), Gelmo::kNoDeadline);
    EXPECT_FALSE(pacer().m_playerVisible.load());
}

TEST_F(FramePacingTest, AHiddenPlayerWakesAtMostEvery500MsUnlessAudioOrCameraWereActive)
{
    PacingPlayer& player = makePlayer(1000.0);
    const double now = clockNow();
    struct Case {
        const char* name;
        double audioAgo;
        double cameraAgo;
        double wait;
        double expected;
    };
    const Case cases[] = {
        {"idle", 10'000, 10'000, 40, 500},
        {"a longer wait stays", 10'000, 10'000, 800, 800},
        {"audio within 500 ms", 499, 10'000, 40, 40},
        {"camera within 500 ms", 10'000, 100, 40, 40},
        {"audio 500 ms ago", 500, 10'000, 40, 500},
    };
    for (const Case& c : cases) {
        pacer().m_lastAudioActivity = now - c.audioAgo;
        pacer().m_lastCameraActivity = now - c.cameraAgo;
        EXPECT_EQ(player.framePacing().throttleHiddenWait(now, c.wait), c.expected) << c.name;
    }
    // The throttle reaches the pass for a hidden player only.
    pacer().m_lastAudioActivity = 0;
    pacer().m_lastCameraActivity = 0;
    FakePort port;
    port.throttle = [&](double n, double w) { return player.framePacing().throttleHiddenWait(n, w); };
    pacer().m_nextFrameTime = now + 40;
    pacer().m_wakeTime = Gelmo::kNoDeadline;
    pacer().m_requestingFrames = true;
    pacer().m_playerVisible = false;
    port.consumeAtOnce(pacer());
    pacer().step(port);
    pacer().m_fullRateWhenHidden = true;
    pacer().m_nextFrameTime = clockNow() + 40;
    pacer().step(port);
    EXPECT_EQ(port.waits, (std::vector<double>{500, 41}));
    player.framePacing().noteAudioActivity();
    EXPECT_EQ(pacer().m_lastAudioActivity.load(), clockNow());
}

TEST_F(FramePacingTest, PauseAndResumeStopAndRestartFramesAndLogEachTime)
{
    PacingPlayer& player = makePlayer(40.0);
    CoreGlobals::setLogMask(1 << 2);
    ASSERT_TRUE(player.framePacing().startPlayingOnce());
    player.resume();
    EXPECT_EQ(logText(2), "");
    EXPECT_TRUE(pacer().m_requestingFrames.load());
    test::CountingCacheItem purges(player.render().bitmapStoreCache());
    player.life().m_memoryPurgePending = true;
    player.pause();
    player.pause();
    EXPECT_EQ(purges.frees, 1);
    EXPECT_FALSE(player.life().m_memoryPurgePending);
    EXPECT_TRUE(player.pacing().m_paused);
    EXPECT_FALSE(pacer().m_requestingFrames.load());
    EXPECT_EQ(logText(2), "Player paused [clock.swf]\r\nPlayer paused [clock.swf]\r\n");
    pacer().m_warmUpFrames = 0;
    player.resume();
    EXPECT_FALSE(player.pacing().m_paused);
    EXPECT_TRUE(pacer().m_requestingFrames.load());
    EXPECT_EQ(pacer().m_warmUpFrames.load(), 30);
    EXPECT_EQ(logText(2), "Player paused [clock.swf]\r\nPlayer paused [clock.swf]\r\nPlayer resumed [clock.swf]\r\n");
    player.resume();
    EXPECT_EQ(logText(2), "Player paused [clock.swf]\r\nPlayer paused [clock.swf]\r\nPlayer resumed [clock.swf]\r\n");
    // Stopping playing.
    player.framePacing().stopPlaying();
    EXPECT_FALSE(player.life().m_moviePlaying);
    EXPECT_FALSE(pacer().m_requestingFrames.load());
}

TEST_F(FramePacingTest, PauseHoldsThePlayersSoundsAndClosesTheOutputTheyAloneUseAndResumeReopensIt)
{
    PacingPlayer& player = makePlayer(40.0);
    ASSERT_TRUE(player.framePacing().startPlayingOnce());
    PlatformSoundMix* mix = m_globals->getSoundMix();
    ASSERT_NE(mix, nullptr);
    // Silence, 16-bit stereo at 44 kHz, long enough to stay listed.
    std::vector<int16_t> samples(2 * 100'000, 0);
    media::SSound sound;
    sound.m_format = media::kSoundPcmLittle | (3u << 2) | 2u | 1u;
    sound.m_data = reinterpret_cast<const uint8_t*>(samples.data());
    sound.m_dataLength = int32_t(samples.size() * sizeof(int16_t));
    sound.m_sampleCount = 100'000;
    sound.m_complete = true;
    auto* channel = new CSoundChannel(&player, nullptr);
    channel->m_sound = &sound;
    channel->m_loops = 100;
    ASSERT_TRUE(mix->addChannel(channel, 10));
    ASSERT_TRUE(mix->isQueueOpen());

    player.pause();
    EXPECT_EQ(player.sound().m_soundsPaused.load(), 1) << "the pass skips the paused player's channels";
    EXPECT_FALSE(mix->isQueueOpen());
    EXPECT_TRUE(channel->isListed());
    player.resume();
    EXPECT_EQ(player.sound().m_soundsPaused.load(), 0);
    EXPECT_TRUE(mix->isQueueOpen());
    channel->stop();
    channel->release();
}

TEST_F(FramePacingTest, TheMovieNameForTheLogIsTheUrlAfterItsLastSlash)
{
    makePlayer(40.0);
    const struct {
        const char* url;
        const char* name;
    } cases[] = {{"http://example.org/a/b.swf", "b.swf"}, {"b.swf", "Unknown"}, {"", "Unknown"},
        {"http://example.org/", ""}};
    for (const auto& c : cases) {
        m_movie->url = c.url;
        EXPECT_EQ(m_player->framePacing().movieNameForLog(), c.name) << c.url;
    }
    m_player->m_rootMovie = nullptr;
    EXPECT_EQ(m_player->framePacing().movieNameForLog(), "Unknown");
    m_player->m_rootMovie = m_movie;
}

TEST_F(FramePacingTest, NestedModalSuspensionsStopFramesOnceAndRestartAtTheLastEnd)
{
    PacingPlayer& player = makePlayer(40.0, false);
    // The player owns the core.
    player.attachAvmCore(new ovrik::ExecCore(player.gc()));
    ASSERT_TRUE(player.framePacing().startPlayingOnce());
    player.framePacing().beginModalSuspend();
    player.framePacing().beginModalSuspend();
    EXPECT_EQ(player.timerStops, 1);
    EXPECT_EQ(player.pacing().m_platformTimerCount, 0);
    player.framePacing().endModalSuspend();
    EXPECT_EQ(player.timerStarts.size(), 1u);
    player.framePacing().endModalSuspend();
    EXPECT_EQ(player.timerStarts.size(), 2u);
    EXPECT_EQ(player.pacing().m_platformTimerCount, 1);
}

TEST_F(FramePacingTest, AVideoRestartsASlowTimerWithANewWarmUp)
{
    struct Case {
        double period;
        bool restarts;
    };
    for (const Case c : {Case{1000.0 / 24.0, true}, Case{20.9, false}, Case{1000.0 / 60.0, false}}) {
        PacingPlayer& player = makePlayer(c.period);
        ASSERT_TRUE(player.framePacing().startPlayingOnce());
        pacer().m_warmUpFrames = 0;
        player.framePacing().videoPlayingChanged(true);
        EXPECT_EQ(player.pacing().m_playingVideoCount, 1);
        EXPECT_EQ(pacer().m_warmUpFrames.load(), c.restarts ? 30 : 0) << c.period;
        EXPECT_EQ(player.pacing().m_videoRestartRaised != 0, c.restarts) << c.period;
        pacer().m_warmUpFrames = 0;
        player.framePacing().videoPlayingChanged(false);
        EXPECT_EQ(pacer().m_warmUpFrames.load(), c.restarts ? 30 : 0) << c.period;
        EXPECT_EQ(player.pacing().m_videoRestartRaised, 0);
        EXPECT_TRUE(pacer().m_requestingFrames.load());
        player.framePacing().soundPlayingChanged(true);
        player.framePacing().soundPlayingChanged(false);
        player.framePacing().soundPlayingChanged(false);
        EXPECT_EQ(player.pacing().m_playingSoundCount, -1);
        dropPlayer();
    }
}

TEST(FrameTiming, TheRunningAverageStartsFullAndKeepsTheLastEight)
{
    RunningAverage average;
    average.add(40);
    EXPECT_EQ(average.average(), 40u);
    EXPECT_EQ(average.qt, 0);
    for (uint32_t sample : {48u, 48u, 48u, 48u})
        average.add(sample);
    EXPECT_EQ(average.average(), 44u);
    for (uint32_t sample : {48u, 48u, 48u, 56u})
        average.add(sample);
    // Eight samples on: the next one replaces slot 0 again.
    EXPECT_EQ(average.qt, 0);
    EXPECT_EQ(average.sum, 7u * 48u + 56u);
}

TEST_F(FramePacingTest, TheDisplayUpdateSkipsWithinTheRenderIntervalAndDropsLongGaps)
{
    PacingPlayer& player = makePlayer(40.0);
    // A display list whose view counts its updates, each taking 7 ms.
    struct CountingView : coreplayer::View {
        using View::View;
        void updateDisplay() override
        {
            ++updates;
            advanceClock(7);
        }
        int updates = 0;
    };
    DisplayList* list = DisplayList::create(m_globals.get(), player.gc());
    CountingView view(&player, list);
    list->view = &view;
    player.m_displayLists->add(list);
    const int& viewUpdates = view.updates;
    const auto now = [] { return int32_t(Gelmo::timerMilliseconds()); };
    player.pacing().m_frameStartTime = now() - 12;
    player.framePacing().updateDisplay();
    EXPECT_EQ(viewUpdates, 1);
    EXPECT_EQ(player.timing().m_renderTimes.average(), 7u);
    EXPECT_EQ(player.timing().m_scriptTimes.average(), 12u);
    // Within the render interval: skipped and counted, the script time still taken.
    player.timing().m_renderInterval = 100;
    player.pacing().m_frameStartTime = now() - 20;
    player.framePacing().updateDisplay();
    EXPECT_EQ(viewUpdates, 1);
    EXPECT_EQ(player.timing().m_statistics.skippedUpdates, 1);
    EXPECT_EQ(player.timing().m_scriptTimes.sum, 7u * 12u + 20u);
    // A gap of more than 30 seconds (a suspended device) is not added.
    advanceClock(40'000);
    player.pacing().m_frameStartTime = now() - 30'001;
    player.framePacing().updateDisplay();
    EXPECT_EQ(viewUpdates, 2);
    EXPECT_EQ(player.timing().m_scriptTimes.sum, 7u * 12u + 20u);
}

TEST_F(FramePacingTest, TheRenderRateAdaptsOnlyWhenEnabledAndNotWhileCatchingUp)
{
    PacingPlayer& player = makePlayer(1000.0 / 24.0);
    CoreGlobals& globals = *m_globals;
    const int32_t frameStart = 50'000;
    const auto prepare = [&] {
        player.pacing().m_frameStartTime = frameStart;
        player.timing().m_previousFrameStart = frameStart - 250;
        player.timing().m_nextAdaptation = frameStart - 1;
        player.timing().m_framesThisTick = 1;
        player.timing().m_renderLevel = 8;
        player.timing().m_renderInterval = 50;
        player.timing().m_frameIntervals = {};
        player.timing().m_frameIntervals.add(250);
        player.timing().m_renderTimes = {};
        player.timing().m_renderTimes.add(100);
        player.timing().m_scriptTimes = {};
        player.timing().m_scriptTimes.add(20);
    };
    globals.adaptRateEnable = false;
    prepare();
    player.framePacing().adaptRenderRate();
    EXPECT_EQ(player.timing().m_renderInterval, 0);

    globals.adaptRateEnable = true;
    globals.adaptRateMinRender = 500;
    globals.adaptRateTrigger = 200;
    globals.adaptRateMax = 100;
    prepare();
    player.timing().m_framesThisTick = 2;
    player.timing().m_renderLevel = 3;
    player.framePacing().adaptRenderRate();
    EXPECT_EQ(player.timing().m_renderLevel, 8);
    EXPECT_EQ(player.timing().m_renderInterval, 0);

    // Render 100 ms, script 20 ms, frames every 250 ms: one update in 7/8 of the frames
    // keeps the render share under the minimum.
    prepare();
    player.framePacing().adaptRenderRate();
    EXPECT_EQ(player.timing().m_renderLevel, 7);
    EXPECT_EQ(player.timing().m_renderInterval, 860 / 7);
    EXPECT_EQ(player.timing().m_nextAdaptation, frameStart + 500);
    // Not before the next adaptation time.
    player.timing().m_renderInterval = 1;
    player.pacing().m_frameStartTime = frameStart + 100;
    player.framePacing().adaptRenderRate();
    EXPECT_EQ(player.timing().m_renderInterval, 1);
}

TEST_F(FramePacingTest, TheStatisticsLineReportsTheFixedMembers)
{
    PacingPlayer& player = makePlayer(1000.0 / 24.0);
    CoreGlobals::setLogMask(1);
    m_movie->headerParsed = true;
    m_movie->frameSize = SRECT{0, 11000, 0, 8000};
    m_movie->actionScript3 = true;
    m_movie->frameRate = 24;
    player.timing().m_statistics.start = 1000;
    player.pacing().m_frameStartTime = 11000;
    player.timing().m_statistics.framesPlayed = 240;
    player.timing().m_statistics.skippedUpdates = 3;
    player.timing().m_statistics.heapPeak = 2 * 1024 * 1024;
    player.timing().m_statistics.scriptTotal = 1234;
    player.timing().m_statistics.renderTotal = 567;
    player.reportStatistics(2, 10000);
    EXPECT_EQ(logText(0), "");
    player.reportStatistics(1, 0);
    EXPECT_EQ(logText(0),
        "ver=10,mode=cpu,vm=3,w=550,h=400,expfps=24.000000,avgfps=24.000000,time=10000,frames=240,skips=3,"
        "heap=2048,script=1234,render=567,url=\"http://example.org/movies/clock.swf\"\r\n");
    // Stopping playback writes it too.
    player.framePacing().stopPlaying();
    EXPECT_EQ(logText(0).size(), 2 * logText(0).find('\n') + 2);
}

} // namespace
