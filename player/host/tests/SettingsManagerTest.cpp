// The settings store of players the globals make: defaults until written, one store per
// player, the debugger's defaults under the globals' flag, the keys of security contexts
// and their callouts' answers, the local-security path, the frame every access leaves as
// it found it, and the cache's release.
#include "GlobalsTestSupport.h"

#include "player/host/PlayerEntry.h"
#include "player/host/SettingsManager.h"
#include "player/core/CString.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"

#include "memory/GC.h"
#include "testsupport/CoreTestSupport.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace vello;

class SettingsManagerTest : public test::GlobalsTest {
protected:
    ~SettingsManagerTest() override
    {
        for (CorePlayer* player : {m_second, m_first}) {
            if (player) {
                player->shutdown();
                CorePlayer::destroy(player);
            }
        }
    }

    CorePlayer& first()
    {
        if (!m_first)
            m_first = globals().createPlayer(nullptr);
        return *m_first;
    }
    CorePlayer& second()
    {
        if (!m_second)
            m_second = globals().createPlayer(nullptr);
        return *m_second;
    }
    CTGlobals& globals()
    {
        if (!m_globals)
            makeGlobals();
        return *m_globals;
    }

    // Runs `work` with the player's settings inside its entry.
    static void withSettings(CorePlayer& player, const std::function<void(SettingsManager&)>& work)
    {
        ASSERT_TRUE(player.m_settings);
        EXPECT_TRUE(runPlayerEntry(&player, [&] { work(*player.m_settings.get()); }));
    }

    static std::string text(const ScriptAtom& value)
    {
        char* const utf8 = value.toUTF8CString();
        std::string out = utf8 ? utf8 : "";
        freeCString(utf8);
        return out;
    }

    // A typed read as text: "int", "bool" or "value".
    static std::string read(SettingsManager& settings, const std::string& kind, const char* name)
    {
        if (kind == "int")
            return std::to_string(settings.getInt(name));
        if (kind == "bool")
            return settings.getBool(name) ? "true" : "false";
        ScriptAtom value;
        settings.getValue(name, value);
        return "\"" + text(value) + "\"";
    }

private:
    CorePlayer* m_first = nullptr;
    CorePlayer* m_second = nullptr;
};

TEST_F(SettingsManagerTest, SharedSettingsReadTheirDefaultsUntilWrittenEachPlayerItsOwn)
{
    struct Step {
        const char* what;
        bool onSecond;
        std::function<void(SettingsManager&, CorePlayer&)> write;
        std::string kind;
        const char* name;
        std::string expected;
    };
    const auto nothing = [](SettingsManager&, CorePlayer&) {};
    const Step steps[] = {
        {"gain, fresh", false, nothing, "int", "gain", "50"},
        {"gain after setInt", false, [](SettingsManager& s, CorePlayer&) { s.setInt("gain", 80); }, "int", "gain", "80"},
        {"gain of the second player", true, nothing, "int", "gain", "50"},
        {"safefullscreen, fresh", false, nothing, "bool", "safefullscreen", "false"},
        {"safefullscreen after setBool", false, [](SettingsManager& s, CorePlayer&) { s.setBool("safefullscreen", true); }, "bool",
         "safefullscreen", "true"},
        {"safefullscreen read again, defaults applied again", false, nothing, "bool", "safefullscreen", "true"},
        {"the other defaults", false, nothing, "int", "secureCrossDomainCacheSize", "-1"},
        {"", false, nothing, "bool", "allowThirdPartyLSOAccess", "true"},
        {"", false, nothing, "value", "defaultcamera", "\"\""},
        {"", false, nothing, "int", "defaultklimit", "100"},
        {"", false, nothing, "value", "defaultmicrophone", "\"\""},
        {"no default: undefined", false, nothing, "int", "debuggerPort", "0"},
        {"", false, nothing, "bool", "debuggerListenForConnection", "false"},
        {"", false, nothing, "value", "localSecPath", "\"undefined\""},
        {"a value", false, [](SettingsManager& s, CorePlayer& player) {
             ScriptAtom name;
             name.setCString(player, "Front", 10);
             s.setValue("defaultcamera", name);
         }, "value", "defaultcamera", "\"Front\""},
        {"a number through ToUint32", false, [](SettingsManager& s, CorePlayer&) { s.setNumber("debuggerPort", 7935.75); }, "int",
         "debuggerPort", "7935"},
        {"a negative number wraps", false, [](SettingsManager& s, CorePlayer&) { s.setNumber("debuggerPort", -2.5); }, "int",
         "debuggerPort", "-2"},
        {"a large integer", false, [](SettingsManager& s, CorePlayer&) { s.setInt("debuggerPort", 1 << 30); }, "int",
         "debuggerPort", std::to_string(1 << 30)},
        {"the second player saw none of it", true, nothing, "bool", "safefullscreen", "false"},
    };
    for (const Step& step : steps) {
        CorePlayer& player = step.onSecond ? second() : first();
        withSettings(player, [&](SettingsManager& settings) {
            step.write(settings, player);
            EXPECT_EQ(read(settings, step.kind, step.name), step.expected) << step.what << " " << step.name;
        });
    }
}

