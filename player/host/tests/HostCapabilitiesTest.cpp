// The host's device answers and commands: the language code, the operating-system
// description, the capabilities members and query string, the FSCommands and the URLs
// opened outside, and the Linux host answering through them.
#include "GlobalsTestSupport.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
#include "player/host/HostCapabilities.h"
#include "player/host/InertServices.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/ShellUtilities.h"
#include "player/objects/ScriptObject.h"

#include "memory/Locale.h"
#include "net/http/ProxyServer.h"

#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/HeadlessBackend.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vello {
namespace {

HostDevice phone()
{
    HostDevice device;
    device.model = "Tarmo";
    device.systemName = "Linux";
    device.systemVersion = "1.0";
    device.screenSize = {320, 480};
    device.applicationFrameSize = {320, 460};
    device.preferredLanguages = "en-GB;fr";
    device.languageCode = languageCodeFor(device.preferredLanguages);
    return device;
}

TEST(HostCapabilitiesTest, LanguageCodes)
{
    struct Row {
        const char* list;
        const char* code;
    };
    for (const Row& row : {Row{"zh-Hant", "zh-TW"}, Row{"zh-Hans", "zh-CN"}, Row{"zh-Hant-TW;en", "zh-TW"},
                           Row{"zh_Hans", "zh-CN"}, Row{"en-GB;fr", "xu"}, Row{"EN", "xu"}, Row{"fr;de", "fr"},
                           Row{"nl", "nl"}, Row{"en", "en"}, Row{"pt-BR", "xu"}, Row{"", "xu"}, Row{"x", "xu"},
                           Row{";fr", "xu"}}) {
        EXPECT_EQ(languageCodeFor(row.list), row.code) << '"' << row.list << '"';
    }
    // The process's code, once.
    const std::string& code = languageCode();
    EXPECT_EQ(&languageCode(), &code);
    EXPECT_EQ(code, languageCodeFor(Gelmo::preferredLanguages()));
}

TEST(HostCapabilitiesTest, OperatingSystemDescription)
{
    HostDevice device = phone();
    EXPECT_EQ(osDescription(device, false), "Linux 1.0 Tarmo");
    EXPECT_EQ(osDescription(device, true), "Linux%201%2E0%20Tarmo");
    device.systemVersion.clear();
    EXPECT_EQ(osDescription(device, false), "Linux Tarmo") << "an empty part is skipped";
    device.systemName.clear();
    device.model = "T\xC3\xA9";
    EXPECT_EQ(osDescription(device, true), "T%C3%A9");
    device.model.clear();
    EXPECT_EQ(osDescription(device, true), "");
}

TEST(HostCapabilitiesTest, ScreenDpiAndTheRunningDevice)
{
    struct Row {
        const char* name;
        int idiom;
        const char* version;
        double screenScale;
        double shellScale;
        int32_t dpi;
    };
    for (const Row& row : {Row{"tablet at scale 2", 1, "5.0", 2, 2, 132}, Row{"phone at scale 2", 0, "5.0", 2, 2, 326},
                           Row{"phone drawn at 1 on a scale-2 screen", 0, "5.0", 2, 1, 163},
                           Row{"scale 1", 0, "5.0", 1, 1, 163}, Row{"system 3.2", 1, "3.2", 2, 2, 163}}) {
        HostDevice device = phone();
        device.idiom = row.idiom;
        device.systemVersion = row.version;
        device.screenScale = row.screenScale;
        device.shellScale = row.shellScale;
        EXPECT_EQ(screenDpi(device), row.dpi) << row.name;
    }

    // The headless device and screen a run describes.
    platform::Device::setCurrent({.model = "iPad", .systemName = "iPhone OS", .systemVersion = "3.2", .idiom = 1});
    platform::Screen::setMain({.size = {768, 1024}, .scale = 2});
    CTUtilities::setScaleForTesting(2.0);
    const HostDevice device = HostDevice::current();
    EXPECT_EQ(device.model, "iPad");
    EXPECT_EQ(device.idiom, 1);
    EXPECT_EQ(device.screenSize, (platform::Size{768, 1024}));
    EXPECT_EQ(device.screenScale, 2.0);
    EXPECT_EQ(device.shellScale, 2.0);
    EXPECT_EQ(device.languageCode, languageCode());
    EXPECT_EQ(screenDpi(device), 163);
    EXPECT_EQ(osDescription(device, false), "iPhone OS 3.2 iPad");
    CTUtilities::setScaleForTesting(std::nullopt);
    platform::Screen::setMain({});
    platform::Device::setCurrent({});
}

TEST(HostCapabilitiesTest, TheQueryStringHasItsFormat)
{
    HostDevice device = phone();
    EXPECT_EQ(platformQueryString(8, device),
              "&M=Brakemoor%20iOS&R=320x460&COL=color&AR=1.0&OS=Linux%201%2E0%20Tarmo&L=xu&LS=en-GB;fr");
    device.preferredLanguages.clear();
    device.languageCode = languageCodeFor("");
    device.applicationFrameSize = {320.7, 459.9};
    EXPECT_EQ(platformQueryString(10, device),
              "&M=Quenby%20iOS&R=320x459&COL=color&AR=1.0&OS=Linux%201%2E0%20Tarmo&L=xu&LS=");
}

TEST(HostCapabilitiesTest, TheUrlOpenedOutside)
{
    struct Row {
        const char* url;
        const char* variables;
        std::optional<std::string> opened;
    };
    const Row rows[] = {
        {"  http://a/b", "x=1", "http://a/b?x=1"},
        {"\t\r\nhttp://a/b?y=2", "x=1", "http://a/b?y=2?x=1"},
        {"http://a/b?x=1", "x=1", "http://a/b?x=1"},
        {"http://a/b?x=1", "X=1", "http://a/b?x=1?X=1"},
        {"http://a/b", nullptr, "http://a/b"},
        {"http://a/b c#top", nullptr, "http://a/b%20c#top"},
        {"http://a/100%", nullptr, "http://a/100%25"},
        {"http://a/\xC3\xA9", nullptr, "http://a/%C3%A9"},
        {"http://a/\xFF", nullptr, std::nullopt},
        {nullptr, nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url ? row.url : "(none)");
        EXPECT_EQ(outsideUrl(row.url, row.variables), row.opened);
    }
    EXPECT_FALSE(openUrlOutside("http://a/b", nullptr)) << "no application";

    std::vector<std::string> log;
    platform::HeadlessConfig config;
    config.log = [&](const std::string& line) { log.push_back(line); };
    platform::HeadlessBackend backend(config, platform::InputScript{});
    struct Delegate final : platform::ApplicationDelegate {
        bool didFinishLaunching(platform::Application& application) override
        {
            EXPECT_FALSE(openUrlOutside("  http://a/b", "x=1")) << "the backend refuses";
            application.terminate(0);
            return true;
        }
    };
    EXPECT_EQ(platform::applicationMain(0, nullptr, backend, nullptr,
                                        [](platform::Application&) { return std::make_unique<Delegate>(); }),
              0);
    EXPECT_NE(std::find(log.begin(), log.end(), "openURL http://a/b?x=1"), log.end());
}

class HostPlayerTest : public test::GlobalsTest {
protected:
    HostPlayerTest()
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = &LinuxPlayer::createHeadless;
        m_player = static_cast<LinuxPlayer*>(globals.createPlayer(nullptr));
    }
    ~HostPlayerTest() override
    {
        m_player->shutdown();
        CorePlayer::destroy(m_player);
    }

