// The game's compiled bodies in the game movie, played headless on the Linux host: the
// run goes to the play screen (or on to a result and a restart) by touches, and the
// bodies are then called on the placed instances with the state each case sets up.
// What they throw is looked at directly: nothing in the game catches.
#include "testsupport/CoreTestSupport.h"
#include "testsupport/HeadlessMovie.h"

#include "game/game_compiled.h"
#include "game/game_ids.h"
#include "game/game_module.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/display/DisplayObject.h"
#include "api/events/EventDispatcherObject.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/glue/Aot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ovrik;
namespace g = ovrik::game;
namespace gc = ovrik::game::compiled;

// The stage, 320 by 480, stands in the middle of a 480-point square screen: stage x + 80
// is screen x. A tap on the start button (stage 160, 358) once the title is up.
constexpr const char* kTapStart = "@320 down 0 240 358\n@321 up 0 240 358\n";
constexpr double kScreen = 480;
constexpr uint64_t kFrame = 1'000'000'000 / 24;

// The game as the bodies see it, inside the player's entry once the run is over.
struct Game {
    explicit Game(vello::CorePlayer& player)
    {
        node = player.m_rootMovie ? player.m_rootMovie->rootObject : nullptr;
        root = node ? DisplayObject::objectOfNode(node) : nullptr;
        if (!root)
            return;
        toplevel = static_cast<PlayerToplevel*>(root->toplevel());
        core = toplevel->core();
        field = slotObject(root, g::slot::MainTimeline_cara);
    }

    static MethodEnv* envOf(uint32_t methodId) { return aotModuleCalleeEnv(g::moduleEntry.info, methodId); }

    ScriptObject* slotObject(ScriptObject* holder, uint32_t slotId) const
    {
        const Atom value = getSlotAtom(holder, slotId - 1);
        return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
    }
    Atom get(Atom object, const char* name) const
    {
        return toplevel->getPublicProperty(object, core->internStringLatin1(name));
    }
    std::string text(Atom value) const { return coretest::text(core->atomToString(value)); }
    int32_t currentFrame(Atom clip) const { return AvmCore::toInt32(get(clip, "currentFrame")); }
    Atom tooth(int number) const { return get(field->atom(), ("dent" + std::to_string(number)).c_str()); }
    void gotoAndStop(Atom clip, int frame) const
    {
        toplevel->callPublicMethod(clip, core->internStringLatin1("gotoAndStop"), "i", frame);
    }
    double number(Atom object, const char* name) const { return AvmCore::toNumber(get(object, name)); }
    void set(Atom object, const char* name, double value) const
    {
        toplevel->setPublicProperty(atomPtr<ScriptObject>(object), core->internStringLatin1(name),
                                    core->doubleToAtom(value));
    }
    // The centre of `object`'s bounds on the stage.
    std::pair<double, double> centre(Atom object) const
    {
        const Atom r = toplevel->callPublicMethod(object, core->internStringLatin1("getBounds"), "o", root);
        return {number(r, "x") + number(r, "width") / 2, number(r, "y") + number(r, "height") / 2};
    }
    // The timer of the play field's interval, kept in SetIntervalTimer's `intervals` at
    // its id - 1 until it is cleared; undefined after.
    Atom intervalTimer(ScriptObject* field) const
    {
        namespace pg = ovrik::playerglobal;
        MethodEnv* clear = aotModuleCalleeEnv(pg::moduleEntry.info, pg::mid::SetIntervalTimer_static_clearInterval);
        if (!clear)
            return undefinedAtom;
        const ScopeChain* scope = clear->scope();
        auto* script = atomPtr<ScriptObject>(scope->scope(0));
        auto* timerClass = atomPtr<ScriptObject>(getSlotAtom(script, pg::slot::SetIntervalTimer - 1));
        const Atom intervals = getSlotAtom(timerClass, pg::slot::SetIntervalTimer_static_intervals - 1);
        const uint32_t id = AvmCore::toUint32(getSlotAtom(field, g::slot::sprite155_30_intervalo - 1));
        return get(intervals, std::to_string(id - 1).c_str());
    }
    std::string box(uint32_t slotId) const { return text(get(slotObject(root, slotId)->atom(), "text")); }

