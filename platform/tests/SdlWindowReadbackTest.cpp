// The SDL2 window backend on a real X server (run under `xvfb-run`): what the window
// shows, read back from the server, is each presented frame pixel for pixel.
#include "platform/SdlBackend.h"
#include "platform/tests/CounterApplication.h"

#include "testsupport/X11WindowReadback.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::SdlBackend;
using platform::testing::counterPixels;
using platform::testing::kCounterHeight;
using platform::testing::kCounterWidth;

// The first pixel of the window that differs from counter frame n, or an empty text.
std::string firstDifference(SDL_Window* window, uint32_t n)
{
    const auto shown = testsupport::readX11Window(window, kCounterWidth, kCounterHeight);
    if (!shown)
        return "the window could not be read";
    const std::vector<uint8_t> expected = counterPixels(n);
    for (size_t i = 0; i < shown->size(); i += 4) {
        if ((*shown)[i] != expected[i] || (*shown)[i + 1] != expected[i + 1] || (*shown)[i + 2] != expected[i + 2]) {
            const size_t pixel = i / 4;
            return "pixel " + std::to_string(pixel % kCounterWidth) + "," + std::to_string(pixel / kCounterWidth);
        }
    }
    return {};
}

TEST(SdlWindowReadbackTest, TheWindowShowsEachPresentedFramePixelForPixel)
{
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The software renderer writes the frame into the window with the X server's own
    // requests, so the server holds it once the present returns.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    if (!SdlBackend::available())
        GTEST_SKIP() << "no X server to show the window: " << SDL_GetError();
    std::vector<std::string> differences;
    SdlBackend* shown = nullptr;
    platform::SdlConfig config;
    config.log = [](const std::string&) {};
    config.framePresented = [&](uint64_t frame, const platform::Image*, uint32_t) {
        // The first frames may come while the server is still mapping the window.
        if (frame < 5)
            return;
        const std::string difference =
            firstDifference(static_cast<SDL_Window*>(shown->nativeWindow()), uint32_t(frame));
        if (!difference.empty())
            differences.push_back("frame " + std::to_string(frame) + ": " + difference);
    };
    auto backend = SdlBackend::create(std::move(config));
    ASSERT_TRUE(backend);
    shown = backend.get();
    char name[] = "test";
    char* argv[] = {name, nullptr};
    const int code = platform::applicationMain(1, argv, *backend, nullptr, [](platform::Application&) {
        return std::make_unique<platform::testing::CounterDelegate>(24);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(backend->framesPresented(), 24u);
    EXPECT_EQ(differences, std::vector<std::string>{});
}

} // namespace