    std::string textMember(ScriptObject* object, const char* name)
    {
        ScriptProperty* member = object->findMemberByName(name);
        if (!member || !member->m_value.stringRep())
            return "(none)";
        char* text = member->m_value.stringRep()->toUTF8CString();
        std::string out = text;
        freeCString(text);
        return out;
    }
    double numberMember(ScriptObject* object, const char* name)
    {
        ScriptProperty* member = object->findMemberByName(name);
        if (!member)
            return -1;
        const ScriptAtom& value = member->m_value;
        return value.tag() == ScriptAtom::kInteger ? value.intValue() : value.numberValue();
    }

    LinuxPlayer* m_player = nullptr;
};

TEST_F(HostPlayerTest, CapabilitiesMembers)
{
    HostDevice device = phone();
    device.shellScale = 2;
    ScriptObject* capabilities = m_player->newScriptObject();
    fillPlatformCapabilities(*m_player, capabilities, 8, device);
    EXPECT_EQ(numberMember(capabilities, "screenResolutionX"), 640);
    EXPECT_EQ(numberMember(capabilities, "screenResolutionY"), 960);
    EXPECT_EQ(numberMember(capabilities, "pixelAspectRatio"), 1);
    EXPECT_EQ(numberMember(capabilities, "screenDPI"), 163);
    EXPECT_EQ(textMember(capabilities, "os"), "Linux 1.0 Tarmo");
    EXPECT_EQ(textMember(capabilities, "screenColor"), "color");
    EXPECT_EQ(textMember(capabilities, "language"), "xu");
    EXPECT_EQ(textMember(capabilities, "cpuArchitecture"), "ARM");
    EXPECT_EQ(textMember(capabilities, "manufacturer"), "Brakemoor iOS");
    for (const auto& [name, value] : {std::pair{"hasIME", false}, std::pair{"supports32BitProcesses", true},
                                      std::pair{"supports64BitProcesses", false}}) {
        ScriptProperty* member = capabilities->findMemberByName(name);
        ASSERT_NE(member, nullptr) << name;
        EXPECT_EQ(member->m_value.word(), value ? ScriptAtom::kTrue : ScriptAtom::kFalse) << name;
    }
    ScriptProperty* languages = capabilities->findMemberByName("languages");
    ASSERT_NE(languages, nullptr);
    auto* array = static_cast<ScriptObject*>(languages->m_value.untaggedPointer());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->getLength(), 2u);
    EXPECT_EQ(textMember(array, "0"), "en-GB");
    EXPECT_EQ(textMember(array, "1"), "fr") << "every entry, not only the first";

    device.preferredLanguages.clear();
    ScriptObject* newer = m_player->newScriptObject();
    fillPlatformCapabilities(*m_player, newer, 10, device);
    EXPECT_EQ(textMember(newer, "manufacturer"), "Quenby iOS");
    ScriptProperty* none = newer->findMemberByName("languages");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(static_cast<ScriptObject*>(none->m_value.untaggedPointer())->getLength(), 0u);
}