    // The errorID of what `body` threw, or 0 when it returned.
    int32_t errorOf(const std::function<void()>& body) const
    {
        ExceptionRecord* thrown = coretest::thrownBy(*core, body);
        return thrown ? AvmCore::toInt32(get(thrown->atom(), "errorID")) : 0;
    }

    bool rootPlays() const
    {
        vello::DisplayTimeline* timeline = node->timeline.value();
        return timeline && (timeline->flags & vello::DisplayTimeline::kPlaying) != 0;
    }

    vello::SObject* node = nullptr;
    ScriptObject* root = nullptr;
    ScriptObject* field = nullptr;
    PlayerToplevel* toplevel = nullptr;
    AvmCore* core = nullptr;
};

// Plays the game for `frames` frames with `touches`, then runs `check` on it; answers
// the trace.
std::string playGame(uint64_t frames, std::string touches, std::function<void(Game&)> check)
{
    return playertest::traceHeadlessMovie({.url = "app:/game.swf",
                                           .path = TARMO_GAME_MOVIE,
                                           .runNanoseconds = frames * kFrame,
                                           .inspect =
                                               [&](vello::CorePlayer& player) {
                                                   Game game(player);
                                                   ASSERT_NE(game.root, nullptr);
                                                   check(game);
                                               },
                                           .input = std::move(touches),
                                           .screenPoints = kScreen});
}

