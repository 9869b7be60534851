// The stage view's touch input with scripted fingers and a recorder in place of the
// player's entries: the mouse finger, the touch records in timestamp order, swipes, the
// transform gesture's thresholds and phases, and the two-finger tap's windows.
#include "StagePlayerTest.h"

#include "player/host/InputHandOver.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/PlayerSupport.h"
#include "player/host/ShellUtilities.h"
#include "player/host/StageView.h"
#include "player/host/StageViewTouches.h"
#include "player/script3/PlayerTables.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Screen.h"
#include "platform/Touch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vello {
namespace {

using Log = std::vector<std::string>;

std::string gestureName(int32_t kind)
{
    static const char* const kNames[] = {"gestureZoom",         "gesturePan",         "gestureRotate",
                                         "gestureTwoFingerTap", "gesturePressAndTap", "gestureSwipe"};
    const int32_t index = kind - int32_t(ovrik::kFirstGestureString);
    return index >= 0 && index < 6 ? kNames[index] : "?";
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "mouse down 10,20", "touch 3 stage 3 primary", "gestureSwipe phase 8 at 10,20 offset 1,0".
class RecordingEntries final : public StageInputEntries {
public:
    void mouseEvent(CorePlayer&, int32_t kind, float x, float y) override
    {
        static const char* const kKinds[] = {"down", "up", "move"};
        log.push_back(std::string("mouse ") + kKinds[kind] + " " + number(x) + "," + number(y));
    }
    void touchEvent(CorePlayer&, const coreplayer::TouchEventData& record) override
    {
        log.push_back("touch " + std::to_string(record.id - firstId) + " stage " + std::to_string(record.stage) +
                      (record.primaryPoint ? " primary" : ""));
    }
    void gestureEvent(CorePlayer&, GestureRecord& record) override
    {
        gestures.push_back(record);
        log.push_back(gestureName(record.kind) + " phase " + std::to_string(record.phase) + " at " +
                      number(record.x) + "," + number(record.y));
    }
    Log take() { return std::exchange(log, {}); }

    int32_t firstId = 0;
    Log log;
    std::vector<GestureRecord> gestures;
};

class StageViewTouchTest : public test::StagePlayerTest {
protected:
    void SetUp() override
    {
        platform::setProcessClock(&m_clock);
        platform::Screen::setMain({{320, 240}, 1, 0});
        CTUtilities::setScaleForTesting(1.0);
        m_player = makeStagePlayer();
        ASSERT_NE(m_player, nullptr);
        ASSERT_TRUE(m_player->attachStageView());
        m_client = m_player->stageViewClient();
        view().setContentSize(view().bounds().size);
        view().setInputEntries(&entries);
    }
    void TearDown() override
    {
        if (m_player) {
            view().setInputEntries(nullptr);
            endPlayer(m_player);
        }
        platform::RunLoop::main().drain();
        platform::setProcessClock(nullptr);
    }

    StageView& view() { return m_client->stageView(); }

    // A finger down at a point of the stage view, at the clock's time plus `offset`.
    platform::Ref<platform::Touch> finger(int number, platform::Point point, double offset = 0)
    {
        return platform::makeRef<platform::Touch>(number, platform::Ref<platform::View>(&view()),
                                                  platform::Ref<platform::Window>(&m_client->window()),
                                                  view().convertPointTo(point, nullptr), now() + offset);
    }
    double now() { return double(m_clock.monotonicNanoseconds()) / 1e9; }
    void down(std::vector<platform::Ref<platform::Touch>> touches)
    {
        const platform::TouchSet set(std::move(touches));
        view().touchesBegan(set, platform::Event(now(), set));
    }
    void move(const platform::Ref<platform::Touch>& touch, platform::Point to)
    {
        touch->update(platform::TouchPhase::Moved, view().convertPointTo(to, nullptr), now());
        const platform::TouchSet set({touch});
        view().touchesMoved(set, platform::Event(now(), set));
    }
    void up(std::vector<platform::Ref<platform::Touch>> touches, bool cancel = false)
    {
        for (auto& touch : touches)
            touch->update(cancel ? platform::TouchPhase::Cancelled : platform::TouchPhase::Ended,
                          view().convertPointTo(touch->locationInView(&view()), nullptr), now());
        const platform::TouchSet set(std::move(touches));
        if (cancel)
            view().touchesCancelled(set, platform::Event(now(), set));
        else
            view().touchesEnded(set, platform::Event(now(), set));
    }
    // Moves the clock and runs the timers that came due.
    void wait(double seconds)
    {
        m_clock.advanceBy(uint64_t(seconds * 1e9));
        platform::RunLoop::main().runOneTurn();
    }
    // The id the next finger gets is the recorder's 0.
    void countIdsFromHere()
    {
        auto probe = finger(99, {1, 1});
        entries.firstId = CTTouchInfo(probe, view()).id() + 1;
    }

    RecordingEntries entries;
    platform::VirtualClock m_clock;
    LinuxPlayer* m_player = nullptr;
    LinuxViewClient* m_client = nullptr;
};

TEST_F(StageViewTouchTest, TheEarlierOfTwoFingersIsTheMouseAndRecordsGoInTimestampOrder)
{
    countIdsFromHere();
    // The later finger comes first in the set.
    auto later = finger(1, {60, 60}, 0.01);
    auto earlier = finger(0, {20, 20});
    down({later, earlier});
    EXPECT_EQ(entries.take(), (Log{"mouse down 20,20", "touch 0 stage 3 primary", "touch 1 stage 3"}));
    move(later, {70, 60});
    EXPECT_EQ(entries.take(), (Log{"touch 1 stage 1"})) << "the second finger never moves the mouse";
    up({earlier});
    EXPECT_EQ(entries.take(), (Log{"mouse up 20,20", "touch 0 stage 4 primary"}));
    auto third = finger(2, {5, 5});
    down({third});
    EXPECT_EQ(entries.take(), (Log{"touch 2 stage 3"})) << "a finger that arrives while another is down";
    up({later, third});
}

TEST_F(StageViewTouchTest, AShortTapIsAPressARecordAReleaseAndARecordWhetherEndedOrCancelled)
{
    for (const bool cancel : {false, true}) {
        countIdsFromHere();
        auto tap = finger(0, {30, 40});
        down({tap});
        wait(0.1);
        up({tap}, cancel);
        EXPECT_EQ(entries.take(),
                  (Log{"mouse down 30,40", "touch 0 stage 3 primary", "mouse up 30,40", "touch 0 stage 4 primary"}))
            << (cancel ? "cancelled" : "ended");
        wait(1);
        EXPECT_TRUE(entries.take().empty()) << "no gesture";
    }
}

TEST_F(StageViewTouchTest, OneFingerSwipesOnceAndHoldsOffTheTransformGesture)
{
    struct Row {
        platform::Point to;
        Log gestures;
    };
    const Row rows[] = {
        {{164, 110}, {"gestureSwipe phase 8 at 100,100"}},
        {{36, 100}, {"gestureSwipe phase 8 at 100,100"}},
        {{110, 164}, {"gestureSwipe phase 8 at 100,100"}},
        {{100, 163}, {}},
        {{164, 133}, {}},
    };
    for (const Row& row : rows) {
        auto swiper = finger(0, {100, 100});
        down({swiper});
        entries.take();
        entries.gestures.clear();
        move(swiper, row.to);
        Log heard;
        for (const std::string& line : entries.take()) {
            if (line.rfind("gesture", 0) == 0)
                heard.push_back(line);
        }
        EXPECT_EQ(heard, row.gestures) << row.to.x << "," << row.to.y;
        if (!row.gestures.empty()) {
            const GestureRecord& swipe = entries.gestures.back();
            EXPECT_TRUE(swipe.transform);
            EXPECT_EQ(swipe.scaleX, 1.0);
            const double dx = row.to.x - 100, dy = row.to.y - 100;
            EXPECT_EQ(swipe.offsetX, std::fabs(dx) >= 64 ? (dx > 0 ? 1.0 : -1.0) : 0.0);
            EXPECT_EQ(swipe.offsetY, std::fabs(dy) >= 64 ? (dy > 0 ? 1.0 : -1.0) : 0.0);
            move(swiper, {row.to.x + 80, row.to.y});
            auto second = finger(1, {200, 200});
            down({second});
            move(second, {260, 240});
            for (const std::string& line : entries.take())
                EXPECT_EQ(line.rfind("gesture", 0), std::string::npos) << "after the swipe: " << line;
            up({second});
        }
        up({swiper});
        wait(1);
        entries.take();
    }
}

TEST_F(StageViewTouchTest, ATransformGestureStartsPastTwentyPoints)
{
    for (const double distance : {20.0, 20.5}) {
        auto first = finger(0, {100, 100});
        auto second = finger(1, {200, 100});
        down({first, second});
        entries.take();
        // Straight up, so the line between the fingers turns: a rotation once started.
        move(first, {100, 100 - distance});
        Log heard;
        for (const std::string& line : entries.take()) {
            if (line.rfind("gesture", 0) == 0)
                heard.push_back(line);
        }
        EXPECT_EQ(heard.size(), distance > 20 ? 1u : 0u) << distance;
        if (!heard.empty()) {
            EXPECT_EQ(heard.front(), "gestureRotate phase 2 at 150,100");
        }
        up({first, second});
        wait(1);
        entries.take();
    }
}

// Snapshots of two fingers moved from (100, 100) and (200, 100) to the points given.
class GestureStateTest : public StageViewTouchTest {
protected:
    int32_t recognised(platform::Point first, platform::Point second)
    {
        auto a = finger(0, {100, 100});
        auto b = finger(1, {200, 100});
        CTTouchInfo infoA(a, view()), infoB(b, view());
        a->update(platform::TouchPhase::Moved, view().convertPointTo(first, nullptr), now());
        b->update(platform::TouchPhase::Moved, view().convertPointTo(second, nullptr), now());
        CTGestureState state;
        state.addTransform(std::make_unique<CTTransform>(infoA, infoB, view()));
        return state.currentGesture();
    }
};

TEST_F(GestureStateTest, EachKindNeedsMoreThanItsThreshold)
{
    // The second finger turned about the first by an angle, in view points (y down).
    auto turned = [](double degrees) {
        const double radians = degrees * 3.14159265358979323846 / 180;
        return platform::Point{100 + 100 * std::cos(radians), 100 - 100 * std::sin(radians)};
    };
    struct Row {
        const char* name;
        platform::Point first, second;
        int32_t kinds;
    };
    const Row rows[] = {
        {"16 points apart more", {100, 100}, {216, 100}, kTransformGestureNull},
        {"16.5 points apart more", {100, 100}, {216.5, 100}, kTransformGestureZoom},
        {"a 20-point translation", {120, 100}, {220, 100}, kTransformGestureNull},
        {"a 20.5-point translation", {120.5, 100}, {220.5, 100}, kTransformGesturePan},
        {"5.9 degrees", {100, 100}, turned(5.9), kTransformGestureNull},
        {"6.1 degrees", {100, 100}, turned(6.1), kTransformGestureRotate},
        {"a turn and a stretch", {100, 100}, {210, 160}, kTransformGestureRotate | kTransformGestureZoom},
    };
    for (const Row& row : rows)
        EXPECT_EQ(recognised(row.first, row.second), row.kinds) << row.name;
    EXPECT_STREQ(stringForTransformGesture(kTransformGesturePan), "CTTransformGesturePan");
    EXPECT_STREQ(stringForTransformGesture(3), "CTTransformGesture<?>");
}

TEST_F(StageViewTouchTest, APinchZoomsFromBeginThroughUpdatesToAnEndAtScaleOne)
{
    auto first = finger(0, {100, 100});
    auto second = finger(1, {200, 100});
    down({first, second});
    entries.take();
    for (const double x : {230.0, 260.0, 290.0})
        move(second, {x, 100});
    up({first, second});
    wait(1);
    Log zooms;
    for (const GestureRecord& gesture : entries.gestures)
        zooms.push_back(gestureName(gesture.kind) + " " + std::to_string(gesture.phase) + " " +
                        number(gesture.scaleX));
    EXPECT_EQ(zooms, (Log{"gestureZoom 2 1.3", "gestureZoom 1 1.3", "gestureZoom 1 1.3", "gestureZoom 4 1"}))
        << "no two-finger tap after a pinch";
}

TEST_F(StageViewTouchTest, TwoFingersLiftedWithinHalfASecondTap)
{
    struct Row {
        const char* name;
        double held;
        double between;
        bool together;
        Log gestures;
    };
    const Row rows[] = {
        {"0.4 s apart", 0.1, 0.4, false, {"gestureTwoFingerTap phase 8 at 150,75"}},
        {"held long, then 0.4 s apart", 3, 0.4, false, {"gestureTwoFingerTap phase 8 at 150,75"}},
        {"0.6 s apart", 0.1, 0.6, false, {}},
        {"in one event", 0.1, 0, true, {"gestureTwoFingerTap phase 8 at 150,75"}},
    };
    for (const Row& row : rows) {
        auto first = finger(0, {100, 50});
        down({first});
        wait(0.05);
        auto second = finger(1, {201, 101});
        down({second});
        wait(row.held);
        if (row.together) {
            up({first, second});
        } else {
            up({first});
            wait(row.between);
            up({second});
        }
        Log heard;
        for (const std::string& line : entries.take()) {
            if (line.rfind("gesture", 0) == 0)
                heard.push_back(line);
        }
        EXPECT_EQ(heard, row.gestures) << row.name;
        if (!heard.empty()) {
            EXPECT_FALSE(entries.gestures.back().transform) << row.name;
        }
        wait(1);
        entries.take();
    }
}

} // namespace
} // namespace vello
