// What an SDL window on an X server shows (tests run under `xvfb-run`), read back from the
// server as 32-bit pixels, blue, green, red and an unused byte in memory order.
#pragma once

// Before Xlib, whose macros (None, Bool) would rename the test framework's own names.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

namespace detail {

// The 8 bits of a component under its mask.
inline uint8_t component(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long bits = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / bits);
}

// A read of a window not yet shown fails with an X error, which must not end the test.
inline int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace detail

// The window's top-left `width` x `height` pixels, or nothing when it is not an X11
// window or cannot be read (yet).
inline std::optional<std::vector<uint8_t>> readX11Window(SDL_Window* window, uint32_t width, uint32_t height)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    Display* display = info.info.x11.display;
    XSetErrorHandler(detail::ignoreXError);
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0xff);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, int(x), int(y));
            uint8_t* out = &pixels[(size_t(y) * width + x) * 4];
            out[0] = detail::component(pixel, image->blue_mask);
            out[1] = detail::component(pixel, image->green_mask);
            out[2] = detail::component(pixel, image->red_mask);
        }
    }
    XDestroyImage(image);
    return pixels;
}

} // namespace testsupport
