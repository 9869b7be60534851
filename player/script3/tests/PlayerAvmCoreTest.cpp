// The player's core as native code sees it: the console stream that turns the virtual
// machine's output into trace lines, the accessors of the player-side fields and the
// security callout, and the walk from a script object to its player.
#include "player/script3/PlayerAvmCore.h"

#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/host/CorePlayer.h"
#include "testsupport/CoreTestSupport.h"

#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class RecordingTraceOutput : public TraceOutput {
public:
    void traceLine(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

class PlayerAvmCoreTest : public coretest::HeapTest {
protected:
    PlayerAvmCoreTest() { core.setTraceOutput(&trace); }

    vello::CorePlayer player{gc()};
    PlayerAvmCore core{gc(), &player};
    RecordingTraceOutput trace;
};

TEST_F(PlayerAvmCoreTest, ConsoleHandsEachCompletedLineToTheTraceOutput)
{
    struct Write {
        std::string bytes;
        bool counted;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        std::vector<std::string> lines;
        std::string pending;
    };
    const Case cases[] = {
        {"a, two newlines and b", {{"a", false}, {"\n", false}, {"\n", false}, {"b", false}}, {"a", ""}, "b"},
        {"one counted write over two lines", {{"x\ny\nz", true}}, {"x", "y"}, "z"},
        {"a counted write stops at a NUL", {{std::string("p\0q", 3), true}}, {}, "p"},
        {"a NUL-terminated write stops at its end", {{"p", false}, {"q\n", false}}, {"pq"}, ""},
    };
    for (const Case& c : cases) {
        PlayerConsoleOutputStream stream(&core);
        trace.lines.clear();
        for (const Write& w : c.writes) {
            if (w.counted)
                stream.write(w.bytes.data(), w.bytes.size());
            else
                stream.write(w.bytes.c_str());
        }
        EXPECT_EQ(trace.lines, c.lines) << c.what;
        EXPECT_EQ(stream.pendingLine(), c.pending) << c.what;
    }

    PlayerConsoleOutputStream stream(&core);
    stream.write("s");
    stream.write("\n", 0);
    EXPECT_EQ(stream.pendingLine(), "s") << "a count of 0 does not even read the newline";
}

TEST_F(PlayerAvmCoreTest, TheCoreConsoleWritesThroughItsStream)
{
    EXPECT_EQ(core.console().outputStream(), &core.consoleStream());
    core.console().writeCString("verbose 1\nverbose");
    core.console().writeString(core.internStringLatin1(" 2\n"));
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"verbose 1", "verbose 2"}));

    // Without a trace output the lines are dropped, and the buffer still empties.
    core.setTraceOutput(nullptr);
    core.console().writeCString("lost\n");
    EXPECT_EQ(core.consoleStream().pendingLine(), "");
    EXPECT_EQ(trace.lines.size(), 2u);
}

TEST_F(PlayerAvmCoreTest, UncaughtErrorListenersAreCounted)
{
    EXPECT_FALSE(core.hasUncaughtErrorListeners());
    core.addUncaughtErrorListener();
    EXPECT_TRUE(core.hasUncaughtErrorListeners());
    core.addUncaughtErrorListener();
    core.removeUncaughtErrorListener();
    EXPECT_TRUE(core.hasUncaughtErrorListeners()) << "one registration left";
    core.removeUncaughtErrorListener();
    EXPECT_FALSE(core.hasUncaughtErrorListeners());
}

TEST_F(PlayerAvmCoreTest, FieldsAreEmptyUntilTheRuntimeFillsThem)
{
    EXPECT_EQ(core.player(), &player);
    EXPECT_EQ(core.getStage(), nullptr) << "no toplevel yet";
    EXPECT_EQ(core.applicationId(), nullptr);
    EXPECT_EQ(core.publisherId(), nullptr);
    EXPECT_EQ(core.getApplicationRuntime(), nullptr);
}

class FixedCallout : public PlayerAvmCore::SecurityCallout {
public:
    explicit FixedCallout(AvmCore& core)
        : m_core(core)
    {
    }
    String* applicationId() override { return m_core.internStringLatin1("app"); }
    String* publisherId(int32_t kind) override
    {
        return m_core.internStringLatin1(("publisher " + std::to_string(kind)).c_str());
    }
    String* applicationDirectory() override { return m_core.internStringLatin1("/apps/app"); }

private:
    AvmCore& m_core;
};

TEST_F(PlayerAvmCoreTest, CalloutsAnswerNullWithoutACalloutAndTheCalloutsAnswerWithOne)
{
    EXPECT_EQ(core.calloutApplicationId(), nullptr);
    EXPECT_EQ(core.calloutPublisherId(1), nullptr);
    EXPECT_EQ(core.calloutApplicationDirectory(), nullptr);

    FixedCallout callout(core);
    core.setSecurityCallout(&callout);
    EXPECT_EQ(coretest::text(core.calloutApplicationId()), "app");
    EXPECT_EQ(coretest::text(core.calloutPublisherId(1)), "publisher 1");
    EXPECT_EQ(coretest::text(core.calloutApplicationDirectory()), "/apps/app");
    core.setSecurityCallout(nullptr);
}

TEST_F(PlayerAvmCoreTest, CodeContextTakesItsMovieFromTheSecurityContext)
{
    alignas(8) static char movieStandIn[8];
    auto* movie = reinterpret_cast<vello::ScriptPlayer*>(movieStandIn);
    // The handle only names the movie.
    const vello::CountedPtr<vello::ScriptPlayerHandle> handle = vello::ScriptPlayerHandle::create(movie);
    vello::SecurityContext& security =
        *vello::test::newTestContext(player, "http://movie.example/movie.swf", 10, handle.get());
    Toplevel* toplevel = reinterpret_cast<Toplevel*>(movieStandIn);
    auto* context = new (gc()) PlayerCodeContext(nullptr, toplevel, &security);
    EXPECT_EQ(context->domainEnv(), nullptr);
    EXPECT_EQ(context->toplevel(), toplevel);
    EXPECT_EQ(context->securityContext(), &security);
    EXPECT_EQ(context->player(), movie);
}

TEST_F(PlayerAvmCoreTest, NoObjectHasNoPlayer)
{
    EXPECT_EQ(getCorePlayerOfObject(nullptr), nullptr);
    EXPECT_EQ(getCorePlayerOfClass(nullptr), nullptr);
}

} // namespace
} // namespace ovrik::test
