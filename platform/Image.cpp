#include "platform/Image.h"

#include "platform/Assert.h"

#include <algorithm>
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
    return share(std::shared_ptr<const uint8_t>(pixels.release(), std::default_delete<uint8_t[]>()), width, height,
                 rowBytes, layout);
}

Ref<Image> Image::share(std::shared_ptr<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t rowBytes,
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

namespace {

// Adds whole pixels to the checksum with their skipped bits set, a piece small enough to
// stay in the first-level cache at a time. Pieces whose skipped bits are all set already
// (as rendered frames have them) are summed where they lie.
uLong checksumPixels(uLong crc, const uint8_t* pixels, size_t length, uint64_t skipped, std::vector<uint8_t>& scratch)
{
    constexpr size_t kPiece = 16 * 1024; // a multiple of 8
    while (length) {
        const size_t piece = std::min(length, kPiece);
        const size_t words = piece / 8;
        uint64_t all = ~uint64_t(0);
        for (size_t w = 0; w < words; ++w) {
            uint64_t word;
            std::memcpy(&word, pixels + w * 8, 8);
            all &= word;
        }
        if ((all & skipped) == skipped && words * 8 == piece) {
            crc = crc32(crc, pixels, uInt(piece));
        } else {
            scratch.resize(piece);
            for (size_t w = 0; w < words; ++w) {
                uint64_t word;
                std::memcpy(&word, pixels + w * 8, 8);
                word |= skipped;
                std::memcpy(scratch.data() + w * 8, &word, 8);
            }
            // Both layouts repeat within eight bytes, so the tail takes the same bytes.
            for (size_t i = words * 8; i < piece; ++i)
                scratch[i] = pixels[i] | uint8_t(skipped >> (8 * (i % 8)));
            crc = crc32(crc, scratch.data(), uInt(piece));
        }
        pixels += piece;
        length -= piece;
    }
    return crc;
}

} // namespace

uint32_t imageChecksum(const Image& image)
{
    const size_t visible = size_t(image.width()) * image.bytesPerPixel();
    const uint64_t skipped = image.layout() == PixelLayout::Xrgb32 ? 0xFF000000FF000000u : 0x8000800080008000u;
    std::vector<uint8_t> scratch;
    uLong crc = crc32(0, nullptr, 0);
    if (image.rowBytes() == visible && image.height())
        return uint32_t(checksumPixels(crc, image.row(0), visible * image.height(), skipped, scratch));
    for (uint32_t y = 0; y < image.height(); ++y)
        crc = checksumPixels(crc, image.row(y), visible, skipped, scratch);
    return uint32_t(crc);
}

} // namespace platform
