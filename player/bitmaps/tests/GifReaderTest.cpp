// The GIF reader against giflib: images written through giflib's encoder (and through the
// movie writer's, for a code table filled without a clear code) decode to giflib's own
// indexes, in a bitmap the size of the screen over the background index, with the
// graphic control's transparent entry cleared; interlacing, masked indexes, the first
// image of an animation, truncation, and the reader's refusals, a screen larger than the
// player allows among them.
#include "player/bitmaps/GIFReader.h"
#include "player/bitmaps/SBitmapCore.h"
#include "testsupport/ImageOracles.h"

#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vello {
namespace {

using testsupport::GifFrame;
using testsupport::GifSpec;

std::vector<GifColorType> colors(int count)
{
    std::vector<GifColorType> table;
    for (int i = 0; i < count; ++i)
        table.push_back({uint8_t(i * 37 + 5), uint8_t(250 - i * 11), uint8_t(i * 71)});
    return table;
}

std::vector<uint8_t> indexes(int width, int height, int count, uint32_t seed = 1)
{
    std::vector<uint8_t> out;
    uint32_t noise = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            out.push_back(uint8_t(((x / 3 + y / 2) + (noise >> 30)) % uint32_t(count)));
        }
    }
    return out;
}

// One frame of `width` x `height` over a screen of the same size, `count` global colours.
GifSpec single(int width, int height, int count)
{
    GifSpec spec;
    spec.screenWidth = width;
    spec.screenHeight = height;
    spec.globalColors = colors(count);
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    frame.indexes = indexes(width, height, count);
    spec.frames.push_back(frame);
    return spec;
}

class GifReaderTest : public test::ProcessHeapTest {
protected:
    struct Outcome {
        bool header = false;
        bool image = false;
        int32_t format = -1;
        int32_t width = 0;
        int32_t height = 0;
        bool hasAlpha = false;
        std::vector<uint8_t> indexes;
        std::vector<uint32_t> colors;
    };

    // Under the size rule of `player`, or of the newest movies without one.
    static Outcome read(const std::vector<uint8_t>& file, BitmapHost* player = nullptr)
    {
        SBitmapCore bitmap;
        GIFReader reader;
        reader.init(file.data(), static_cast<int32_t>(file.size()), &bitmap, player);
        Outcome outcome;
        outcome.header = reader.readHeader();
        if (outcome.header)
            outcome.image = reader.readImage();
        outcome.format = bitmap.m_format;
        outcome.width = bitmap.m_width;
        outcome.height = bitmap.m_height;
        outcome.hasAlpha = bitmap.m_hasAlpha;
        for (int32_t y = 0; bitmap.m_pixels && y < bitmap.m_height; ++y)
            for (int32_t x = 0; x < bitmap.m_width; ++x)
                outcome.indexes.push_back(bitmap.m_pixels[y * bitmap.m_rowBytes + x]);
        if (bitmap.m_colorTable)
            outcome.colors.assign(bitmap.m_colorTable + 1, bitmap.m_colorTable + 1 + bitmap.m_colorTable[0]);
        return outcome;
    }

    // The reader's bitmap against giflib's decode of the same file.
    static void expectGiflib(const std::vector<uint8_t>& file, const Outcome& outcome, const std::string& name)
    {
        const testsupport::GifDecoded decoded = testsupport::giflibDecode(file);
        ASSERT_TRUE(decoded.ok) << name;
        EXPECT_EQ(outcome.format, SBitmapCore::kIndexed8) << name;
        ASSERT_EQ(outcome.width, decoded.screenWidth) << name;
        ASSERT_EQ(outcome.height, decoded.screenHeight) << name;
        std::vector<uint32_t> table = decoded.colors;
        const bool transparent = decoded.transparentIndex != NO_TRANSPARENT_COLOR;
        if (transparent)
            table[size_t(decoded.transparentIndex)] = 0;
        EXPECT_EQ(outcome.colors, table) << name;
        EXPECT_EQ(outcome.hasAlpha, transparent) << name;
        const uint8_t mask = uint8_t(decoded.colors.size() - 1);
        for (int y = 0; y < decoded.screenHeight; ++y) {
            for (int x = 0; x < decoded.screenWidth; ++x) {
                const bool inside = x >= decoded.left && x < decoded.left + decoded.width && y >= decoded.top
                                    && y < decoded.top + decoded.height;
                const uint8_t want =
                    inside ? decoded.indexes[size_t(y - decoded.top) * decoded.width + size_t(x - decoded.left)] & mask
                           : uint8_t(decoded.background);
                ASSERT_EQ(outcome.indexes[size_t(y) * outcome.width + size_t(x)], want)
                    << name << " at " << x << "," << y;
            }
        }
    }
};

