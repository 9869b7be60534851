// The older engine's support services over generated movies: the scoped switch of the
// active and executing movies, the movie whose data holds a piece of action code, the
// canonical target paths of load requests, and the trace lines.
#include "GlobalsTestSupport.h"
#include "player/movie/tests/TimelineFixture.h"

#include "player/core/CString.h"
#include "player/display/ActionContext.h"
#include "player/host/CoreGlobals.h"
#include "player/host/PlayerTraceOutput.h"
#include "player/host/ScopedActionTarget.h"
#include "player/script2/NativeTable.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include "memory/GCObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vello {
namespace {

const char* const kMovie = R"(
shape box id=1
  fill solid #ff0000
  rect 0 0 40 40
end
sprite clip
  place box depth=1
end
place clip depth=1 name=a
doaction hex="%s"
frame
)";

constexpr uint32_t kClipTarget = 0x40;

class ActionTargetsTest : public test::TimelineFixture {
protected:
    ~ActionTargetsTest() override
    {
        // A context reads its player as it goes: the test's go before the player does.
        for (ActionContext* made : m_codeContexts) {
            for (void*& kept : m_kept) {
                if (kept == made)
                    kept = nullptr;
            }
            Gelmo::freeNow(made);
        }
        player().loading().m_movieList = nullptr;
        player().m_rootMovie = nullptr;
        player().m_targetMovies = {};
        player().security().setCurrentContext(nullptr);
        player().security().setRootSecurityContext(nullptr);
    }
    // A movie of SWF `version` whose first frame queues one action block of `bytes`
    // (hexadecimal); the address of that block's first byte goes to `code`.
    ScriptPlayer* movie(int version, const char* bytes, const uint8_t** code)
    {
        char text[512];
        std::snprintf(text, sizeof text, kMovie, bytes);
        const std::string description = "movie version=" + std::to_string(version) + " width=200 height=200 rate=12\n" + text;
        ScriptPlayer* const made = load(swfgen::movieFromDescription(description, {}).build());
        player().actions()->clear();
        EXPECT_EQ(made->buildFrame(0), 0);
        ActionRecord* const record = player().actions()->head.value();
        EXPECT_NE(record, nullptr);
        *code = record ? record->actions : nullptr;
        player().actions()->clear();
        return made;
    }
    ActionContext* codeContext(const uint8_t* address)
    {
        auto* const context = keep(new (gc()) ActionContext(player()));
        context->m_codeAddress = address;
        m_codeContexts.push_back(context);
        return context;
    }

    std::vector<ActionContext*> m_codeContexts;
};

TEST_F(ActionTargetsTest, EnteringForCodeFindsTheMovieWhoseDataHoldsIt)
{
    const uint8_t* firstCode = nullptr;
    const uint8_t* secondCode = nullptr;
    ScriptPlayer* const first = movie(10, "a0", &firstCode);
    ScriptPlayer* const second = movie(10, "a1a2", &secondCode);
    ASSERT_TRUE(firstCode && secondCode);
    ASSERT_EQ(*secondCode, 0xa1);
    // The player's loaded movies, first to last.
    player().loading().m_movieList = first;
    first->nextMovie = second;
    const uint8_t foreign[] = {0xa0, 0x00};
    ScriptPlayer other;

    const struct {
        const char* name;
        const uint8_t* address;
        bool notTied;
        ScriptPlayer* active;
        ScriptPlayer* found;
    } cases[] = {
        {"no code address", nullptr, false, first, nullptr},
        {"the active movie's data", firstCode, false, first, first},
        {"a later loaded movie's data", secondCode, false, first, second},
        {"the active movie need not hold it", firstCode, false, &other, first},
        {"code tied to no movie", firstCode, true, first, nullptr},
        {"bytes of no movie", foreign, false, first, nullptr},
    };
    for (const auto& c : cases) {
        ActionContext* const context = codeContext(c.address);
        context->m_notTiedToMovie = c.notTied;
        player().m_targetMovies = {second, first};
        player().m_targetIndex = 2;
        {
            ScopedActionTarget scope;
            scope.enterForCode(&player(), c.active, context);
            EXPECT_EQ(player().m_targetMovies[0], c.active) << c.name;
            EXPECT_EQ(player().m_targetMovies[1], c.found) << c.name;
            EXPECT_EQ(scope.findMovieOfCode(context), c.found) << c.name;
        }
        EXPECT_EQ(player().m_targetMovies[0], second) << c.name << ": both come back";
        EXPECT_EQ(player().m_targetMovies[1], first) << c.name;
        EXPECT_EQ(player().m_targetIndex, -1) << c.name;
    }
    first->nextMovie = nullptr;
}