TEST_F(SettingsManagerTest, TheDebuggersDefaultsAreWrittenOnlyUnderTheGlobalsDebuggerFlag)
{
    const struct {
        bool debugger;
        std::string kind;
        const char* name;
        std::string expected;
    } rows[] = {
        {false, "bool", "debuggerLocalhost", "false"},
        {false, "bool", "debuggerDontShow", "false"},
        {false, "value", "debuggerMachine", "\"undefined\""},
        {true, "bool", "debuggerLocalhost", "true"},
        {true, "bool", "debuggerDontShow", "true"},
        {true, "value", "debuggerMachine", "\"\""},
    };
    for (const auto& row : rows) {
        globals().debuggerEnabled = row.debugger;
        withSettings(first(), [&](SettingsManager& settings) {
            EXPECT_EQ(read(settings, row.kind, row.name), row.expected) << row.debugger << " " << row.name;
        });
    }
}

// The player's debugger settings: the defaults under the debugger flag, a write read back
// whole with the machine name marked changed, the first frame taken as shown only for the
// time of each access.
TEST_F(SettingsManagerTest, TheDebuggerSettingsReadTheirDefaultsAndWhatWasWritten)
{
    globals().debuggerEnabled = true;
    CorePlayer& player = first();
    // The store's objects see a shown first frame while the settings are read.
    bool shownDuringRead = false;
    EXPECT_TRUE(runPlayerEntry(&player, [&] {
        player.intakeHost()->firstFrameShown = false;
        DebuggerSettings fresh;
        fresh.port = 99;
        fresh.machine = "old";
        player.readDebuggerSettings(fresh);
        EXPECT_TRUE(fresh.localHost);
        EXPECT_EQ(fresh.machine, "");
        EXPECT_TRUE(fresh.dontShow);
        EXPECT_FALSE(fresh.listenForConnection);
        EXPECT_EQ(fresh.port, 0) << "no default: 0";
        EXPECT_FALSE(fresh.machineChanged);
        EXPECT_FALSE(player.intakeHost()->firstFrameShown) << "restored after the read";

        DebuggerSettings written;
        written.localHost = false;
        written.machine = "debug.example";
        written.dontShow = false;
        written.listenForConnection = true;
        written.port = 7935;
        player.writeDebuggerSettings(written);
        EXPECT_TRUE(written.machineChanged);
        EXPECT_FALSE(player.intakeHost()->firstFrameShown) << "restored after the write";
        player.intakeHost()->firstFrameShown = true;
        DebuggerSettings back;
        player.readDebuggerSettings(back);
        shownDuringRead = player.intakeHost()->firstFrameShown;
        EXPECT_FALSE(back.localHost);
        EXPECT_EQ(back.machine, "debug.example");
        EXPECT_FALSE(back.dontShow);
        EXPECT_TRUE(back.listenForConnection);
        EXPECT_EQ(back.port, 7935);
    }));
    EXPECT_TRUE(shownDuringRead) << "a shown first frame stays shown";
    withSettings(player, [&](SettingsManager& settings) {
        EXPECT_EQ(read(settings, "value", "debuggerMachine"), "\"debug.example\"");
        EXPECT_EQ(read(settings, "int", "debuggerPort"), "7935");
    });
}

