// Bitmaps over tag bytes the movie writer makes, for the store's tests.
#pragma once

#include "player/bitmaps/SBitmapCore.h"

#include "player/core/SParserBuffer.h"
#include "render/software/Canvas.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/Tags.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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

// Pixels on the heap; its deletion is logged, with whether it was still locked.
class HeapCanvas final : public render::Canvas {
public:
    HeapCanvas(int32_t width, int32_t height, int32_t format = render::kFormat32Alpha,
               std::vector<std::string>* log = nullptr)
        : Canvas(nullptr, width, height, format, kCpuAddressable)
        , m_store(static_cast<size_t>(4 * width * height))
        , m_log(log)
    {
        m_rowBytes = 4 * width;
        m_pixels = m_store.data();
    }
    ~HeapCanvas() override
    {
        if (m_log)
            m_log->push_back(lockCount() ? "deleted locked" : "deleted");
    }
    bool hasPixels() const override { return true; }

private:
    std::vector<uint8_t> m_store;
    std::vector<std::string>* m_log;
};

inline swfgen::Image pattern(const char* name, int width, int height)
{
    return swfgen::makePattern(name, width, height, {200, 40, 30, 255}, {20, 90, 220, 255});
}

} // namespace vello::test
