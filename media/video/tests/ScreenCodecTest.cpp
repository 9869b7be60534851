// The screen video grid: streams of libavcodec's `flashsv` and `flashsv2` encoders decode
// to libavcodec's own decode of the same bytes (and, for version 1, to the source; where
// version 2 sends a 15-bit colour libavcodec widens each 5-bit component by repeating its
// top bits, the decoder's colour table by a shift of 3 alone), and
// hand-made frames pin the grid's shape, unchanged blocks, a size change, primed blocks
// without a reference, a bad palette, bands outside their block and short frames.
#include "media/video/ScreenCodec.h"

#include "testsupport/VideoTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace media {
namespace {

class ZlibGrid : public BlockedCodec {
public:
    bool decompress(uint8_t* destination, int32_t* length, const uint8_t* source, int32_t sourceLength) override
    {
        return m_inflater.inflate(destination, length, source, sourceLength);
    }
    media::ZlibInflater m_inflater;
    // The composed picture as BGRA words, top-down: painted whole into a new picture, or
    // with `changedOnly` its changed blocks over the picture painted last.
    std::vector<uint32_t> picture(bool changedOnly = false)
    {
        if (!changedOnly || m_words.size() != size_t(imageWidth()) * imageHeight())
            m_words.assign(size_t(imageWidth()) * imageHeight(), 0x12345678u);
        VideoFrameTarget target;
        target.width = imageWidth();
        target.height = imageHeight();
        target.rowBytes = imageWidth() * 4;
        target.pixels = m_words.data();
        compose(target, changedOnly);
        return m_words;
    }

private:
    std::vector<uint32_t> m_words;
};

std::vector<uint32_t> bgrToWords(const std::vector<uint8_t>& bgr)
{
    std::vector<uint32_t> words(bgr.size() / 3);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0xFF000000u | uint32_t(bgr[3 * i + 2]) << 16 | uint32_t(bgr[3 * i + 1]) << 8 | bgr[3 * i];
    return words;
}

// Our pixel as libavcodec widens a 15-bit colour: each component's top bits repeated.
uint32_t widened(uint32_t word)
{
    uint32_t out = 0xFF000000u;
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (word >> shift) & 0xFF;
        out |= (c | c >> 5) << shift;
    }
    return out;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& bytes)
{
    uLongf length = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(length);
    compress(out.data(), &length, bytes.data(), uLong(bytes.size()));
    out.resize(length);
    return out;
}

