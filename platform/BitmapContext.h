// A drawing context over pixel memory that the caller owns (the canvas's bitmap).
#pragma once

#include "platform/Image.h"
#include "platform/Ref.h"

#include <cstdint>
#include <memory>

namespace platform {

class BitmapContext final : public Object {
public:
    // A context over `height` rows of `rowBytes` bytes at `pixels`. Only two layouts
    // exist: info 0x2006 with 8 bits per component and 0x1006 with 5. Null for a zero
    // size, no pixels, another info or component size, or rows too short for the width.
    static Ref<BitmapContext> create(void* pixels, uint32_t width, uint32_t height, uint32_t bitsPerComponent,
                                     uint32_t rowBytes, uint32_t info);
    // A context over zeroed rows of its own, the first at a multiple of `alignment` (a
    // power of two); null as `create` is, or when the memory cannot be had.
    static Ref<BitmapContext> createWithOwnRows(uint32_t width, uint32_t height, uint32_t bitsPerComponent,
                                                uint32_t rowBytes, uint32_t info, uint32_t alignment);

    uint8_t* pixels() const { return m_pixels; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t bitsPerComponent() const { return m_layout == PixelLayout::Xrgb32 ? 8 : 5; }
    uint32_t rowBytes() const { return m_rowBytes; }
    PixelLayout layout() const { return m_layout; }

    // An image of the pixels as they are now. A context over its own rows shares them
    // with the image, so that `prepareToDraw` must come before the next drawing; over
    // rows it was given, the image is a copy, so drawing may go on at once.
    Ref<Image> createImage() const;
    // Before drawing into a context over its own rows: an image made earlier and still
    // held keeps the rows, and the context goes on in a copy of them, whose address
    // `pixels` then answers. False when the copy's memory cannot be had: the rows must
    // not be drawn into then.
    bool prepareToDraw();

private:
    BitmapContext(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowBytes, PixelLayout layout)
        : m_pixels(pixels)
        , m_width(width)
        , m_height(height)
        , m_rowBytes(rowBytes)
        , m_layout(layout)
    {
    }
    // Rows of `bytes` bytes from the allocator, zeroed or not, the first aligned; null
    // when the memory cannot be had.
    static std::shared_ptr<uint8_t> allocateRows(size_t bytes, uint32_t alignment, bool zeroed);

    // The context's own rows (the block kept alive, `m_pixels` within it); empty over
    // rows it was given.
    std::shared_ptr<uint8_t> m_ownRows;
    uint32_t m_alignment = 1;
    uint8_t* m_pixels;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_rowBytes;
    PixelLayout m_layout;
};

} // namespace platform