TEST_F(GifReaderTest, ImagesMatchGiflib)
{
    // No graphic control: no transparent entry, no alpha.
    const GifSpec plain = single(33, 17, 16);
    const std::vector<uint8_t> plainFile = testsupport::giflibEncode(plain);
    const Outcome plainOutcome = read(plainFile);
    EXPECT_TRUE(plainOutcome.header && plainOutcome.image);
    EXPECT_FALSE(plainOutcome.hasAlpha);
    expectGiflib(plainFile, plainOutcome, "no graphic control");

    // The transparency flag: that entry becomes 0x00000000.
    GifSpec keyed = single(20, 10, 8);
    keyed.frames[0].transparentIndex = 2;
    const std::vector<uint8_t> keyedFile = testsupport::giflibEncode(keyed);
    const Outcome keyedOutcome = read(keyedFile);
    EXPECT_TRUE(keyedOutcome.hasAlpha);
    ASSERT_EQ(keyedOutcome.colors.size(), 8u);
    EXPECT_EQ(keyedOutcome.colors[2], 0u);
    expectGiflib(keyedFile, keyedOutcome, "transparent index");

    // A graphic control without the flag names no transparent index.
    GifSpec unflagged = single(20, 10, 8);
    unflagged.frames[0].transparentIndex = NO_TRANSPARENT_COLOR;
    const Outcome unflaggedOutcome = read(testsupport::giflibEncode(unflagged));
    EXPECT_FALSE(unflaggedOutcome.hasAlpha);

    // An image smaller than the screen: the background index elsewhere, a local table.
    GifSpec small = single(8, 6, 4);
    small.screenWidth = 20;
    small.screenHeight = 16;
    small.background = 3;
    small.frames[0].left = 5;
    small.frames[0].top = 4;
    small.frames[0].localColors = colors(32);
    small.frames[0].indexes = indexes(8, 6, 32, 9);
    const std::vector<uint8_t> smallFile = testsupport::giflibEncode(small);
    const Outcome smallOutcome = read(smallFile);
    EXPECT_TRUE(smallOutcome.image);
    EXPECT_EQ(smallOutcome.colors.size(), 32u) << "the local table";
    expectGiflib(smallFile, smallOutcome, "smaller than the screen");

    // An image past the screen's edge is clipped to it.
    GifSpec over = single(12, 12, 4);
    over.screenWidth = 10;
    over.screenHeight = 8;
    over.frames[0].left = 3;
    over.frames[0].top = 2;
    const Outcome overOutcome = read(testsupport::giflibEncode(over));
    EXPECT_TRUE(overOutcome.image);
    EXPECT_EQ(overOutcome.indexes.size(), 80u);
}

TEST_F(GifReaderTest, IndexesAboveTheColourCountAreMasked)
{
    // Written with eight colours, then the global table cut to four: the stream keeps
    // its indexes up to 7.
    std::vector<uint8_t> file = testsupport::giflibEncode(single(16, 8, 8));
    ASSERT_EQ(file[10] & 7, 2);
    file[10] = uint8_t((file[10] & ~7) | 1);
    file.erase(file.begin() + 13 + 12, file.begin() + 13 + 24);
    const testsupport::GifDecoded decoded = testsupport::giflibDecode(file);
    ASSERT_TRUE(decoded.ok);
    ASSERT_NE(std::find_if(decoded.indexes.begin(), decoded.indexes.end(), [](uint8_t i) { return i > 3; }),
              decoded.indexes.end());
    const Outcome outcome = read(file);
    EXPECT_TRUE(outcome.image);
    expectGiflib(file, outcome, "masked indexes");
}