// A frame written field by field: the video byte, block and image sizes, the version 2
// flags, then what the caller appends.
struct FrameBytes {
    std::vector<uint8_t> bytes;
    FrameBytes(int32_t codecId, int32_t blockWidth, int32_t width, int32_t blockHeight, int32_t height,
               int32_t flags = -1)
    {
        bytes.push_back(uint8_t(0x10 | codecId));
        word(((blockWidth / 16 - 1) << 12) | width);
        word(((blockHeight / 16 - 1) << 12) | height);
        if (flags >= 0)
            bytes.push_back(uint8_t(flags));
    }
    FrameBytes& word(int32_t value)
    {
        bytes.push_back(uint8_t(value >> 8));
        bytes.push_back(uint8_t(value));
        return *this;
    }
    FrameBytes& sized(const std::vector<uint8_t>& data)
    {
        word(int32_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    FrameBytes& unchanged(int32_t blocks)
    {
        for (int32_t i = 0; i < blocks; ++i)
            word(0);
        return *this;
    }
};

// A block of one BGR colour, `width` × `height`.
std::vector<uint8_t> flatBlock(int32_t width, int32_t height, uint32_t rgb)
{
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < width * height; ++i) {
        pixels.push_back(uint8_t(rgb));
        pixels.push_back(uint8_t(rgb >> 8));
        pixels.push_back(uint8_t(rgb >> 16));
    }
    return pixels;
}

std::vector<uint8_t> withFormat(uint8_t format, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out{format};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bool decode(ZlibGrid& grid, const std::vector<uint8_t>& bytes)
{
    return grid.decodePicture(bytes.data(), int32_t(bytes.size()));
}

TEST(ScreenCodecTest, LibavcodecStreamsDecodeToItsOwnDecodeOfTheSameBytes)
{
    struct Case {
        const char* encoder;
        int32_t width, height, colours;
    };
    const Case cases[] = {
        {"flashsv", 160, 96, 0},
        {"flashsv", 100, 50, 0},
        {"flashsv2", 160, 96, 0},
        {"flashsv2", 130, 70, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        videotest::ScreenEncoder encoder(c.encoder, c.width, c.height, 10);
        ASSERT_TRUE(encoder.ok());
        const int32_t codecId = std::string(c.encoder) == "flashsv2" ? 6 : 3;
        videotest::ScreenDecoder reference(codecId);
        ASSERT_TRUE(reference.ok());
        ZlibGrid grid;
        for (int32_t frame = 0; frame < 24; ++frame) {
            const std::vector<uint8_t> source = videotest::screenPicture(c.width, c.height, frame, c.colours);
            const std::vector<uint8_t> bytes = encoder.encode(source);
            ASSERT_FALSE(bytes.empty()) << "frame " << frame;
            std::vector<uint8_t> theirs;
            int32_t w = 0, h = 0;
            ASSERT_TRUE(reference.decode(bytes, theirs, &w, &h)) << "frame " << frame;
            ASSERT_TRUE(decode(grid, bytes)) << "frame " << frame;
            ASSERT_EQ(grid.imageWidth(), w);
            ASSERT_EQ(grid.imageHeight(), h);
            // After the first frame only the changed blocks are painted over the last picture.
            const std::vector<uint32_t> ours = grid.picture(frame > 0);
            const std::vector<uint32_t> expected = bgrToWords(theirs);
            if (codecId == 3) {
                ASSERT_EQ(ours, expected) << "frame " << frame;
                ASSERT_EQ(ours, bgrToWords(source)) << "frame " << frame << " against the source";
                continue;
            }
            ASSERT_EQ(ours.size(), expected.size());
            for (size_t i = 0; i < ours.size(); ++i) {
                if (ours[i] != expected[i] && !((ours[i] & 0x070707u) == 0 && widened(ours[i]) == expected[i]))
                    FAIL() << "frame " << frame << " pixel " << i << ": " << std::hex << ours[i] << " against "
                           << expected[i];
            }
        }
    }
}

TEST(ScreenCodecTest, TheGridCoversTheImageWithSmallerBlocksAtTheTopAndRight)
{
    ZlibGrid grid;
    grid.setupGrid(100, 50, 64, 32);
    ASSERT_EQ(grid.columns(), 2);
    ASSERT_EQ(grid.rows(), 2);
    EXPECT_EQ(grid.block(0, 0)->width, 64);
    EXPECT_EQ(grid.block(0, 0)->height, 32);
    EXPECT_EQ(grid.block(0, 1)->width, 36) << "the right column";
    EXPECT_EQ(grid.block(1, 0)->height, 18) << "the top row";
    EXPECT_EQ(grid.block(1, 1)->width, 36);
    EXPECT_EQ(grid.block(1, 1)->height, 18);
}

TEST(ScreenCodecTest, UnchangedBlocksRepaintWhatTheyHoldAndANewSizeStartsBlack)
{
    ZlibGrid grid;
    // Bottom-left red, bottom-right green, top-left blue, top-right white.
    FrameBytes first(3, 32, 48, 16, 24);
    first.sized(deflated(flatBlock(32, 16, 0xFF0000)))
        .sized(deflated(flatBlock(16, 16, 0x00FF00)))
        .sized(deflated(flatBlock(32, 8, 0x0000FF)))
        .sized(deflated(flatBlock(16, 8, 0xFFFFFF)));
    ASSERT_TRUE(decode(grid, first.bytes));
    const std::vector<uint32_t> shown = grid.picture();
    EXPECT_EQ(shown[0], 0xFF0000FFu) << "the top row holds the top blocks";
    EXPECT_EQ(shown[size_t(23) * 48 + 47], 0xFF00FF00u) << "the bottom right";

    FrameBytes same(3, 32, 48, 16, 24);
    same.unchanged(4);
    ASSERT_TRUE(decode(grid, same.bytes)) << "a frame of unchanged blocks is decoded";
    EXPECT_EQ(grid.picture(), shown);

    FrameBytes resized(3, 32, 64, 16, 24);
    resized.sized(deflated(flatBlock(32, 16, 0xFF0000))).unchanged(3);
    ASSERT_TRUE(decode(grid, resized.bytes));
    const std::vector<uint32_t> after = grid.picture();
    EXPECT_EQ(after[size_t(23) * 64], 0xFFFF0000u) << "the block sent";
    EXPECT_EQ(after[size_t(23) * 64 + 63], 0xFF000000u) << "a block never sent since the change is black";
    EXPECT_EQ(after[0], 0xFF000000u);
}

TEST(ScreenCodecTest, VersionTwoBlocksAgainstTheirReferenceAndThePalette)
{
    // One 16 x 16 block.
    const std::vector<uint8_t> grey = flatBlock(16, 16, 0x808080);
    {
        ZlibGrid grid;
        FrameBytes primedFirst(6, 16, 16, 16, 16, 0);
        primedFirst.sized(withFormat(kScreenPrimed, deflated(grey)));
        EXPECT_FALSE(decode(grid, primedFirst.bytes)) << "a primed block needs a reference";
    }
    ZlibGrid grid;
    FrameBytes plain(6, 16, 16, 16, 16, 0);
    plain.sized(withFormat(0, deflated(grey)));
    ASSERT_TRUE(decode(grid, plain.bytes));
    EXPECT_EQ(grid.picture()[0], 0xFF808080u);

    // A band of rows 4 to 7 (from the bottom) replaced, the rest from the reference.
    const std::vector<uint8_t> band = flatBlock(16, 4, 0x102030);
    std::vector<uint8_t> banded{kScreenDifference, 4, 4};
    const std::vector<uint8_t> packed = deflated(band);
    banded.insert(banded.end(), packed.begin(), packed.end());
    FrameBytes withBand(6, 16, 16, 16, 16, 0);
    withBand.sized(banded);
    ASSERT_TRUE(decode(grid, withBand.bytes));
    const std::vector<uint32_t> banding = grid.picture();
    EXPECT_EQ(banding[size_t(15 - 5) * 16], 0xFF102030u) << "inside the band";
    EXPECT_EQ(banding[size_t(15 - 9) * 16], 0xFF808080u) << "above it";
    EXPECT_EQ(banding[size_t(15 - 1) * 16], 0xFF808080u) << "below it";

    std::vector<uint8_t> outside{kScreenDifference, 10, 8};
    outside.insert(outside.end(), packed.begin(), packed.end());
    FrameBytes outOfBlock(6, 16, 16, 16, 16, 0);
    outOfBlock.sized(outside);
    EXPECT_FALSE(decode(grid, outOfBlock.bytes)) << "a band reaching past the block";

    // Palette information that inflates to 383 bytes keeps the palette; the block after
    // it still decodes, palette-coded: index 5 is white, 0x80 0x1F a 15-bit blue.
    FrameBytes badPalette(6, 16, 16, 16, 16, 1);
    badPalette.sized(deflated(std::vector<uint8_t>(383, 7)));
    std::vector<uint8_t> indexed;
    for (int32_t i = 0; i < 16 * 16; ++i) {
        if (i == 0) {
            indexed.push_back(0x80);
            indexed.push_back(0x1F);
        } else {
            indexed.push_back(5);
        }
    }
    badPalette.sized(withFormat(2 << 3, deflated(indexed)));
    ASSERT_TRUE(decode(grid, badPalette.bytes));
    EXPECT_EQ(grid.palette()[5], 0xFFFFFFu);
    const std::vector<uint32_t> coloured = grid.picture();
    EXPECT_EQ(coloured[size_t(15) * 16], 0xFF0000F8u) << "the first pixel, bottom left";
    EXPECT_EQ(coloured[size_t(15) * 16 + 1], 0xFFFFFFFFu);

    // A good palette makes index 5 dark.
    std::vector<uint8_t> colours(384, 0);
    colours[15] = 0x11;
    FrameBytes goodPalette(6, 16, 16, 16, 16, 1);
    goodPalette.sized(deflated(colours)).unchanged(1);
    ASSERT_TRUE(decode(grid, goodPalette.bytes));
    EXPECT_EQ(grid.palette()[5], 0x110000u);
}

TEST(ScreenCodecTest, ShortDamagedAndRefusedFrames)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    FrameBytes cut(3, 16, 16, 16, 16);
    cut.word(200).bytes.push_back(1);
    FrameBytes noSize(3, 16, 32, 16, 16);
    noSize.word(0);
    FrameBytes frameType0(3, 16, 16, 16, 16);
    frameType0.unchanged(1).bytes[0] = 0x03;
    FrameBytes noWidth(3, 16, 0, 16, 16);
    noWidth.unchanged(1);
    FrameBytes badZlib(3, 16, 16, 16, 16);
    badZlib.sized({1, 2, 3});
    const Case cases[] = {
        {"6 bytes", {0x13, 0, 16, 0, 16, 0}},
        {"a block running past the frame", cut.bytes},
        {"a block size missing", noSize.bytes},
        {"frame type 0", frameType0.bytes},
        {"no width", noWidth.bytes},
        {"data that does not inflate", badZlib.bytes},
    };
    for (const Case& c : cases) {
        ZlibGrid grid;
        EXPECT_FALSE(decode(grid, c.bytes)) << c.what;
    }
}

} // namespace
} // namespace media
