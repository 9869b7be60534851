#include "player/core/CString.h"
#include "player/core/CharsetTable.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "player/movie/ScriptPlayer.h"
#include "player/core/StringRep16.h"
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerCapabilities.h"
#include "player/host/tests/GlobalsTestSupport.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vello {
namespace {

// A host with fixed texts that records what the player asks of it.
class TestHostPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;

    std::string localizedText(int number) override
    {
        m_textsAsked.push_back(number);
        return "[text " + std::to_string(number) + "] ";
    }
    std::string hostDetailsText(int swfVersion) override
    {
        return "&M=Tarmo Host&R=320x480&V" + std::to_string(swfVersion);
    }
    void setCapabilitiesProperties(CapabilitiesRecord& record, CapabilitiesGetter& getter) override
    {
        CorePlayer::setCapabilitiesProperties(record, getter);
        m_capabilities.push_back(record);
    }

    std::vector<int> m_textsAsked;
    std::vector<CapabilitiesRecord> m_capabilities;
};

class PlayerChecksTest : public test::GlobalsTest {
protected:
    PlayerChecksTest()
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = [](CoreGlobals& g, Gelmo::GC* gc) -> CorePlayer* {
            return new TestHostPlayer(&g, gc);
        };
        m_player = static_cast<TestHostPlayer*>(globals.createPlayer(nullptr));
    }
    ~PlayerChecksTest() override { CorePlayer::destroy(m_player); }

    TestHostPlayer& player() { return *m_player; }
    CoreGlobals& globals() { return *m_globals; }

    std::string policyLog() const
    {
        std::ifstream in(logs() / "policyfiles.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TestHostPlayer* m_player = nullptr;
};

TEST_F(PlayerChecksTest, SettingNames)
{
    struct Case {
        int quality;
        bool best;
        const char* name;
    };
    for (const Case& c : {Case{0, false, "LOW"}, Case{1, true, "MEDIUM"}, Case{2, false, "HIGH"}, Case{2, true, "BEST"},
                          Case{3, false, nullptr}}) {
        player().stage().m_quality = c.quality;
        player().stage().m_bestQuality = c.best;
        const char* name = player().checks().qualityName();
        EXPECT_STREQ(name ? name : nullptr, c.name) << c.quality << " " << c.best;
    }
    const char* access[] = {"", "always", "never", "sameDomain"};
    for (int mode = 0; mode < 4; ++mode) {
        player().security().m_scriptAccess = mode;
        EXPECT_STREQ(player().checks().allowScriptAccessName(), access[mode]);
    }
    const char* networking[] = {"all", "internal", "none"};
    for (int mode = 0; mode < 3; ++mode) {
        player().security().m_networkingMode = mode;
        EXPECT_EQ(player().security().allowNetworkingMode(), mode);
        EXPECT_STREQ(player().checks().allowNetworkingName(), networking[mode]);
    }
}

TEST_F(PlayerChecksTest, TrustedCallers)
{
    test::TestSecurityContexts contexts(player());
    SecurityContext& application = *contexts.make(kSandboxApplication, 10);
    SecurityContext& remote = *contexts.make(kSandboxRemote, 10);
    EXPECT_TRUE(player().checks().isTrustedCaller(&application)) << "no gesture needed";
    EXPECT_FALSE(player().checks().isTrustedCaller(&remote));
    player().pointer().m_userEvent = true;
    EXPECT_TRUE(player().checks().isTrustedCaller(&remote));
    player().pointer().m_userEvent = false;
    globals().overrideUserInvokedActions = true;
    EXPECT_TRUE(player().checks().isTrustedCaller(&remote));
    globals().overrideUserInvokedActions = false;
    player().pointer().m_userInvokedRequest = true;
    EXPECT_TRUE(player().checks().isTrustedCaller(&remote));
}

TEST_F(PlayerChecksTest, NavigationBySandboxAndGesture)
{
    test::TestSecurityContexts contexts(player());
    struct Case {
        int sandbox;
        bool userInitiated;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {0, false, "mailto:a@b.example", false},
        {0, true, "mailto:a@b.example", true},
        {0, true, "HTTPS://x.example/", true},
        {0, true, "file:///etc", false},
        {1, true, "FILE:/tmp/a", true},
        {2, true, "file:x", true},
        {3, false, "http://x.example/", false},
        {4, false, "anything:at-all", true},
        {5, false, "tel:123", true},
        {5, false, "App-Storage:/x", true},
        {5, true, "meetroom:x", false},
    };
    for (const Case& c : cases) {
        SecurityContext* const context = contexts.make(c.sandbox, 10);
        ASSERT_EQ(context->getSandboxType(), c.sandbox);
        EXPECT_EQ(player().checks().navigationAllowed(c.url, context, c.userInitiated), c.allowed)
            << c.sandbox << " " << c.userInitiated << " " << c.url;
    }
}

TEST_F(PlayerChecksTest, PortsTargetsAndNetworkUrls)
{
    struct Port {
        int port;
        int protocol;
        bool allowed;
    };
    for (const Port& c : {Port{21, 0, false}, Port{21, 1, true}, Port{20, 1, true}, Port{22, 1, false},
                          Port{103, 0, false}, Port{8080, 0, true}, Port{0, 0, true}, Port{25, 2, true},
                          Port{80, 0, true}}) {
        EXPECT_EQ(PlayerChecks::isPortAllowed(c.port, c.protocol), c.allowed) << c.port << " " << c.protocol;
    }
    EXPECT_TRUE(PlayerChecks::isNetworkUrl("HTTP://x"));
    EXPECT_TRUE(PlayerChecks::isNetworkUrl("rtmp://x"));
    EXPECT_FALSE(PlayerChecks::isNetworkUrl("file:///x"));
    for (const char* self : {"", "_self", "_PARENT", "_TOP"})
        EXPECT_TRUE(PlayerChecks::isWindowTargetSelf(self)) << self;
    EXPECT_FALSE(PlayerChecks::isWindowTargetSelf("_blank"));
    EXPECT_TRUE(PlayerChecks::isPrintTarget("PrintAsBitmap:_root"));
    EXPECT_TRUE(PlayerChecks::isPrintTarget("print:1"));
    EXPECT_FALSE(PlayerChecks::isPrintTarget("_print"));
    EXPECT_EQ(player().checks().filterUrlThroughHost("http://x.example/a"), "http://x.example/a");
}

TEST_F(PlayerChecksTest, PolicyFileMessages)
{
    // Every output off: nothing is formatted, not even the host text asked for.
    player().checks().logPolicyFileMessage(2, false, "%s", "quiet");
    EXPECT_TRUE(player().m_textsAsked.empty());

    globals().policyFileTrace = true;
    testing::internal::CaptureStderr();
    player().checks().logPolicyFileMessage(1, true, "never %d", 1);
    player().checks().logPolicyFileMessage(2, false, "loaded %s:%d", "a.example", 843);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stderrText, "[text 58] loaded a.example:843\n");
    EXPECT_EQ(policyLog(), "");

    testing::internal::CaptureStderr();
    player().checks().logPolicyFileMessage(3, true, "denied");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[text 59] denied\n");
    EXPECT_EQ(policyLog(), "[text 59] denied\n");

    // Level 0 goes to the file only.
    testing::internal::CaptureStderr();
    player().checks().logPolicyFileMessage(0, true, "first");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(policyLog(), "[text 59] denied\n[text 57] first\n");
}