TEST_F(GifReaderTest, InterlacedRowsLandInTheirPasses)
{
    for (const auto& [width, height] : {std::pair{19, 23}, std::pair{5, 1}, std::pair{7, 3}, std::pair{4, 9}}) {
        GifSpec spec = single(width, height, 16);
        GifFrame& frame = spec.frames[0];
        const std::vector<uint8_t> rows = frame.indexes;
        frame.interlace = true;
        frame.indexes.clear();
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < height; y += step)
                frame.indexes.insert(frame.indexes.end(), rows.begin() + y * width, rows.begin() + (y + 1) * width);
        const std::vector<uint8_t> file = testsupport::giflibEncode(spec);
        const Outcome outcome = read(file);
        EXPECT_TRUE(outcome.image);
        EXPECT_EQ(outcome.indexes, rows) << width << "x" << height;
        expectGiflib(file, outcome, "interlaced " + std::to_string(width) + "x" + std::to_string(height));
    }
}

TEST_F(GifReaderTest, AFullCodeTableWithoutAClearCodeDecodesWhole)
{
    // Noise of 256 colours makes far more than 4,096 codes.
    const swfgen::Image noise = swfgen::makePattern("noise", 96, 80, {0, 0, 0, 255}, {255, 0, 0, 255});
    for (const bool defer : {true, false}) {
        swfgen::GifOptions options;
        options.deferClear = defer;
        const std::vector<uint8_t> file = swfgen::encodeGif(noise, options);
        const Outcome outcome = read(file);
        EXPECT_TRUE(outcome.image) << (defer ? "deferred clear" : "cleared");
        expectGiflib(file, outcome, defer ? "deferred clear" : "cleared");
    }
}

TEST_F(GifReaderTest, OnlyTheFirstImageOfAnAnimationIsRead)
{
    GifSpec spec = single(12, 10, 8);
    spec.frames[0].transparentIndex = 1;
    GifFrame second = spec.frames[0];
    second.indexes = indexes(12, 10, 8, 77);
    second.transparentIndex = 5;
    spec.frames.push_back(second);
    const std::vector<uint8_t> file = testsupport::giflibEncode(spec);
    ASSERT_EQ(testsupport::giflibDecode(file).imageCount, 2);
    const Outcome outcome = read(file);
    EXPECT_TRUE(outcome.image);
    EXPECT_EQ(outcome.colors[1], 0u);
    EXPECT_NE(outcome.colors[5], 0u) << "the second image's graphic control is not read";
    expectGiflib(file, outcome, "first of two");
}

TEST_F(GifReaderTest, TruncationFailsButKeepsTheDecodedPart)
{
    GifSpec spec = single(40, 30, 16);
    spec.background = 15;
    const std::vector<uint8_t> file = testsupport::giflibEncode(spec);
    const Outcome whole = read(file);
    const std::vector<uint8_t> cut(file.begin(), file.begin() + long(file.size() / 2));
    const Outcome outcome = read(cut);
    EXPECT_TRUE(outcome.header);
    EXPECT_FALSE(outcome.image);
    ASSERT_EQ(outcome.indexes.size(), whole.indexes.size()) << "the bitmap stays";
    // The decoded rows come first, then the background.
    size_t same = 0;
    while (same < whole.indexes.size() && outcome.indexes[same] == whole.indexes[same])
        ++same;
    EXPECT_GT(same, size_t(40 * 5));
    EXPECT_LT(same, whole.indexes.size());
    EXPECT_EQ(outcome.indexes.back(), 15);

    // The end code without the terminator after it fails too.
    std::vector<uint8_t> noTrailer(file.begin(), file.end() - 2);
    EXPECT_FALSE(read(noTrailer).image);
}

