#include "platform/Image.h"

#include "platform/Assert.h"

#include <cstring>
#include <vector>
#include <zlib.h>

namespace platform {

namespace {

uint16_t readWord16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

uint8_t expandFiveBits(uint32_t value)
{
    return uint8_t((value << 3) | (value >> 2));
}

} // namespace

Ref<Image> Image::copyOf(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowBytes,
                         PixelLayout layout)
{
    const size_t size = size_t(height) * rowBytes;
    // Not zeroed first: every byte is copied over.
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (size)
        std::memcpy(copy.get(), pixels, size);
    return adopt(std::move(copy), width, height, rowBytes, layout);
}

Ref<Image> Image::adopt(std::unique_ptr<uint8_t[]> pixels, uint32_t width, uint32_t height, uint32_t rowBytes,
                        PixelLayout layout)
{
    TARMO_ASSERT(pixels || size_t(height) * rowBytes == 0);
    return Ref<Image>(new Image(std::move(pixels), width, height, rowBytes, layout));
}

std::array<uint8_t, 4> Image::rgbaAt(uint32_t x, uint32_t y) const
{
    TARMO_ASSERT(x < m_width && y < m_height);
    const uint8_t* pixel = row(y) + size_t(x) * bytesPerPixel();
    if (m_layout == PixelLayout::Xrgb32)
        return {pixel[2], pixel[1], pixel[0], 255};
    const uint16_t word = readWord16(pixel);
    return {expandFiveBits((word >> 10) & 31), expandFiveBits((word >> 5) & 31), expandFiveBits(word & 31), 255};
}

uint32_t imageChecksum(const Image& image)
{
    const size_t visible = size_t(image.width()) * image.bytesPerPixel();
    std::vector<uint8_t> row(visible);
    uLong crc = crc32(0, nullptr, 0);
    for (uint32_t y = 0; y < image.height(); ++y) {
        std::memcpy(row.data(), image.row(y), visible);
        if (image.layout() == PixelLayout::Xrgb32) {
            for (size_t i = 3; i < visible; i += 4)
                row[i] = 255;
        } else {
            for (size_t i = 1; i < visible; i += 2)
                row[i] |= 0x80;
        }
        crc = crc32(crc, row.data(), uInt(visible));
    }
    return uint32_t(crc);
}

} // namespace platform
