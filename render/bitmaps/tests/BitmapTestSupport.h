// Bitmaps over tag bytes the movie writer makes, for the store's tests.
#pragma once

#include "render/bitmaps/SBitmapCore.h"

#include "player/core/SParserBuffer.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/Tags.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vello::test {

// The bytes of one tag, and a bitmap over them.
struct TagBitmap {
    explicit TagBitmap(const swfgen::Tag& tag) : TagBitmap(swfgen::encodeTags({tag})) {}
    explicit TagBitmap(std::vector<uint8_t> tagBytes) : bytes(std::move(tagBytes))
    {
        SParserBuffer* record = SParserBuffer::create(bytes.data(), static_cast<int32_t>(bytes.size()), bytes.size(),
                                                      false, nullptr);
        bitmap = std::make_unique<SBitmapCore>();
        bitmap->initFromTag(record, bytes.data(), static_cast<int32_t>(bytes.size()));
        record->release();
    }
    ~TagBitmap() { bitmap.reset(); }

    uint32_t pixel(int32_t x, int32_t y)
    {
        uint32_t word = 0;
        bitmap->lockBits(false);
        if (bitmap->m_bits)
            std::memcpy(&word, bitmap->m_bits + y * bitmap->m_rowBytes + 4 * x, 4);
        bitmap->unlockBits();
        return word;
    }

    std::vector<uint8_t> bytes;
    std::unique_ptr<SBitmapCore> bitmap;
};

inline swfgen::Image pattern(const char* name, int width, int height)
{
    return swfgen::makePattern(name, width, height, {200, 40, 30, 255}, {20, 90, 220, 255});
}

} // namespace vello::test
