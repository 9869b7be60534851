// SDL2 is loaded only when a window or its sound is asked for: a start that finds no
// display to show a window on decides so without loading the library (and the fifty
// others it pulls in). The window and the sound themselves, once loaded, are the SDL
// backend's and the real-time outputs' tests.
#include "platform/SdlBackend.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

bool sdlLoaded()
{
    void* const handle = dlopen(kSdlLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Unsets the variables for the test's length.
class UnsetVariables {
public:
    explicit UnsetVariables(std::vector<std::string> names)
    {
        for (std::string& name : names) {
            const char* const value = std::getenv(name.c_str());
            m_saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name.c_str());
        }
    }
    ~UnsetVariables()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
        }
    }
    UnsetVariables(const UnsetVariables&) = delete;
    UnsetVariables& operator=(const UnsetVariables&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(SdlLibraryTest, WithNoDisplayTheWindowIsUnavailableAndSdlIsNotLoaded)
{
    if (sdlLoaded())
        GTEST_SKIP() << "an earlier test of this process loaded SDL2";
    if (access("/dev/dri", F_OK) == 0)
        GTEST_SKIP() << "this machine has a graphics card SDL's console driver could use";
    const UnsetVariables unset({"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"});
    EXPECT_FALSE(platform::SdlBackend::available());
    EXPECT_FALSE(sdlLoaded()) << "SDL2 was loaded to find that no window can be shown";
}

} // namespace
