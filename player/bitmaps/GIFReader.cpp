#include "player/bitmaps/GIFReader.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/ContentSniff.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vello {

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kImageDescriptor = 0x2C;
// Codes never grow past 12 bits.
constexpr int32_t kWidestCode = 12;
// Above this minimum code size the clear code would not fit the 4,096-code table.
constexpr int32_t kLargestMinimumCodeSize = kWidestCode - 1;

// Interlaced images come in four passes of rows.
constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

uint16_t littleEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Where the decoded indexes go: the image's rectangle on the screen, row by row or pass
// by pass, clipped to the bitmap (none: everything is dropped).
class Output {
public:
    Output(uint8_t* pixels, int32_t rowBytes, int32_t clipWidth, int32_t clipHeight, int32_t left, int32_t top,
           int32_t width, int32_t height, bool interlaced, uint8_t mask)
        : m_pixels(pixels)
        , m_rowBytes(rowBytes)
        , m_clipWidth(clipWidth)
        , m_clipHeight(clipHeight)
        , m_left(left)
        , m_top(top)
        , m_width(width)
        , m_height(height)
        , m_interlaced(interlaced)
        , m_mask(mask)
        , m_done(width <= 0 || height <= 0)
    {
        enterRow();
    }

    void put(uint8_t index)
    {
        if (m_done)
            return;
        if (m_line && m_left + m_column < m_clipWidth)
            m_line[m_left + m_column] = index & m_mask;
        if (++m_column == m_width)
            nextRow();
    }

private:
    void nextRow()
    {
        m_column = 0;
        if (!m_interlaced) {
            ++m_row;
        } else {
            m_row += kPassStep[m_pass];
            while (m_row >= m_height && m_pass < 3) {
                ++m_pass;
                m_row = kPassStart[m_pass];
            }
        }
        // The image's own rows end at its height.
        m_done = m_row >= m_height;
        enterRow();
    }

    void enterRow()
    {
        const int32_t y = m_top + m_row;
        m_line = m_pixels && !m_done && y < m_clipHeight ? m_pixels + static_cast<ptrdiff_t>(y) * m_rowBytes : nullptr;
    }

    uint8_t* m_pixels;
    int32_t m_rowBytes;
    int32_t m_clipWidth;
    int32_t m_clipHeight;
    int32_t m_left;
    int32_t m_top;
    int32_t m_width;
    int32_t m_height;
    bool m_interlaced;
    uint8_t m_mask;
    bool m_done;
    int32_t m_column = 0;
    int32_t m_row = 0;
    int32_t m_pass = 0;
    uint8_t* m_line = nullptr;
};

} // namespace

// The LZW tables, the stack of the string being expanded, and the bit reader over the
// image's sub-blocks.
struct GIFReader::Work {
    uint16_t prefix[kCodeLimit] = {};
    uint8_t suffix[kCodeLimit] = {};
    uint8_t stack[kCodeLimit] = {};
    // The rest of the sub-block being read.
    const uint8_t* block = nullptr;
    int32_t blockLeft = 0;
    uint32_t bits = 0;
    int32_t bitCount = 0;
};

GIFReader::GIFReader() = default;
GIFReader::~GIFReader() = default;

void GIFReader::init(const uint8_t* data, int32_t length, SBitmapCore* bitmap, BitmapHost* player)
{
    m_work = std::make_unique<Work>();
    m_data = data;
    m_length = data ? std::max(length, 0) : 0;
    m_bitmap = bitmap;
    m_player = player;
    m_position = 0;
    m_screenWidth = m_screenHeight = 0;
    m_background = 0;
    m_globalColorCount = 0;
    m_transparentIndex = -1;
    std::memset(m_globalColorTable, 0, sizeof m_globalColorTable);
}

const uint8_t* GIFReader::read(int32_t count)
{
    if (m_position < 0 || int64_t(m_position) + count > m_length)
        return nullptr;
    const uint8_t* bytes = m_data + m_position;
    m_position += count;
    return bytes;
}

int32_t GIFReader::readSubBlock(const uint8_t** bytes)
{
    const uint8_t* size = read(1);
    if (!size)
        return -1;
    *bytes = read(*size);
    return *bytes ? *size : -1;
}

bool GIFReader::skipSubBlocks()
{
    for (;;) {
        const uint8_t* bytes = nullptr;
        const int32_t size = readSubBlock(&bytes);
        if (size <= 0)
            return size == 0;
    }
}

bool GIFReader::readColorTable(uint32_t* table, int32_t count)
{
    std::memset(table, 0, kColorTableWords * sizeof(uint32_t));
    const uint8_t* rgb = read(3 * count);
    if (!rgb)
        return false;
    table[0] = static_cast<uint32_t>(count);
    for (int32_t i = 0; i < count; ++i, rgb += 3)
        table[1 + i] = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    return true;
}

bool GIFReader::readHeader()
{
    const uint8_t* signature = read(6);
    if (!isGifSignature(signature, 6))
        return false;
    const uint8_t* screen = read(7);
    if (!screen)
        return false;
    m_screenWidth = littleEndian16(screen);
    m_screenHeight = littleEndian16(screen + 2);
    // The bitmap is the whole screen, whatever size the image itself has: a forged
    // screen would ask for a gigabyte.
    if (!BitmapHost::sizeAllowedBy(m_player, m_screenWidth, m_screenHeight))
        return false;
    const uint8_t flags = screen[4];
    m_background = screen[5];
    m_globalColorCount = static_cast<int16_t>(2 << (flags & 7));
    if (flags & 0x80)
        return readColorTable(m_globalColorTable, m_globalColorCount);
    m_globalColorTable[0] = static_cast<uint32_t>(m_globalColorCount);
    return true;
}

