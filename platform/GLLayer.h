// The layer the GPU path draws into, in place of the phone's EAGL layer: its drawable
// properties, and the pixel size its colour renderbuffer gets. Its colour storage is an
// ordinary renderbuffer of the GL context (`GLContext::renderbufferStorage`); a present
// reads the frame back into the layer's contents (`GLContext::presentRenderbuffer`).
#pragma once

#include "platform/Layer.h"

#include <cstdint>

namespace platform {

class GLLayer final : public Layer {
public:
    enum class ColorFormat : uint8_t { RGBA8, RGB565 };
    struct DrawableProperties {
        // Whether the colour renderbuffer keeps its content after a present.
        bool retainedBacking = false;
        ColorFormat colorFormat = ColorFormat::RGBA8;
    };

    GLLayer() = default;

    const DrawableProperties& drawableProperties() const { return m_properties; }
    void setDrawableProperties(const DrawableProperties& properties) { m_properties = properties; }
    // The renderbuffer's size in pixels: the drawable size its surface gave it, else the
    // bounds' size rounded (0 for a negative side).
    int32_t pixelWidth() const;
    int32_t pixelHeight() const;
    // Set by the drawing surface to the size it draws (0 x 0: the bounds' again).
    void setDrawableSize(int32_t width, int32_t height)
    {
        m_drawableWidth = width;
        m_drawableHeight = height;
    }

private:
    ~GLLayer() override = default;

    DrawableProperties m_properties;
    int32_t m_drawableWidth = 0;
    int32_t m_drawableHeight = 0;
};

} // namespace platform