TEST_F(PlayerChecksTest, BitmapLimitsFollowTheVersionInForce)
{
    struct Case {
        int width;
        int height;
        int version;
        bool valid;
    };
    const Case cases[] = {
        {2880, 2880, 9, true}, {2881, 1, 9, false},  {1, 2881, 6, false},    {8191, 2048, 10, true},
        {4096, 4095, 10, true}, {4096, 4096, 10, false}, {8192, 1, 10, false}, {-1, 1, 10, false},
        {1, -1, 9, false},     {0, 0, 10, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CorePlayer::isValidBitmapSize(c.width, c.height, c.version), c.valid)
            << c.width << "x" << c.height << " SWF " << c.version;
    }
    player().version().setRootSwfVersion(10);
    player().version().setCurrentSwfVersion(0);
    EXPECT_EQ(player().maxBitmapWidth(), 8192);
    EXPECT_TRUE(player().bitmapSizeAllowed(4000, 4000));
    // A SWF 6 action block running inside a SWF 10 root.
    player().version().setCurrentSwfVersion(6);
    EXPECT_EQ(player().version().currentSwfVersion(), 6);
    EXPECT_EQ(player().maxBitmapWidth(), 2880);
    EXPECT_EQ(player().maxBitmapHeight(), 2880);
    EXPECT_FALSE(player().bitmapSizeAllowed(4000, 4000));
}

