// The SDL2 window backend on a real X server (run under `xvfb-run`): what the window
// shows, read back from the server, is each presented frame pixel for pixel.
#include "platform/SdlBackend.h"
#include "platform/tests/CounterApplication.h"

// Before Xlib, whose macros (None, Bool) would rename the test framework's own names.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::SdlBackend;
using platform::testing::counterPixels;
using platform::testing::kCounterHeight;
using platform::testing::kCounterWidth;

// A read of a window not yet shown fails with an X error, which must not end the test.
int g_xErrors = 0;
int countXError(Display*, XErrorEvent*)
{
    ++g_xErrors;
    return 0;
}

// The 8 bits of a component under its mask.
uint8_t component(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long bits = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    return uint8_t(value * 255 / bits);
}

// The first pixel of the window that differs from counter frame n, or an empty text.
std::string firstDifference(SDL_Window* window, uint32_t n)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return "not an X11 window";
    Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, kCounterWidth, kCounterHeight, AllPlanes, ZPixmap);
    if (!image)
        return "the window could not be read";
    const std::vector<uint8_t> expected = counterPixels(n);
    std::string difference;
    for (uint32_t y = 0; y < kCounterHeight && difference.empty(); ++y) {
        for (uint32_t x = 0; x < kCounterWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, int(x), int(y));
            const uint8_t* want = &expected[(size_t(y) * kCounterWidth + x) * 4];
            if (component(pixel, image->blue_mask) != want[0] || component(pixel, image->green_mask) != want[1]
                || component(pixel, image->red_mask) != want[2]) {
                difference = "pixel " + std::to_string(x) + "," + std::to_string(y);
                break;
            }
        }
    }
    XDestroyImage(image);
    return difference;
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
    XSetErrorHandler(countXError);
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
