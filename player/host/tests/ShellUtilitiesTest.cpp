// The shell's utilities: the console-message and orientation names, the scale and its
// first answer, the rotation notices a turn apart, and the line and hex helpers.
#include "player/host/AppDescriptor.h"
#include "player/host/ShellUtilities.h"

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/HeadlessBackend.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Screen.h"
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace vello {
namespace {

namespace fs = std::filesystem;

TEST(ShellUtilitiesTest, ConsoleMessageAndOrientationNames)
{
    struct Row {
        int id;
        const char* name;
    };
    for (const Row& row : {Row{1, "IDS_CONSOLE_CASE"}, Row{57, "IDS_CONSOLE_PREFIX_OK"},
                           Row{78, "IDS_CONSOLE_META_POLICY_DEFAULT"}, Row{79, "IDS_<?>"},
                           Row{80, "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT"}, Row{101, "IDS_CONSOLE_USER_ACTION_REQUIRED"},
                           Row{0, "IDS_<?>"}, Row{102, "IDS_<?>"}, Row{-1, "IDS_<?>"}}) {
        EXPECT_STREQ(CTUtilities::stringForLocalizedId(row.id), row.name) << row.id;
    }
    int named = 0;
    for (int id = -10; id < 300; ++id)
        named += std::string(CTUtilities::stringForLocalizedId(id)) != CTUtilities::kUnknownLocalizedId;
    EXPECT_EQ(named, 100);

    struct Orientation {
        int value;
        const char* device;
        const char* interface;
    };
    for (const Orientation& row : {
             Orientation{0, "UIDeviceOrientationUnknown", "UIInterfaceOrientation<?>"},
             Orientation{1, "UIDeviceOrientationPortrait", "UIInterfaceOrientationPortrait"},
             Orientation{2, "UIDeviceOrientationPortraitUpsideDown", "UIInterfaceOrientationPortraitUpsideDown"},
             Orientation{3, "UIDeviceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight"},
             Orientation{4, "UIDeviceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"},
             Orientation{5, "UIDeviceOrientationFaceUp", "UIInterfaceOrientation<?>"},
             Orientation{6, "UIDeviceOrientationFaceDown", "UIInterfaceOrientation<?>"},
             Orientation{7, "UIDeviceOrientation<?>", "UIInterfaceOrientation<?>"},
             Orientation{-1, "UIDeviceOrientation<?>", "UIInterfaceOrientation<?>"},
         }) {
        EXPECT_STREQ(CTUtilities::stringForDeviceOrientation(row.value), row.device) << row.value;
        EXPECT_STREQ(CTUtilities::stringForInterfaceOrientation(row.value), row.interface) << row.value;
    }
}

TEST(ShellUtilitiesTest, TheScaleFollowsTheDisplayModeAndKeepsItsFirstAnswer)
{
    const fs::path folder = fs::temp_directory_path()
                            / ("tarmo-utilities-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    for (const char* mode : {"standard", "high"}) {
        std::ofstream(folder / "Info.plist") << "<plist version=\"1.0\"><dict><key>CTRequestedDisplayResolution</key>"
                                             << "<string>" << mode << "</string></dict></plist>\n";
        platform::Bundle bundle(folder.string());
        const std::unique_ptr<CTAppDescriptor> defaults = CTAppDescriptor::makeDefault(bundle);
        CTAppDescriptor descriptor(bundle, *defaults);
        const bool high = std::string(mode) == "high";
        EXPECT_EQ(CTUtilities::isHighResSupported(&descriptor), high) << mode;
        EXPECT_EQ(CTUtilities::scaleFor(&descriptor, 2.0), high ? 2.0 : 1.0) << mode;
    }
    fs::remove_all(folder);
    EXPECT_EQ(CTUtilities::scaleFor(nullptr, 2.0), 1.0) << "no descriptor";

    // The process's scale is the first answer, whatever the screen says later.
    CTUtilities::setScaleForTesting(std::nullopt);
    platform::Screen::setMain({.scale = 2});
    const double first = CTUtilities::scale();
    EXPECT_EQ(first, CTUtilities::scaleFor(&CTAppDescriptor::activeDescriptor(), 2.0));
    platform::Screen::setMain({.scale = 3});
    EXPECT_EQ(CTUtilities::scale(), first);
    platform::Screen::setMain({});
    CTUtilities::setScaleForTesting(std::nullopt);
}

TEST(ShellUtilitiesTest, ANewOrientationIsStoredWithItsDidNoticeOnALaterTurn)
{
    platform::HeadlessConfig config;
    config.log = [](const std::string&) {};
    platform::HeadlessBackend backend(config, platform::InputScript{});
    std::vector<std::string> seen;
    const auto record = [&](const platform::Notification& notice) {
        EXPECT_EQ(notice.object, CTUtilities::classObject());
        seen.push_back(notice.name + " " + std::to_string(CTUtilities::orientation()));
    };
    platform::ObserverToken will = platform::NotificationCenter::defaultCenter().addObserver(
        CTUtilities::kInterfaceWillRotateNotification, nullptr, record);
    platform::ObserverToken did = platform::NotificationCenter::defaultCenter().addObserver(
        CTUtilities::kInterfaceDidRotateNotification, nullptr, record);

    struct Delegate final : platform::ApplicationDelegate {
        std::vector<std::string>* seen;
        bool didFinishLaunching(platform::Application& application) override
        {
            EXPECT_EQ(CTUtilities::orientation(), 1);
            CTUtilities::interfaceWillRotateToOrientation(1);
            EXPECT_TRUE(seen->empty()) << "the stored orientation posts nothing";
            CTUtilities::interfaceWillRotateToOrientation(3);
            EXPECT_EQ(*seen, std::vector<std::string>{std::string(CTUtilities::kInterfaceWillRotateNotification) + " 1"});
            EXPECT_EQ(CTUtilities::orientation(), 1) << "not before the timer fired";
            EXPECT_FALSE(CTUtilities::orientationIsLandscape());
            platform::Timer::schedule(platform::RunLoop::main(), 0.01, false,
                                      [&application](platform::Timer&) { application.terminate(0); });
            return true;
        }
    };
    const int code = platform::applicationMain(0, nullptr, backend, nullptr, [&](platform::Application&) {
        auto delegate = std::make_unique<Delegate>();
        delegate->seen = &seen;
        return delegate;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{std::string(CTUtilities::kInterfaceWillRotateNotification) + " 1",
                                              std::string(CTUtilities::kInterfaceDidRotateNotification) + " 3"}));
    EXPECT_EQ(CTUtilities::orientation(), 3);
    EXPECT_TRUE(CTUtilities::orientationIsLandscape());
}

TEST(ShellUtilitiesTest, BatteryAndTracerSettings)
{
    EXPECT_FALSE(CTUtilities::establishIOKitConnection());
    EXPECT_EQ(CTUtilities::maxCapacity(), 0.0);
    EXPECT_EQ(CTUtilities::currentCapacity(), 0.0);
    const int tracer = 0;
    CTUtilities::setTracer(&tracer);
    CTUtilities::setTracerDisabled(true);
    EXPECT_EQ(CTUtilities::tracer(), &tracer);
    EXPECT_TRUE(CTUtilities::tracerDisabled());
    CTUtilities::setTracer(nullptr);
    CTUtilities::setTracerDisabled(false);
}

TEST(ShellUtilitiesTest, LinesOfTextsAndFiles)
{
    EXPECT_EQ(linesInString("a\n\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(linesInString(""), std::vector<std::string>{});
    EXPECT_EQ(linesInString("one"), std::vector<std::string>{"one"});
    // A byte-order mark decides the reading.
    const std::vector<uint8_t> utf16le = {0xFF, 0xFE, 'x', 0, '\n', 0, 0xE9, 0};
    EXPECT_EQ(linesInText(utf16le), (std::vector<std::string>{"x", "\xC3\xA9"}));
    const std::vector<uint8_t> utf16be = {0xFE, 0xFF, 0, 'y', 0, '\n', 0, 'z'};
    EXPECT_EQ(linesInText(utf16be), (std::vector<std::string>{"y", "z"}));
    const std::vector<uint8_t> utf8 = {0xEF, 0xBB, 0xBF, 'p', '\n', 'q'};
    EXPECT_EQ(linesInText(utf8), (std::vector<std::string>{"p", "q"}));

    const std::string saved = platform::Bundle::main().bundlePath();
    const fs::path folder = fs::temp_directory_path()
                            / ("tarmo-lines-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    std::ofstream(folder / "names.txt") << "first\nsecond\n";
    platform::Bundle::setMainBundlePath(folder.string());
    EXPECT_EQ(linesInBundleFile("names.txt"), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(linesInBundleFile("missing.txt"), std::nullopt);
    platform::Bundle::setMainBundlePath(saved);
    fs::remove_all(folder);
}

TEST(ShellUtilitiesTest, TheHexStringStopsAtItsLimitAndTheProcessGoesOn)
{
    std::vector<uintptr_t> elements(15);
    std::iota(elements.begin(), elements.end(), uintptr_t(0xABCD00000010));
    const std::string fourteen = hexString(std::span(elements).first(14));
    EXPECT_EQ(fourteen.size(), 126u);
    EXPECT_EQ(fourteen.substr(0, 18), "00000010 00000011 ") << "the low 32 bits, lower case";

    ::testing::internal::CaptureStderr();
    const std::string fifteen = hexString(elements);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fifteen, fourteen);
    EXPECT_EQ(diagnostics, "NSArray.hexString overflow\n");
    EXPECT_EQ(hexString({}), "");
}

TEST(ShellUtilitiesTest, AFatalErrorEndsTheRunOnALaterTurn)
{
    platform::HeadlessConfig config;
    config.log = [](const std::string&) {};
    platform::HeadlessBackend backend(config, platform::InputScript{});
    struct Delegate final : platform::ApplicationDelegate {
        bool didFinishLaunching(platform::Application& application) override
        {
            ::testing::internal::CaptureStderr();
            errorWithTitle("Download Error", "File downloads not supported.", false);
            errorWithTitle("Broken", "Cannot go on.", true);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                      "Download Error: File downloads not supported.\nBroken: Cannot go on.\n");
            EXPECT_EQ(application.exitCode(), 0) << "not in the turn that told it";
            // Should the error not end it, the run ends all the same, with another code.
            platform::Timer::schedule(platform::RunLoop::main(), 1.0, false,
                                      [&application](platform::Timer&) { application.terminate(2); });
            return true;
        }
    };
    const int code = platform::applicationMain(0, nullptr, backend, nullptr,
                                               [](platform::Application&) { return std::make_unique<Delegate>(); });
    EXPECT_EQ(code, 1);
}

} // namespace
} // namespace vello