// The preloader: while the movie trickles in (a quarter a second, its length announced)
// the root stands stopped on frame 1 with its enterFrame listener; once every byte is in
// the listener goes and the intro plays.
TEST(GameBodiesTest, ThePreloaderWaitsForTheLastByte)
{
    const struct {
        uint64_t frames;
        bool loaded;
    } cases[] = {{48, false}, {120, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        const std::string traced = playertest::traceHeadlessMovie(
            {.url = "app:/game.swf",
             .path = TARMO_GAME_MOVIE,
             .runNanoseconds = c.frames * kFrame,
             .chunkBytes = int32_t(swftest::readFile(TARMO_GAME_MOVIE).size() / 4 + 1),
             .chunkSeconds = 1.0,
             .announceLength = true,
             .inspect =
                 [&](vello::CorePlayer& player) {
                     Game game(player);
                     ASSERT_NE(game.root, nullptr);
                     auto* dispatcher = static_cast<EventDispatcherObject*>(game.root);
                     EXPECT_EQ(dispatcher->hasEventListener(game.core->internStringLatin1("enterFrame")), !c.loaded);
                     EXPECT_EQ(game.rootPlays(), c.loaded);
                     if (c.loaded) {
                         EXPECT_GT(game.currentFrame(game.root->atom()), 1);
                     } else {
                         EXPECT_EQ(game.currentFrame(game.root->atom()), 1);
                     }
                 }});
        EXPECT_EQ(traced.find("Error #"), std::string::npos) << traced;
    }
}

TEST(GameBodiesTest, TheTitleScriptWithoutItsButtonStopsAndThrows1009)
{
    const std::string traced = playGame(200, "", [](Game& game) {
        ASSERT_EQ(game.field, nullptr) << "the intro is playing";
        EXPECT_TRUE(isNull(getSlotAtom(game.root, g::slot::MainTimeline_empezarjuego - 1)));
        ASSERT_TRUE(game.rootPlays()) << "the intro is playing";
        EXPECT_EQ(game.errorOf([&] { gc::MainTimeline_frame300(game.root, Game::envOf(g::mid::MainTimeline_frame300)); }),
                  1009);
        EXPECT_FALSE(game.rootPlays()) << "stop() ran before the empty slot was reached";
    });
    EXPECT_EQ(traced.find("Error #"), std::string::npos) << traced;
}

// The play field's frame 1, less than a second into the game: the counters at zero in
// their boxes, twenty teeth named "dent" + n, the record of changes twenty zeros, the
// first interval and the scan listening.
TEST(GameBodiesTest, TheFirstFrameOfThePlayFieldStartsAGame)
{
    playGame(340, kTapStart, [](Game& game) {
        ASSERT_NE(game.field, nullptr);
        const auto slot = [&](uint32_t id) { return getSlotAtom(game.field, id - 1); };
        EXPECT_EQ(AvmCore::toInt32(slot(g::slot::sprite155_30_boxCnt)), 20);
        EXPECT_EQ(game.text(slot(g::slot::sprite155_30_boxName)), "dent");
        const Atom changes = slot(g::slot::sprite155_30_controlcambios);
        ASSERT_EQ(AvmCore::toInt32(game.get(changes, "length")), 20);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(game.get(changes, std::to_string(i).c_str()), intToAtom(game.core->gc(), 0)) << i;
        for (uint32_t id : {g::slot::sprite155_30_contador, g::slot::sprite155_30_num, g::slot::sprite155_30_contador2,
                            g::slot::sprite155_30_contador3})
            EXPECT_EQ(AvmCore::toNumber(slot(id)), 0) << "slot " << id;
        EXPECT_EQ(AvmCore::toUint32(slot(g::slot::sprite155_30_intervalo)), 1u);
        for (uint32_t box : {g::slot::MainTimeline_caja_tiempo, g::slot::MainTimeline_caja_saneados,
                             g::slot::MainTimeline_caja_perdidos})
            EXPECT_EQ(game.box(box), "0") << "box " << box;
        EXPECT_TRUE(static_cast<EventDispatcherObject*>(game.field)
                        ->hasEventListener(game.core->internStringLatin1("enterFrame")));
    });
}

TEST(GameBodiesTest, TheDecayOrderHoldsEveryToothOnceByAscendingKeys)
{
    playGame(340, kTapStart, [](Game& game) {
        ASSERT_NE(game.field, nullptr) << "the play screen is up";
        for (int round = 0; round < 3; ++round) {
            gc::sprite155_30_alteracionorden(game.field, Game::envOf(g::mid::sprite155_30_alteracionorden));
            const Atom order = getSlotAtom(game.field, g::slot::sprite155_30_shuffleArr - 1);
            ASSERT_EQ(AvmCore::toInt32(game.get(order, "length")), 20);
            std::vector<int32_t> ids;
            int32_t lastKey = 0;
            for (int i = 0; i < 20; ++i) {
                const Atom record = game.get(order, std::to_string(i).c_str());
                const Atom key = game.get(record, "key");
                ASSERT_TRUE(isInteger(key)) << "keys are integers";
                EXPECT_GE(AvmCore::toInt32(key), lastKey) << "ascending at " << i;
                EXPECT_LE(AvmCore::toInt32(key), 19);
                lastKey = AvmCore::toInt32(key);
                ids.push_back(AvmCore::toInt32(game.get(record, "id")));
            }
            std::sort(ids.begin(), ids.end());
            for (int i = 0; i < 20; ++i)
                EXPECT_EQ(ids[size_t(i)], i + 1);
        }
    });
}

TEST(GameBodiesTest, TheTickAfterTheLastPositionPicksTheFirstAgain)
{
    playGame(340, kTapStart, [](Game& game) {
        ASSERT_NE(game.field, nullptr);
        const Atom order = getSlotAtom(game.field, g::slot::sprite155_30_shuffleArr - 1);
        const Atom first = game.tooth(AvmCore::toInt32(game.get(game.get(order, "0"), "id")));
        const Atom last = game.tooth(AvmCore::toInt32(game.get(game.get(order, "19"), "id")));
        game.gotoAndStop(first, 1);
        game.gotoAndStop(last, 1);
        storeSlotAtom(game.field, g::slot::sprite155_30_num - 1, intToAtom(game.core->gc(), 20));
        const int32_t seconds = AvmCore::toInt32(getSlotAtom(game.field, g::slot::sprite155_30_contador - 1));

        gc::sprite155_30_suma(game.field, Game::envOf(g::mid::sprite155_30_suma));
        EXPECT_EQ(AvmCore::toInt32(getSlotAtom(game.field, g::slot::sprite155_30_num - 1)), 1);
        EXPECT_EQ(game.currentFrame(first), 2) << "position 1 starts decaying";
        EXPECT_EQ(game.currentFrame(last), 1) << "position 20 is left alone";
        EXPECT_EQ(game.box(g::slot::MainTimeline_caja_tiempo), std::to_string(seconds + 1));
    });
}

// The 180th second shows "180", sends the root to "superado" (302) and ends the scan.
TEST(GameBodiesTest, TheHundredAndEightiethTickWins)
{
    playGame(340, kTapStart, [](Game& game) {
        ASSERT_NE(game.field, nullptr);
        auto* field = static_cast<EventDispatcherObject*>(game.field);
        String* enterFrame = game.core->internStringLatin1("enterFrame");
        ASSERT_TRUE(field->hasEventListener(enterFrame));
        ASSERT_TRUE(isObject(game.intervalTimer(game.field)));
        storeSlotAtom(game.field, g::slot::sprite155_30_contador - 1, intToAtom(game.core->gc(), 179));

        gc::sprite155_30_suma(game.field, Game::envOf(g::mid::sprite155_30_suma));
        EXPECT_EQ(game.box(g::slot::MainTimeline_caja_tiempo), "180");
        EXPECT_EQ(game.currentFrame(game.root->atom()), 302);
        EXPECT_FALSE(field->hasEventListener(enterFrame));
        EXPECT_TRUE(isUndefined(game.intervalTimer(game.field))) << "the interval is cleared";
    });
}

// The brush tip over a tooth: a decaying or lost tooth is cleaned (back to frame 1, the
// brush plays its animation, one more in the cleaned box); a clean one is left alone.
TEST(GameBodiesTest, TheBrushTipCleansADecayingOrLostToothOnly)
{
    playGame(340, kTapStart, [](Game& game) {
        ASSERT_NE(game.field, nullptr);
        const struct {
            int frame;
            bool cleans;
        } cases[] = {{30, true}, {59, true}, {1, false}};
        ScriptObject* brush = game.slotObject(game.root, g::slot::MainTimeline_cepillo);
        ASSERT_NE(brush, nullptr);
        const Atom tip = game.get(brush->atom(), "cepillopunto");
        for (int i = 1; i <= 20; ++i)
            game.gotoAndStop(game.tooth(i), 1);
        double cleaned = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.frame);
            const Atom tooth = game.tooth(7);
            game.gotoAndStop(tooth, c.frame);
            game.gotoAndStop(brush->atom(), 1);
            // The tip's centre onto the tooth's.
            const auto [toothX, toothY] = game.centre(tooth);
            const auto [tipX, tipY] = game.centre(tip);
            game.set(brush->atom(), "x", game.number(brush->atom(), "x") + toothX - tipX);
            game.set(brush->atom(), "y", game.number(brush->atom(), "y") + toothY - tipY);

            gc::sprite155_30_fControl(game.field, undefinedAtom, Game::envOf(g::mid::sprite155_30_fControl));
            cleaned += c.cleans ? 1 : 0;
            EXPECT_EQ(game.currentFrame(tooth), 1);
            EXPECT_EQ(game.currentFrame(brush->atom()), c.cleans ? 2 : 1);
            EXPECT_EQ(AvmCore::toNumber(getSlotAtom(game.field, g::slot::sprite155_30_contador2 - 1)), cleaned);
            EXPECT_EQ(game.box(g::slot::MainTimeline_caja_saneados), std::to_string(int(cleaned)));
        }
    });
}

