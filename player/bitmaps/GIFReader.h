// The player's own GIF reader: the first image of a GIF87a or GIF89a stream held in
// memory (inside a DefineBitsJPEG2, 3 or 4 tag, or a loaded GIF file) decoded into an
// 8-bit indexed bitmap the size of the logical screen, the graphic control's transparent
// index made a clear entry of its colour table. Later images of an animation are not
// read. Every read is bounded by the data, and the screen by the player's bitmap size
// rule before anything is made for it.
#pragma once

#include <cstdint>
#include <memory>

namespace vello {

class BitmapHost;
class SBitmapCore;

class GIFReader {
public:
    // A count word and 256 entries 0xFFRRGGBB, zero beyond the count.
    static constexpr int32_t kColorTableWords = 257;
    static constexpr int32_t kCodeLimit = 4096;

    GIFReader();
    ~GIFReader();
    GIFReader(const GIFReader&) = delete;
    GIFReader& operator=(const GIFReader&) = delete;

    // `bitmap` may be null: the image is then read but stored nowhere. `player` (or
    // none) rules on the screen's size.
    void init(const uint8_t* data, int32_t length, SBitmapCore* bitmap, BitmapHost* player);
    // The signature, the logical screen descriptor (a size the player allows) and the
    // global colour table.
    bool readHeader();
    // The blocks up to the first image, and that image. A stream cut short fails but
    // keeps what was decoded.
    bool readImage();

    int32_t screenWidth() const { return m_screenWidth; }
    int32_t screenHeight() const { return m_screenHeight; }
    int32_t transparentIndex() const { return m_transparentIndex; }
    const uint32_t* globalColorTable() const { return m_globalColorTable; }

private:
    struct Work;

    // The next `count` bytes, advancing past them; null when the data ends first.
    const uint8_t* read(int32_t count);
    // A sub-block's size with its bytes in `bytes` (0 for the terminator), -1 when the
    // data ends first.
    int32_t readSubBlock(const uint8_t** bytes);
    // Past the sub-blocks up to and including the terminator; false when the data ends.
    bool skipSubBlocks();
    bool readColorTable(uint32_t* table, int32_t count);
    bool decodeImage(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t* colorTable,
                     bool interlaced);

    int32_t m_position = 0;
    int32_t m_length = 0;
    const uint8_t* m_data = nullptr;
    SBitmapCore* m_bitmap = nullptr;
    BitmapHost* m_player = nullptr;
    std::unique_ptr<Work> m_work;
    uint16_t m_screenWidth = 0;
    uint16_t m_screenHeight = 0;
    uint8_t m_background = 0;
    int16_t m_globalColorCount = 0;
    int16_t m_transparentIndex = -1;
    uint32_t m_globalColorTable[kColorTableWords] = {};
};

} // namespace vello
