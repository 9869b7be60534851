#include "shell/ios/tests/GameScenarios.h"

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace gametest {

namespace {

// The brush tip sits at (-14, -14) of the brush, whose head spans (-30, -10) to (2, 4):
// a press on the head at (-5, 0) grabs the brush, and the finger then keeps this offset
// from the tip, which keeps it on the screen wherever the tip goes over the teeth.
constexpr platform::Point kGrabFromTip{9, 14};

bool near(platform::Point a, platform::Point b)
{
    return std::abs(a.x - b.x) <= 0.5 && std::abs(a.y - b.y) <= 0.5;
}

// What both scenarios do up to the play screen: mark the root's first frames, and tap
// the start button once the title has stood for `kTitleLooks` looks.
struct Opening {
    Mark mark;
    std::set<int> shown;
    int titleLooks = 0;

    void look(GameDriver& driver, const GameLook& look)
    {
        static const std::set<int> kMarked = {1, 138, kTitleFrame, kPlayFrame};
        if (kMarked.count(look.root) && shown.insert(look.root).second)
            moment(driver);
        if (look.root == kTitleFrame && ++titleLooks == kTitleLooks)
            driver.tap(kStartButton);
    }
    void moment(GameDriver& driver) const
    {
        if (mark)
            mark(driver);
    }
};

// After an ending: `kEndingLooks` looks on it, then the result panel's tap; true once
// the tap has restarted the game (the play screen is back).
struct Restart {
    int endingLooks = 0;
    bool tapped = false;
    bool restarted = false;

    // Called for each look after the ending came; `ending` is its frame.
    void look(GameDriver& driver, const GameLook& look, int ending)
    {
        if (tapped) {
            restarted |= look.root == kPlayFrame;
            return;
        }
        if (look.root == ending && ++endingLooks == kEndingLooks) {
            driver.tap(kResultPanel);
            tapped = true;
        }
    }
};

struct Failing : Opening {
    Restart restart;
    int secondFailureLooks = 0;

    void operator()(GameDriver& driver, const GameLook& look)
    {
        Opening::look(driver, look);
        if (restart.restarted) {
            if (look.root == kFailureFrame && ++secondFailureLooks == kEndingLooks)
                driver.finish();
            return;
        }
        if (look.root != kFailureFrame && restart.endingLooks == 0)
            return;
        if (restart.endingLooks == 0)
            moment(driver);
        restart.look(driver, look, kFailureFrame);
    }
};

struct Cleaning : Opening {
    bool cleanedOnce = false;
    bool won = false;
    Restart restart;
    int restartedLooks = 0;

    void operator()(GameDriver& driver, const GameLook& look)
    {
        Opening::look(driver, look);
        if (!cleanedOnce && look.cleaned == "1") {
            moment(driver);
            cleanedOnce = true;
        }
        if (restart.restarted) {
            if (++restartedLooks == kRestartedLooks)
                driver.finish();
            return;
        }
        if (!won && look.root == kPlayFrame && look.tip)
            return brush(driver, look);
        if (look.root != kSuccessFrame && !won)
            return;
        if (!won) {
            won = true;
            moment(driver);
            driver.release();
        }
        restart.look(driver, look, kSuccessFrame);
    }

    // Grabs the brush, then moves its tip onto the first decaying tooth: the brush
    // follows the finger at the offset it was grabbed at.
    static void brush(GameDriver& driver, const GameLook& look)
    {
        if (!driver.finger())
            return driver.press({look.tip->x + kGrabFromTip.x, look.tip->y + kGrabFromTip.y});
        const std::vector<int> decaying = look.decaying();
        if (decaying.empty())
            return;
        const platform::Point target = look.toothCentres[size_t(decaying.front())];
        const platform::Point finger{target.x + kGrabFromTip.x, target.y + kGrabFromTip.y};
        if (!near(*look.tip, target) && !near(*driver.finger(), finger))
            driver.move(finger);
    }
};

struct Restarting : Opening {
    int restarts = 0;
    int wanted = 0;
    Restarted restarted;
    int tapLooks = -1;
    int lastRoot = 0;

    void operator()(GameDriver& driver, const GameLook& look)
    {
        Opening::look(driver, look);
        // The start button's tap came with the title's last look.
        if (tapLooks < 0 && titleLooks == kTitleLooks)
            tapLooks = 0;
        else if (tapLooks >= 0 && ++tapLooks % kSoakTapLooks == 0)
            driver.tap(kResultPanel);
        const bool ended = lastRoot == kSuccessFrame || lastRoot == kFailureFrame;
        lastRoot = look.root;
        if (look.root != kPlayFrame || !ended)
            return;
        ++restarts;
        if (restarted)
            restarted(driver, restarts);
        if (restarts == wanted)
            driver.finish();
    }
};

// A plan holds its state behind a shared pointer: the driver's function may be copied.
template <class Scenario>
GameDriver::Plan planOf(Mark mark)
{
    auto scenario = std::make_shared<Scenario>();
    scenario->mark = std::move(mark);
    return [scenario](GameDriver& driver, const GameLook& look) { (*scenario)(driver, look); };
}

} // namespace

GameDriver::Plan failingScenario(Mark mark)
{
    return planOf<Failing>(std::move(mark));
}

GameDriver::Plan cleaningScenario(Mark mark)
{
    return planOf<Cleaning>(std::move(mark));
}

GameDriver::Plan restartingScenario(int restarts, Restarted restarted)
{
    auto scenario = std::make_shared<Restarting>();
    scenario->wanted = restarts;
    scenario->restarted = std::move(restarted);
    return [scenario](GameDriver& driver, const GameLook& look) { (*scenario)(driver, look); };
}

} // namespace gametest