TEST_F(SettingsManagerTest, AContextKeysItsSettingsByItsDomainUnlessItsCalloutAnswers)
{
    withSettings(first(), [&](SettingsManager& settings) {
        test::TestSecurityContexts contexts(first());
        SecurityContext* const parent = contexts.forUrl("http://b.example:8080/movies/parent.swf", 10);
        SecurityContext* const loadedBytes = first().securityContexts().createDynamicContext(parent, false, true, nullptr);
        SecurityContext* const local = contexts.forUrl("file:///Users/me/x.swf", 10);
        SecurityContext* const remote = contexts.forUrl("http://a.example/x.swf", 10);
        const struct {
            SecurityContext* context;
            const char* domain;
        } rows[] = {
            {local, "local"},
            {remote, "a.example"},
            {contexts.forUrl("https://user@a.example/y.swf", 10), "a.example"},
            {loadedBytes, "b.example"},
        };
        for (const auto& row : rows) {
            ScriptAtom domain;
            settings.access().settingsDomain(domain, *row.context);
            EXPECT_EQ(domain.tag(), ScriptAtom::kString) << row.domain;
            EXPECT_EQ(text(domain), row.domain);
        }
        // Each domain's entry holds its own settings, apart from the shared ones.
        ScriptAtom value;
        value.setInt(7, first());
        settings.access().set(local, "gain", value, true);
        ScriptAtom read;
        settings.access().get(read, local, "gain");
        EXPECT_EQ(read.word(), value.word());
        settings.access().get(read, remote, "gain");
        EXPECT_TRUE(read.isUndefined());
        EXPECT_EQ(settings.getInt("gain"), 50);
        // The application sandbox's callout answers every read and takes every write.
        SecurityContext* const application = contexts.make(kSandboxApplication, 10);
        settings.access().get(read, application, "defaultklimit");
        EXPECT_EQ(read.tag(), ScriptAtom::kInteger);
        EXPECT_EQ(read.intValue(), -2);
        settings.access().get(read, application, "gain");
        EXPECT_TRUE(read.isNull());
        settings.access().set(application, "defaultklimit", value, true);
        settings.access().get(read, application, "defaultklimit");
        EXPECT_EQ(read.intValue(), -2);
        EXPECT_EQ(settings.getInt("defaultklimit"), 100);
    });
}

TEST_F(SettingsManagerTest, TheLocalSecurityPathGoesIntoTheStore)
{
    withSettings(first(), [&](SettingsManager& settings) {
        first().securityContexts().openLocalSecuritySettings("/Users/me/x.swf");
        EXPECT_EQ(read(settings, "value", "localSecPath"), "\"/Users/me/x.swf\"");
        const std::string time = read(settings, "value", "localSecPathTime");
        EXPECT_EQ(time.find_first_not_of("\"0123456789"), std::string::npos) << time;
    });
}

TEST_F(SettingsManagerTest, AnAccessLeavesTheCallersContextFlagAndStackAsItFoundThem)
{
    withSettings(first(), [&](SettingsManager& settings) {
        CorePlayer& player = first();
        test::TestSecurityContexts contexts(player);
        SecurityContext* const a = contexts.make(kSandboxRemote, 10, "a");
        SecurityContext* const b = contexts.make(kSandboxRemote, 10, "b");
        // Movie A's code makes the store; movie B's, of another domain, still finds it.
        player.security().setCurrentContext(a);
        settings.setInt("gain", 65);
        player.security().setCurrentContext(b);
        ScriptAtom pushed;
        pushed.setInt(1, player);
        player.stack().push(pushed);
        player.stack().push(pushed);
        EXPECT_EQ(settings.getInt("gain"), 65);
        EXPECT_EQ(player.security().currentContext(), b);
        EXPECT_FALSE(player.security().m_settingsAccess);
        EXPECT_EQ(player.stack().count(), 2u);
        player.stack().shrinkTo(0);
        player.security().setCurrentContext(nullptr);
    });
}

__attribute__((noinline)) Gelmo::GCWeakRef* storeRoot(SettingsManager& settings, Gelmo::GC* gc)
{
    settings.setInt("gain", 80);
    return gc->weakRefFor(settings.access().getCache().m_root.object());
}

// Whether the target lives after a collection; the target's address never reaches the
// caller's frame, where the collection would find it.
__attribute__((noinline)) bool survivesCollection(Gelmo::GCWeakRef* ref, Gelmo::GC* gc)
{
    coretest::collectWithCleanStack(gc);
    return ref->get() != nullptr;
}

TEST_F(SettingsManagerTest, TheReleasedCacheLetsGoOfItsRootAndALaterUseStartsAfresh)
{
    CorePlayer& player = first();
    withSettings(player, [&](SettingsManager& settings) {
        Gelmo::GCWeakRef* const root = storeRoot(settings, player.gc());
        ASSERT_TRUE(survivesCollection(root, player.gc())) << "the cache is a root";
        EXPECT_TRUE(settings.access().getCache().isRegistered());
        settings.access().releaseCache();
        EXPECT_FALSE(survivesCollection(root, player.gc())) << "released, and no longer a root";
        EXPECT_EQ(settings.getInt("gain"), 50);
    });
}

} // namespace