// Lost teeth are counted afresh in every scan: two show "2" and the game goes on; four
// show "4" and end it once, on "nosuperado" (303), the scan going on past the third; a
// scan that finds none leaves the box as it was.
TEST(GameBodiesTest, TheScanCountsLostTeethAfreshAndLosesFromTheThird)
{
    playGame(340, kTapStart, [](Game& game) {
        ASSERT_NE(game.field, nullptr);
        auto* field = static_cast<EventDispatcherObject*>(game.field);
        String* enterFrame = game.core->internStringLatin1("enterFrame");
        const struct {
            int lost;
            const char* box;
            int rootFrame;
            bool listening;
        } cases[] = {{2, "2", 301, true}, {4, "4", 303, false}, {0, "4", 303, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.lost);
            for (int i = 1; i <= 20; ++i)
                game.gotoAndStop(game.tooth(i), i <= c.lost ? 59 : 1);
            gc::sprite155_30_fControl(game.field, undefinedAtom, Game::envOf(g::mid::sprite155_30_fControl));
            EXPECT_EQ(AvmCore::toNumber(getSlotAtom(game.field, g::slot::sprite155_30_contador3 - 1)), c.lost);
            EXPECT_EQ(game.box(g::slot::MainTimeline_caja_perdidos), c.box);
            EXPECT_EQ(game.currentFrame(game.root->atom()), c.rootFrame);
            EXPECT_EQ(field->hasEventListener(enterFrame), c.listening);
        }
    });
}

