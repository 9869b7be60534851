// The screen video codecs: a picture cut into a grid of blocks, each compressed with zlib
// on its own, so a frame carries only the blocks that changed. Version 1 blocks are
// plain BGR rows; version 2 adds a 128-colour palette with 15-bit direct colours, blocks
// compressed against the block's previous content (its reference, fed to the inflater
// first as a stored block) and blocks that replace only a band of rows. Every block keeps
// its pixels between frames; `compose` paints the whole grid into 32-bit rows.
//
// Rows are stored bottom-up, as the bitstream sends them: grid row 0 and each block's
// first row are the picture's bottom. All multi-byte fields are big-endian. Frames are
// outside data: a block, palette or band that reaches past its bytes or its block
// refuses the frame; blocks decoded before the refusal keep their new content.
#pragma once

#include "media/video/YuvRgbConverter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct z_stream_s;

namespace media {

// zlib's whole-buffer inflate over one stream kept from call to call (reset for each
// block rather than made again): a source of 0 bytes is an empty success; true only for
// a stream that ends within the room given.
class ZlibInflater {
public:
    ZlibInflater();
    ~ZlibInflater();
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;
    // `*destinationLength` is the room in and the output length out.
    bool inflate(uint8_t* destination, int32_t* destinationLength, const uint8_t* source, int32_t sourceLength);

private:
    std::unique_ptr<z_stream_s> m_stream;
    bool m_open = false;
};

// A block's three buffers: its pixels (bottom-up rows of width × 3 bytes, blue, green,
// red), its reference (the pixels as last decoded without one) and its palette-coded
// data as last inflated.
struct ScreenBlock {
    struct Buffer {
        uint8_t* bytes = nullptr;
        int32_t length = 0;
        int32_t capacity = 0;
    };
    Buffer pixels;
    Buffer reference;
    Buffer indexed;
    int32_t height = 0;
    int32_t width = 0;
    uint8_t format = 0;
    uint8_t differenceStart = 0;
    uint8_t differenceCount = 0;
    uint8_t updated = 0;
    // Its pixels changed since the grid was last painted (a new block is to be painted
    // black).
    uint8_t unpainted = 1;

    // Keeps the buffer when its capacity suffices, else replaces it with one of exactly
    // `capacity` bytes (zeroed); `bytes` (may be null) are copied and become its length,
    // without them the length is 0.
    static void setBuffer(Buffer& buffer, const uint8_t* bytes, int32_t length, int32_t capacity);
    void freeBuffers();
};

// The bits of a version 2 block's format byte.
enum ScreenBlockFormat : uint8_t {
    kScreenPrimed = 0x01,
    kScreenReferencePath = 0x02,
    kScreenDifference = 0x04,
};

constexpr int32_t kScreenVersion1 = 3;
constexpr int32_t kScreenVersion2 = 6;
constexpr int32_t kScreenPaletteColours = 128;
// The 15-bit colour table: every 5-5-5 colour as 0xRRGGBB.
constexpr int32_t kScreenColourTableSize = 32768;

// The grid, the block buffers, the palettes and the bitstream walk of both versions.
class BlockedCodec {
public:
    BlockedCodec() = default;
    virtual ~BlockedCodec();
    BlockedCodec(const BlockedCodec&) = delete;
    BlockedCodec& operator=(const BlockedCodec&) = delete;

    // Inflates `source` into `destination` within `*destinationLength` bytes, which
    // receives the output length. This class inflates nothing (false).
    virtual bool decompress(uint8_t* destination, int32_t* destinationLength, const uint8_t* source,
                            int32_t sourceLength);

    // The frame header and body, steps before the output: false for a frame of 6 bytes
    // or less, of frame type 0, of no width or height, or whose body fails. The picture
    // size is then `imageWidth` × `imageHeight`.
    bool decodePicture(const uint8_t* data, int32_t length);
    // Keeps the grid when the sizes are the same, else drops every block and makes the
    // grid (and the scratch size) for them.
    void setupGrid(int32_t imageWidth, int32_t imageHeight, int32_t blockWidth, int32_t blockHeight);
    // The version 2 body from byte 5 (the flags): false refuses the frame.
    bool decodeBody(const uint8_t* data, int32_t length);
    // The palette information at `data`: the bytes it uses, or -1 when its size field
    // does not fit.
    int32_t readPalette(const uint8_t* data, int32_t length);
    // One set of image blocks: the bytes used, or -1.
    int32_t decodeBlocks(const uint8_t* data, int32_t length, int32_t codecId);
    bool decodeBlockV2(ScreenBlock& block, const uint8_t* data, int32_t length);
    // Inflates a block's data against its reference (and its band); `*capacity` is the
    // pixel buffer's room in and the output length out.
    bool primedInflate(uint8_t* pixels, int32_t* capacity, const uint8_t* data, int32_t length, ScreenBlock& block);
    // Palette-coded bytes (colour depth 2) into BGR pixels; `*room` in, bytes written out.
    // Other depths convert nothing (false).
    bool expandPalette(const uint8_t* input, int32_t length, uint8_t* output, int32_t* room, int32_t depth);
    // Paints the grid into 32-bit top-down rows (blue, green, red, 255); a block never
    // sent paints opaque black. A target smaller than the picture is left alone. Into a
    // target that holds the last paint, `changedOnly` paints only the blocks that changed
    // since.
    void compose(const VideoFrameTarget& target, bool changedOnly = false);

    int32_t imageWidth() const { return m_imageWidth; }
    int32_t imageHeight() const { return m_imageHeight; }
    int32_t columns() const { return m_columns; }
    int32_t rows() const { return m_rows; }
    int32_t blockWidth() const { return m_blockWidth; }
    int32_t blockHeight() const { return m_blockHeight; }
    // Row-major from the bottom grid row; null before the first grid.
    ScreenBlock* block(int32_t row, int32_t column) const
    {
        return m_grid ? m_grid[size_t(row) * size_t(m_columns) + size_t(column)] : nullptr;
    }
    const uint32_t* palette() const { return m_palette; }
    static const uint32_t kDefaultPalette[kScreenPaletteColours];

private:
    void freeGrid();
    void clearUpdated();
    // The scratch formula over the block size, with its floor.
    int32_t blockBytes(int32_t floor) const;
    bool inflateInto(uint8_t* destination, int32_t* length, const uint8_t* source, int32_t sourceLength);

    uint32_t* m_colourTable = nullptr;
    uint32_t* m_palette = nullptr;
    uint8_t* m_scratch = nullptr;
    int32_t m_scratchSize = 0;
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    int32_t m_blockWidth = 64;
    int32_t m_blockHeight = 64;
    ScreenBlock** m_grid = nullptr;
};


} // namespace media
