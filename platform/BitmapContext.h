// A drawing context over pixel memory that the caller owns (the canvas's bitmap).
#pragma once

#include "platform/Image.h"
#include "platform/Ref.h"

#include <cstdint>

namespace platform {

class BitmapContext final : public Object {
public:
    // A context over `height` rows of `rowBytes` bytes at `pixels`. Only two layouts
    // exist: info 0x2006 with 8 bits per component and 0x1006 with 5. Null for a zero
    // size, no pixels, another info or component size, or rows too short for the width.
    static Ref<BitmapContext> create(void* pixels, uint32_t width, uint32_t height, uint32_t bitsPerComponent,
                                     uint32_t rowBytes, uint32_t info);

    uint8_t* pixels() const { return m_pixels; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t bitsPerComponent() const { return m_layout == PixelLayout::Xrgb32 ? 8 : 5; }
    uint32_t rowBytes() const { return m_rowBytes; }
    PixelLayout layout() const { return m_layout; }

    // An image of the pixels as they are now: a copy, so drawing may go on at once.
    Ref<Image> createImage() const;

private:
    BitmapContext(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowBytes, PixelLayout layout)
        : m_pixels(pixels)
        , m_width(width)
        , m_height(height)
        , m_rowBytes(rowBytes)
        , m_layout(layout)
    {
    }

    uint8_t* m_pixels;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_rowBytes;
    PixelLayout m_layout;
};

} // namespace platform