TEST(GameBodiesTest, AScanOverTwentyOneTeethReachesTheTwentiethThenThrows1010)
{
    playGame(340, kTapStart, [](Game& game) {
        ASSERT_NE(game.field, nullptr);
        game.gotoAndStop(game.tooth(20), 59);
        storeSlotAtom(game.field, g::slot::sprite155_30_boxCnt - 1, intToAtom(game.core->gc(), 21));
        EXPECT_EQ(game.errorOf([&] {
            gc::sprite155_30_fControl(game.field, undefinedAtom, Game::envOf(g::mid::sprite155_30_fControl));
        }),
                  1010);
        EXPECT_EQ(AvmCore::toNumber(getSlotAtom(game.field, g::slot::sprite155_30_contador3 - 1)), 1)
            << "the lost tooth 20 was counted";
        EXPECT_EQ(game.box(g::slot::MainTimeline_caja_perdidos), "1");
    });
}

// Three lost teeth send the root straight from 301 to 303; a click on the panel then
// restarts (a new interval, the counters at zero, every tooth clean again), and the new
// game plays on. The brush keeps one registration of each listener however often frame
// 301 runs.
TEST(GameBodiesTest, APanelClickAfterAFailureRestartsAndTheBrushListensOnce)
{
    // Then a tap on the result panel (stage 160, 240).
    const std::string touches = std::string(kTapStart) + "@540 down 0 240 240\n@541 up 0 240 240\n";
    const std::string traced = playGame(560, touches, [](Game& game) {
        ASSERT_NE(game.field, nullptr);
        EXPECT_EQ(game.currentFrame(game.root->atom()), 301) << "the new game plays";
        for (int n = 1; n <= 20; ++n)
            EXPECT_EQ(game.currentFrame(game.tooth(n)), 1) << "tooth " << n;
        EXPECT_EQ(game.box(g::slot::MainTimeline_caja_perdidos), "0");
        // The root's jump back keeps the play field, standing on its frame 1: only its loop
        // round from frame 2 runs that frame's script again, so the restart starts one
        // game, with the second interval of the run.
        EXPECT_EQ(AvmCore::toUint32(getSlotAtom(game.field, g::slot::sprite155_30_intervalo - 1)), 2u)
            << "the new game runs one interval of its own";
        EXPECT_EQ(game.box(g::slot::MainTimeline_caja_tiempo), "0");

        ScriptObject* brush = game.slotObject(game.root, g::slot::MainTimeline_cepillo);
        ASSERT_NE(brush, nullptr);
        auto* dispatcher = static_cast<EventDispatcherObject*>(brush);
        String* mouseDown = game.core->internStringLatin1("mouseDown");
        ASSERT_TRUE(dispatcher->hasEventListener(mouseDown));
        const Atom handler = game.get(game.root->atom(), "inicioArrastrar");
        EXPECT_TRUE(dispatcher->removeListener(mouseDown, atomPtr<ScriptObject>(handler), false));
        EXPECT_FALSE(dispatcher->hasEventListener(mouseDown)) << "one registration, so one call per press";
    });
    EXPECT_EQ(traced.find("Error #"), std::string::npos) << traced;
}

} // namespace