bool GIFReader::readImage()
{
    for (;;) {
        const uint8_t* block = read(1);
        if (!block)
            return false;
        if (*block == kExtension) {
            const uint8_t* label = read(1);
            if (!label)
                return false;
            if (*label == kGraphicControl) {
                const uint8_t* control = nullptr;
                if (readSubBlock(&control) != 4)
                    return false;
                if (control[0] & 1)
                    m_transparentIndex = control[3];
            }
            if (!skipSubBlocks())
                return false;
        } else if (*block == kImageDescriptor) {
            const uint8_t* descriptor = read(9);
            if (!descriptor)
                return false;
            const uint8_t flags = descriptor[8];
            uint32_t local[kColorTableWords];
            uint32_t* table = m_globalColorTable;
            if (flags & 0x80) {
                if (!readColorTable(local, 2 << (flags & 7)))
                    return false;
                table = local;
            }
            return decodeImage(littleEndian16(descriptor), littleEndian16(descriptor + 2),
                               littleEndian16(descriptor + 4), littleEndian16(descriptor + 6), table, flags & 0x40);
        } else {
            // The trailer, or anything else, before an image.
            return false;
        }
    }
}

bool GIFReader::decodeImage(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t* colorTable,
                            bool interlaced)
{
    // The bitmap, made when it has none, is the whole screen in the background index.
    struct Lock {
        SBitmapCore* bitmap = nullptr;
        ~Lock()
        {
            if (bitmap)
                bitmap->unlockBits();
        }
    } lock;
    uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    int32_t clipWidth = 0;
    int32_t clipHeight = 0;
    if (SBitmapCore* bitmap = m_bitmap) {
        if (!bitmap->m_pixels && !bitmap->m_external) {
            if (m_transparentIndex >= 0)
                colorTable[1 + m_transparentIndex] = 0;
            bitmap->allocPixels(SBitmapCore::kIndexed8, m_screenWidth, m_screenHeight, colorTable, false, false);
            bitmap->m_hasAlpha = m_transparentIndex >= 0;
        }
        if (bitmap->m_pixels || bitmap->m_external) {
            bitmap->lockBits(true);
            lock.bitmap = bitmap;
            if (bitmap->m_bits && bitmap->m_format == SBitmapCore::kIndexed8) {
                pixels = bitmap->m_bits;
                rowBytes = bitmap->m_rowBytes;
                clipWidth = std::min<int32_t>(m_screenWidth, bitmap->m_width);
                clipHeight = std::min<int32_t>(m_screenHeight, bitmap->m_height);
                for (int32_t y = 0; y < clipHeight; ++y)
                    std::memset(pixels + static_cast<ptrdiff_t>(y) * rowBytes, m_background, size_t(clipWidth));
            }
        }
    }

    const uint8_t* codeSize = read(1);
    if (!codeSize || *codeSize > kLargestMinimumCodeSize)
        return false;
    const int32_t minimum = *codeSize;
    const int32_t clear = 1 << minimum;
    const int32_t end = clear + 1;
    int32_t nextFree = clear + 2;
    int32_t codeWidth = minimum + 1;
    int32_t previous = 0;

    Work& work = *m_work;
    for (int32_t i = 0; i < clear; ++i)
        work.suffix[i] = static_cast<uint8_t>(i);
    work.block = nullptr;
    work.blockLeft = 0;
    work.bits = 0;
    work.bitCount = 0;

    Output output(pixels, rowBytes, clipWidth, clipHeight, left, top, width, height, interlaced,
                  static_cast<uint8_t>(colorTable[0] - 1));
    for (;;) {
        // The next code, least significant bit first, across sub-blocks.
        while (work.bitCount < codeWidth) {
            if (work.blockLeft == 0) {
                const int32_t size = readSubBlock(&work.block);
                if (size <= 0)
                    return size == 0;
                work.blockLeft = size;
            }
            work.bits |= uint32_t(*work.block++) << work.bitCount;
            work.bitCount += 8;
            --work.blockLeft;
        }
        const int32_t code = static_cast<int32_t>(work.bits & ((1u << codeWidth) - 1));
        work.bits >>= codeWidth;
        work.bitCount -= codeWidth;

        if (code == clear) {
            codeWidth = minimum + 1;
            nextFree = clear + 2;
            previous = clear;
            continue;
        }
        if (code == end) {
            // The rest of the image's sub-blocks, to its terminator.
            return skipSubBlocks();
        }

        // The string of the code, or of the previous code (then followed by its own first
        // byte), onto the stack from its last byte.
        const bool known = code < nextFree;
        int32_t walk = known ? code : previous;
        int32_t depth = 0;
        while (walk >= clear) {
            if (walk >= kCodeLimit || depth == kCodeLimit)
                return false;
            work.stack[depth++] = work.suffix[walk];
            walk = work.prefix[walk];
        }
        if (depth == kCodeLimit)
            return false;
        work.stack[depth++] = static_cast<uint8_t>(walk);
        const uint8_t first = static_cast<uint8_t>(walk);
        while (depth > 0)
            output.put(work.stack[--depth]);
        if (!known)
            output.put(first);

        // A full table stays as it is, its codes 12 bits wide, until a clear code.
        if (previous != clear && nextFree < kCodeLimit) {
            work.prefix[nextFree] = static_cast<uint16_t>(previous);
            work.suffix[nextFree] = first;
            ++nextFree;
            if (nextFree == 1 << codeWidth && codeWidth < kWidestCode)
                ++codeWidth;
        }
        previous = code;
    }
}

} // namespace vello