TEST_F(HostPlayerTest, FSCommands)
{
    DisplayList* stage = m_player->mainDisplayList();
    ASSERT_NE(stage, nullptr);
    stage->stageFlags = DisplayList::kShowAll | DisplayList::kAlignTop | DisplayList::kAlignLeft;
    stage->showDefaultMenu = 0;
    struct Row {
        const char* command;
        const char* argument;
        int answer;
    };
    for (const Row& row : {Row{"allowscale", "false", 0}, Row{"quit", nullptr, 0}, Row{"FSCommand:quit", nullptr, 0},
                           Row{"FSCommand:exec", "/bin/sh", 0}, Row{"FSCommand:fullscreen", "toggle", 1},
                           Row{"FSCommand:trapAllKeys", "true", 1}, Row{"FSCommand:somethingElse", "", 1}}) {
        EXPECT_EQ(m_player->platformFSCommand(row.command, row.argument, false), row.answer) << row.command;
    }
    EXPECT_EQ(stage->stageFlags, DisplayList::kShowAll | DisplayList::kAlignTop | DisplayList::kAlignLeft)
        << "no command so far touches the stage";

    EXPECT_EQ(m_player->platformFSCommand("FSCOMMAND:ALLOWSCALE", "false", false), 1);
    EXPECT_EQ(stage->stageFlags, DisplayList::kNoScale) << "the alignment goes too";
    EXPECT_EQ(m_player->platformFSCommand("fscommand:allowScale", "2", false), 1);
    EXPECT_EQ(stage->stageFlags, DisplayList::kShowAll);
    EXPECT_EQ(m_player->platformFSCommand("FSCommand:showmenu", "yes", false), 1);
    EXPECT_EQ(stage->showDefaultMenu, 1);
    EXPECT_EQ(m_player->platformFSCommand("FSCommand:showmenu", "0", false), 1);
    EXPECT_EQ(stage->showDefaultMenu, 0);
}

TEST_F(HostPlayerTest, TheLinuxHostAnswersThroughThem)
{
    EXPECT_EQ(m_player->localizedText(57), "IDS_CONSOLE_PREFIX_OK");
    EXPECT_FALSE(m_player->openNavigationUrl("https://example.org/"));
    EXPECT_TRUE(m_player->hostDetailsText(10).starts_with("&M=Quenby%20iOS&R="));
    ScriptObject* capabilities = m_player->newScriptObject();
    m_player->addPlatformCapabilities(capabilities, 10);
    EXPECT_EQ(textMember(capabilities, "language"), languageCode());

    platform::Screen::setMain({.size = {321, 481}});
    for (const auto& [scale, width, height] : {std::tuple{1.0, 321, 481}, std::tuple{1.5, 481, 721}}) {
        CTUtilities::setScaleForTesting(scale);
        int32_t w = 0;
        int32_t h = 0;
        m_player->getScreenPixelSize(&w, &h);
        EXPECT_EQ(w, width) << scale;
        EXPECT_EQ(h, height) << scale;
    }
    CTUtilities::setScaleForTesting(std::nullopt);
    platform::Screen::setMain({});

    m_player->hostCommand("FSCommand:showmenu", "true", false);
    EXPECT_FALSE(m_player->quitCommandReceived());
}

TEST_F(HostPlayerTest, TheServicesThisHostLacksAnswerNo)
{
    // Keyboard.capsLock and Keyboard.numLock ask these.
    EXPECT_FALSE(m_player->isKeyToggled(20));
    EXPECT_FALSE(m_player->isKeyToggled(144));
    auto* actions = dynamic_cast<OsXDoActionsManager*>(m_player->m_doActions.get());
    ASSERT_NE(actions, nullptr);
    EXPECT_FALSE(actions->isActive());
    EXPECT_FALSE(actions->hasPendingActions());
    EXPECT_FALSE(actions->threadRunning());
    EXPECT_TRUE(actions->lockValid());
    EXPECT_FALSE(m_player->doActionsActive());
    EXPECT_EQ(m_player->debugger(), nullptr) << "no debugger, so every debugger question answers no";
    // The proxy settings are read once and never watched.
    ProxyServer* proxy = ProxyServer::processProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->startMonitoring(&ProxyServer::settingsChanged), ProxyServer::kMonitoringNotSupported);
}

} // namespace
} // namespace vello
