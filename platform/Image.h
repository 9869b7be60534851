// Bitmap images: immutable pixels in one of the two layouts the software canvas draws
// into.
#pragma once

#include "platform/Ref.h"

#include <array>
#include <cstdint>
#include <memory>

namespace platform {

// Pixel layouts, by their bitmap-info values: 32-bit little-endian words with the
// first (high) byte skipped, so bytes run blue, green, red, skipped; and 16-bit
// little-endian words with the top bit skipped, then 5 bits each of red, green, blue.
enum class PixelLayout : uint32_t {
    Xrgb32 = 0x2006,
    Xrgb1555 = 0x1006,
};

class Image final : public Object {
public:
    // Copies `height` rows of `rowBytes` bytes from `pixels`.
    static Ref<Image> copyOf(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowBytes,
                             PixelLayout layout);
    // Takes the pixel rows as they are (height × rowBytes bytes).
    static Ref<Image> adopt(std::unique_ptr<uint8_t[]> pixels, uint32_t width, uint32_t height, uint32_t rowBytes,
                            PixelLayout layout);
    // Shares rows that nobody writes while the image holds them (a bitmap context's,
    // which takes rows of its own again before it is drawn into).
    static Ref<Image> share(std::shared_ptr<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t rowBytes,
                            PixelLayout layout);

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t rowBytes() const { return m_rowBytes; }
    PixelLayout layout() const { return m_layout; }
    uint32_t bytesPerPixel() const { return m_layout == PixelLayout::Xrgb32 ? 4 : 2; }
    const uint8_t* row(uint32_t y) const { return m_pixels.get() + size_t(y) * m_rowBytes; }

    // A pixel as red, green, blue and alpha, 8 bits each: 5-bit components expanded by
    // replicating their top bits; alpha is always 255 (the layouts have none).
    std::array<uint8_t, 4> rgbaAt(uint32_t x, uint32_t y) const;

private:
    Image(std::shared_ptr<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t rowBytes, PixelLayout layout)
        : m_pixels(std::move(pixels))
        , m_width(width)
        , m_height(height)
        , m_rowBytes(rowBytes)
        , m_layout(layout)
    {
    }

    std::shared_ptr<const uint8_t> m_pixels;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_rowBytes;
    PixelLayout m_layout;
};

// A checksum of what an image shows: CRC-32 over each row's visible bytes in turn, with
// the skipped bits counted as set (the skipped byte as 255), so padding and skipped
// bits never change it.
uint32_t imageChecksum(const Image& image);

} // namespace platform
