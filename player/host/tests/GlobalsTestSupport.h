// A player-wide globals object for one test: a fresh process heap the test owns (no
// exit status), a temporary application bundle with a "Logs" directory, and factories
// that record what the globals make and unmake.
#pragma once

#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/ShellUtilities.h"

#include "memory/GCHeap.h"
#include "platform/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <random>
#include <vector>

namespace vello::test {

// What the recording factories saw, in order.
inline std::vector<std::string>& globalsEvents()
{
    static std::vector<std::string> events;
    return events;
}

inline void recordGlobalsEvent(std::string event)
{
    globalsEvents().push_back(std::move(event));
}

// A factory pair whose objects are tokens: the types are other subsystems' and opaque
// here.
#define TARMO_RECORDING_FACTORY(Type, label)                                                                      \
    ::vello::GlobalsFactory<Type>                                                                                 \
    {                                                                                                             \
        [](::vello::CoreGlobals&) {                                                                               \
            static char token;                                                                                    \
            ::vello::test::recordGlobalsEvent("make " label);                                                     \
            return reinterpret_cast<Type*>(&token);                                                               \
        },                                                                                                        \
            [](Type*) { ::vello::test::recordGlobalsEvent("destroy " label); }                                    \
    }

// The platform's services object of the recording factories.
class RecordingVirtualGlobals : public VirtualGlobals {
public:
    using VirtualGlobals::VirtualGlobals;
    ~RecordingVirtualGlobals() override { recordGlobalsEvent("destroy virtual globals"); }
    void parseConfigLine(const char* line, const char*, int) override
    {
        std::string text(line);
        recordGlobalsEvent("oem line " + text.substr(0, text.find_first_of("\r\n")));
    }
};

inline GlobalsFactories recordingFactories()
{
    GlobalsFactories factories;
    factories.clipboard = TARMO_RECORDING_FACTORY(PlatformEClipboard, "clipboard");
    // A real queue: a player's shutdown closes its clients in it.
    factories.asyncManager = {[](CoreGlobals& globals) {
                                  recordGlobalsEvent("make async manager");
                                  return makeASyncManager(globals);
                              },
        [](ASyncManager* manager) {
            recordGlobalsEvent("destroy async manager");
            destroyASyncManager(manager);
        }};
    factories.security = TARMO_RECORDING_FACTORY(VelloSecurity, "security");
    factories.cameraManager = TARMO_RECORDING_FACTORY(PlatformCameraManager, "camera manager");
    factories.microphoneManager = TARMO_RECORDING_FACTORY(CTMicrophoneManager, "microphone manager");
    factories.speakerManager = TARMO_RECORDING_FACTORY(CTSpeakerManager, "speaker manager");
    factories.proxyServer = TARMO_RECORDING_FACTORY(ProxyServer, "proxy server");
    // A real mixer: a player's shutdown stops its channels in it.
    factories.soundMix = {[](CoreGlobals& globals) {
                              recordGlobalsEvent("make sound mix");
                              return makeSoundMix(globals);
                          },
        [](PlatformSoundMix* mix) {
            recordGlobalsEvent("destroy sound mix");
            destroySoundMix(mix);
        }};
    factories.charsetHandler = TARMO_RECORDING_FACTORY(CharacterSetHandler, "charset handler");
    factories.closeAsyncClients = [](ASyncManager*) { recordGlobalsEvent("close async clients"); };
    factories.virtualGlobals = [](CoreGlobals& globals) -> VirtualGlobals* {
        recordGlobalsEvent("make virtual globals");
        return new RecordingVirtualGlobals(globals);
    };
    factories.player = [](CoreGlobals& globals, Gelmo::GC* gc) { return new CorePlayer(&globals, gc); };
    return factories;
}

class GlobalsTest : public ::testing::Test {
protected:
    GlobalsTest()
    {
        namespace fs = std::filesystem;
        m_savedBundle = platform::Bundle::main().bundlePath();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_bundle = fs::temp_directory_path()
                   / ("tarmo-globals-" + std::to_string(std::random_device()()) + "-" + test->test_suite_name() + "-"
                      + test->name());
        fs::remove_all(m_bundle);
        // The logs go to the user data directory, below a home of the test's own.
        if (const char* home = std::getenv("HOME"))
            m_savedHome = home;
        ::setenv("HOME", (m_bundle / "home").c_str(), 1);
        fs::create_directories(logs());
        platform::Bundle::setMainBundlePath(m_bundle.string());
        globalsEvents().clear();
        // A test that failed half-way may have left its heap behind.
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
    }

    ~GlobalsTest() override
    {
        while (m_globals && m_globals->playerRefCount > 0)
            m_globals->release();
        m_globals.reset();
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        CoreGlobals::setLogMask(0);
        // A scale a test set is forgotten with the test.
        CTUtilities::setScaleForTesting(std::nullopt);
        platform::Bundle::setMainBundlePath(m_savedBundle);
        if (m_savedHome)
            ::setenv("HOME", m_savedHome->c_str(), 1);
        else
            ::unsetenv("HOME");
        std::filesystem::remove_all(m_bundle);
    }

    // Globals over the test's heap, initialised, with the recording factories.
    CTGlobals& makeGlobals()
    {
        m_globals = std::make_unique<CTGlobals>();
        m_globals->factories = recordingFactories();
        m_globals->init();
        return *m_globals;
    }

    // Globals that read these configuration files (none: no file) at their first
    // reference, which this takes.
    CTGlobals& buildWith(const std::optional<std::string>& admin, const std::optional<std::string>& oem)
    {
        writeBundleFile("bks.cfg", admin);
        writeBundleFile("oem.cfg", oem);
        CTGlobals& globals = makeGlobals();
        globals.addRef();
        return globals;
    }

    // Writes a file of the bundle; none removes it.
    void writeBundleFile(const std::string& name, const std::optional<std::string>& contents)
    {
        const auto path = m_bundle / name;
        std::filesystem::remove(path);
        if (contents)
            std::ofstream(path, std::ios::binary) << *contents;
    }

    // The contents of a file, or none when it does not exist.
    static std::optional<std::string> fileContents(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path bundle() const { return m_bundle; }
    std::filesystem::path logs() const { return m_bundle / "home" / "Documents" / "Logs"; }

    std::unique_ptr<CTGlobals> m_globals;

private:
    std::filesystem::path m_bundle;
    std::string m_savedBundle;
    std::optional<std::string> m_savedHome;
};

} // namespace vello::test