// The code the capabilities query's call runs while the player builds its globals.
struct DuringGlobals {
    ScopedActionTarget* scope = nullptr;
    const ActionContext* context = nullptr;
    bool asked = false;
    ScriptPlayer* found = nullptr;
};
DuringGlobals* g_during = nullptr;

void findWhileBuilding(NativeCallInfo*)
{
    g_during->asked = true;
    g_during->found = g_during->scope->findMovieOfCode(g_during->context);
}

TEST_F(ActionTargetsTest, NoMovieHoldsCodeWhileTheGlobalsAreBuilt)
{
    const uint8_t* code = nullptr;
    ScriptPlayer* const made = movie(10, "a0", &code);
    player().loading().m_movieList = made;
    player().security().setCurrentContext(context);
    ScopedActionTarget scope;
    scope.enter(&player(), made);
    ActionContext* const running = codeContext(code);
    ASSERT_EQ(scope.findMovieOfCode(running), made) << "found outside the build";

    // The globals' capabilities query runs the table's function 11 during the build.
    constexpr uint32_t kCapabilitiesFamily = 11;
    NativeDispatcher saved = nullptr;
    for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
        if (NativeDispatchTable::entry(i).id == kCapabilitiesFamily)
            saved = NativeDispatchTable::dispatcher(i);
    }
    DuringGlobals during{&scope, running};
    g_during = &during;
    NativeDispatchTable::install(kCapabilitiesFamily, &findWhileBuilding);
    player().scriptGlobals().getSystemObject(true);
    NativeDispatchTable::install(kCapabilitiesFamily, saved);
    g_during = nullptr;
    EXPECT_TRUE(during.asked);
    EXPECT_EQ(during.found, nullptr);
}

class LoadTargetTest : public ActionTargetsTest {
protected:
    void SetUp() override
    {
        const uint8_t* code = nullptr;
        root = movie(7, "a0", &code);
        player().version().setRootSwfVersion(7);
        player().security().setCurrentContext(context);
        player().security().setRootSecurityContext(context);
        player().m_rootMovie = root;
        rootObject = player().clipObjectOf(rootOf(root));
    }
    ScriptPlayer* root = nullptr;
    ScriptObject* rootObject = nullptr;
};

TEST_F(LoadTargetTest, TargetPathsOfLoadsTakeTheirCanonicalForm)
{
    ASSERT_NE(rootObject, nullptr);
    ASSERT_EQ(rootOf(root)->depth, 0) << "the root clip has no depth";
    const struct {
        const char* name;
        const char* path;
        uint32_t flags;
        const char* result;  // null: none
        bool same;           // the given text itself comes back
        uint32_t flagsAfter;
    } cases[] = {
        {"no request flags", "nowhere", 0, "nowhere", true, 0},
        {"the root in SWF 7", "/", kClipTarget | 1, "_level0", false, 1},
        {"a level", "_level3", kClipTarget | 1, "_level3", true, 1},
        {"a clip", "a", kClipTarget | 1, "/a", false, kClipTarget | 1},
        {"no such clip", "nowhere", kClipTarget | 1, nullptr, false, kClipTarget | 1},
    };
    for (const auto& c : cases) {
        char* const given = duplicateCString(c.path);
        uint32_t flags = c.flags;
        char* const result = player().normalizeLoadTarget(given, rootObject, flags);
        if (!c.result) {
            EXPECT_EQ(result, nullptr) << c.name;
        } else {
            ASSERT_NE(result, nullptr) << c.name;
            EXPECT_STREQ(result, c.result) << c.name;
            if (c.same) {
                EXPECT_EQ(result, given) << c.name << ": the given text itself";
            }
        }
        EXPECT_EQ(flags, c.flagsAfter) << c.name;
        // The given text went whenever another came back.
        freeCString(result);
    }
}

using TraceLineTest = test::GlobalsTest;

TEST_F(TraceLineTest, TraceLinesGoOutOnlyWhileTracingIsOnEachWithANewline)
{
    CTGlobals& globals = makeGlobals();
    CorePlayer* const player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    std::FILE* const out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    globals.traceStream = out;
    const struct {
        bool stderrTrace;
        int32_t traceMode;
        const char* text;
    } cases[] = {{false, 0, "dropped"}, {true, 0, "switch"}, {false, 1, "mode"}};
    for (const auto& c : cases) {
        globals.stderrTrace = c.stderrTrace;
        globals.traceMode = c.traceMode;
        writeTraceLine(*player, c.text);
    }
    globals.stderrTrace = false;
    globals.traceMode = 0;
    globals.traceStream = stderr;
    std::rewind(out);
    char written[64] = {};
    const size_t length = std::fread(written, 1, sizeof written - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(written, length), "switch\nmode\n");
    CorePlayer::destroy(player);
}

} // namespace
} // namespace vello