TEST_F(GifReaderTest, AScreenThePlayerRefusesFailsTheHeaderAndMakesNoBitmap)
{
    const struct {
        const char* name;
        int width;
        int height;
        int swfVersion;
        bool valid;
    } cases[] = {
        {"8,191 wide from SWF 10", 8191, 2, 10, true},
        {"8,192 wide from SWF 10", 8192, 2, 10, false},
        {"4,095 x 4,096 pixels", 4095, 4096, 10, true},
        {"4,096 x 4,096 pixels", 4096, 4096, 10, false},
        {"2,880 high below SWF 10", 2, 2880, 9, true},
        {"2,881 high below SWF 10", 2, 2881, 9, false},
    };
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    {
        CorePlayer player(&gc);
        for (const auto& c : cases) {
            player.version().setRootSwfVersion(c.swfVersion);
            // A small image on the screen the file claims.
            GifSpec spec = single(2, 2, 4);
            spec.screenWidth = c.width;
            spec.screenHeight = c.height;
            const Outcome outcome = read(testsupport::giflibEncode(spec), &player);
            EXPECT_EQ(outcome.header, c.valid) << c.name;
            EXPECT_EQ(outcome.image, c.valid) << c.name;
            EXPECT_EQ(outcome.width, c.valid ? c.width : 0) << c.name;
            EXPECT_EQ(outcome.indexes.size(), c.valid ? size_t(c.width) * size_t(c.height) : 0u) << c.name;
        }
    }
    setNumberToText(nullptr);
    // Without a player the newest movies' rule holds.
    GifSpec wide = single(2, 2, 4);
    wide.screenWidth = 8192;
    EXPECT_FALSE(read(testsupport::giflibEncode(wide)).header);
}

TEST_F(GifReaderTest, MalformedStreamsAreRefused)
{
    const std::vector<uint8_t> file = testsupport::giflibEncode(single(4, 4, 4));
    // After the header (13 bytes) and the four-entry table (12 bytes).
    const size_t blocks = 13 + 12;
    auto with = [&](size_t at, std::vector<uint8_t> bytes, size_t removed = 0) {
        std::vector<uint8_t> out = file;
        out.erase(out.begin() + long(at), out.begin() + long(at + removed));
        out.insert(out.begin() + long(at), bytes.begin(), bytes.end());
        return out;
    };
    const std::vector<uint8_t> comment = with(blocks, {0x21, 0xFE, 2, 'h', 'i'});
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        bool header;
        bool image;
    } cases[] = {
        {"GIF88a", with(0, {'G', 'I', 'F', '8', '8', 'a'}, 6), false, false},
        {"a screen cut short", std::vector<uint8_t>(file.begin(), file.begin() + 10), false, false},
        {"a global table cut short", std::vector<uint8_t>(file.begin(), file.begin() + 20), false, false},
        {"the trailer before an image", with(blocks, {0x3B}), true, false},
        {"another block before an image", with(blocks, {0x00}), true, false},
        {"a graphic control of 3 bytes", with(blocks, {0x21, 0xF9, 3, 1, 0, 0, 0}), true, false},
        {"an extension skipped", with(blocks, {0x21, 0xFE, 2, 'h', 'i', 0}), true, true},
        {"an extension without terminator", std::vector<uint8_t>(comment.begin(), comment.begin() + long(blocks) + 5),
         true, false},
        {"a minimum code size of 12", with(blocks + 10, {12}, 1), true, false},
    };
    for (const auto& c : cases) {
        const Outcome outcome = read(c.file);
        EXPECT_EQ(outcome.header, c.header) << c.name;
        EXPECT_EQ(outcome.image, c.image) << c.name;
    }
}

} // namespace
} // namespace vello