TEST_F(PlayerChecksTest, ContextVersionAndOwner)
{
    // A context's owner word is its movie.
    test::TestSecurityContexts contexts(player());
    ScriptPlayer rootMovie;
    ScriptPlayer ownMovie;
    SecurityContext& root = *contexts.make(kSandboxRemote, 9, "movie", rootMovie.getHandle());
    SecurityContext& current = *contexts.make(kSandboxRemote, 7);
    SecurityContext& owned = *contexts.make(kSandboxRemote, 7, "movie", ownMovie.getHandle());
    EXPECT_EQ(player().checks().contextSwfVersion(nullptr), 0);
    EXPECT_EQ(player().checks().contextOwner(nullptr, true), 0u);
    player().security().setRootSecurityContext(&root);
    EXPECT_EQ(player().checks().contextSwfVersion(nullptr), 9);
    player().security().setCurrentContext(&current);
    EXPECT_EQ(player().checks().contextSwfVersion(nullptr), 7);
    EXPECT_EQ(player().checks().contextOwner(nullptr, true), uintptr_t(&rootMovie)) << "the root's word stands in";
    EXPECT_EQ(player().checks().contextOwner(nullptr, false), 0u);
    EXPECT_EQ(player().checks().contextOwner(&owned, false), uintptr_t(&ownMovie));
    player().security().setCurrentContext(nullptr);
    player().security().setRootSecurityContext(nullptr);
}

TEST_F(PlayerChecksTest, ServerStringSumsTheCapabilitiesUp)
{
    globals().avHardwareDisable = true;
    globals().screenDPI = 72;
    player().version().setRootSwfVersion(10);
    buildServerString(player());
    EXPECT_EQ(std::string(player().version().m_serverString.c_str()),
              "A=t&SA=t&SV=t&EV=t&MP3=t&AE=t&VE=t&ACC=f&PR=f&SP=f&SB=f&DEB=f"
              "&V=TARMO%2010%2C2%2C153%2C1&M=Tarmo%20Host&R=320x480&V10"
              "&PT=Desktop&AVD=t&LFD=f&WD=t&TLS=t&ML=5.1&DP=72");
}

TEST_F(PlayerChecksTest, CapabilitiesAndVersionVariable)
{
    globals().debuggerEnabled = true;
    globals().localFileReadDisable = true;
    ScriptObject* capabilities = player().newScriptObject();
    CapabilitiesGetter getter{&player(), nullptr, capabilities, 0, false};
    fillCapabilities(getter);
    fillCapabilities(getter);
    ASSERT_EQ(player().m_capabilities.size(), 1u) << "the object is filled once";
    const CapabilitiesRecord& record = player().m_capabilities.front();
    EXPECT_STREQ(record.version, "TARMO 10,2,153,1");
    EXPECT_TRUE(record.hasAudio && record.hasStreamingAudio && record.hasStreamingVideo && record.hasEmbeddedVideo
                && record.hasMP3 && record.hasAudioEncoder && record.hasVideoEncoder);
    EXPECT_FALSE(record.hasAccessibility || record.hasPrinting || record.hasScreenPlayback
                 || record.hasScreenBroadcast || record.isEmbeddedInPeltra || record.avHardwareDisable);
    EXPECT_TRUE(record.isDebugger && record.localFileReadDisable && record.windowlessDisable && record.hasTLS);
    EXPECT_STREQ(record.playerType, "Desktop");
    EXPECT_STREQ(record.maxLevelIDC, "5.1");
    EXPECT_EQ(record.screenDPI, 72u);

    ScriptObject* root = player().newScriptObject();
    setVersionVariable(player(), root);
    ScriptProperty* version = root->findMemberByName("$version");
    ASSERT_NE(version, nullptr);
    char* text = version->m_value.stringRep()->toUTF8CString();
    EXPECT_STREQ(text, "TARMO 10,2,153,1");
    freeCString(text);
}

TEST_F(PlayerChecksTest, AConfiguredAVHardwareDisableReachesTheCapabilitiesObject)
{
    globals().avHardwareDisable = true;
    CapabilitiesRecord record;
    ScriptObject* capabilities = player().newScriptObject();
    player().fillCapabilitiesObject(record, capabilities);
    ScriptProperty* member = capabilities->findMemberByName("avHardwareDisable");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->m_value.word(), ScriptAtom::kTrue);
}

TEST_F(PlayerChecksTest, TheStandardFactoryMakesTheCharacterSetTable)
{
    const GlobalsFactories standard;
    CharacterSetHandler* handler = standard.charsetHandler.make(globals());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->lookupOrMinusOne("Shift_JIS"), 932);
    standard.charsetHandler.unmake(handler);
    EXPECT_EQ(handler, nullptr);
}

} // namespace
} // namespace vello
