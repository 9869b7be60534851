// A test application that presents a frame counter 24 times a second: frame n is a
// 320 × 480 image whose pixels are blue n, green 3n plus a pattern across the row, red 7.
#pragma once

#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/Layer.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "platform/View.h"
#include "platform/Window.h"

#include <cstdint>
#include <vector>

namespace platform::testing {

constexpr uint32_t kCounterWidth = 320;
constexpr uint32_t kCounterHeight = 480;

// Frame n: blue n, green 3n plus a pattern across the row, red 7.
inline std::vector<uint8_t> counterPixels(uint32_t n)
{
    std::vector<uint8_t> pixels(size_t(kCounterWidth) * kCounterHeight * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(n);
        pixels[i + 1] = uint8_t(3 * n + i / 4 % 5);
        pixels[i + 2] = 7;
        pixels[i + 3] = 255;
    }
    return pixels;
}

class CounterView final : public platform::View {
public:
    using View::View;
    void displayLayer(platform::Layer& layer) override
    {
        const auto pixels = counterPixels(counter);
        layer.setContents(
            platform::Image::copyOf(pixels.data(), kCounterWidth, kCounterHeight, kCounterWidth * 4, PixelLayout::Xrgb32));
    }
    uint32_t counter = 0;

private:
    ~CounterView() override = default;
};

// Presents a frame counter 24 times a second and ends the run with `exitCode` after
// `lastFrame` frames (never with 0).
class CounterDelegate final : public platform::ApplicationDelegate {
public:
    explicit CounterDelegate(uint32_t lastFrame, int exitCode = 0)
        : m_lastFrame(lastFrame)
        , m_exitCode(exitCode)
    {
    }
    ~CounterDelegate() override
    {
        if (m_timer)
            m_timer->invalidate();
    }
    platform::Window* window() const override { return m_window.get(); }

    bool didFinishLaunching(platform::Application& application) override
    {
        m_window = makeRef<platform::Window>();
        m_view = makeRef<CounterView>(platform::makeRect(0, 0, kCounterWidth, kCounterHeight));
        m_window->addSubview(m_view);
        m_window->makeKeyAndVisible();
        m_timer = platform::Timer::schedule(platform::RunLoop::main(), 1.0 / 24, true,
                                            [this, &application](platform::Timer&) {
                                                ++m_view->counter;
                                                m_view->layer().setNeedsDisplay();
                                                m_view->layer().displayIfNeeded();
                                                if (m_view->counter == m_lastFrame)
                                                    application.terminate(m_exitCode);
                                            });
        return true;
    }

private:
    uint32_t m_lastFrame;
    int m_exitCode;
    Ref<platform::Window> m_window;
    Ref<CounterView> m_view;
    Ref<platform::Timer> m_timer;
};

} // namespace platform::testing
