// The PNG reader against libpng: images written through libpng's encoder decode to
// libpng's own pixels (premultiplied as the reader stores them) for every colour type and
// depth, every forced row filter and Adam7; the transparency and gamma chunks; the chunk
// walk's ends (no image data, a damaged CRC, the data's last byte, truncation at every
// byte: image data left short fails but keeps its rows); the header's refusals.
#include "player/bitmaps/PNGReader.h"
#include "player/bitmaps/SBitmapCore.h"
#include "testsupport/ImageOracles.h"

#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

using testsupport::PngSpec;

int channels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// An image with structure and noise in every sample, so that each filter has work; a
// palette image gets a palette of all its indexes.
PngSpec makeImage(int colorType, int depth, uint32_t width, uint32_t height, uint32_t seed = 1)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.depth = depth;
    const int samples = channels(colorType);
    const uint32_t maximum = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    const size_t rowBytes = (size_t(width) * samples * depth + 7) / 8;
    uint32_t noise = seed * 2654435761u;
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(rowBytes, 0);
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < samples; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const uint32_t ramp = (x * 37 + y * 91 + uint32_t(c) * 53) * (maximum / 64 + 1);
                const uint32_t value = (ramp + (noise >> 28)) % (maximum + 1);
                const size_t sample = size_t(x) * samples + size_t(c);
                if (depth == 16) {
                    row[2 * sample] = uint8_t(value >> 8);
                    row[2 * sample + 1] = uint8_t(value);
                } else if (depth == 8) {
                    row[sample] = uint8_t(value);
                } else {
                    const size_t bit = sample * depth;
                    row[bit / 8] |= uint8_t(value << (8 - depth - bit % 8));
                }
            }
        }
        spec.rows.push_back(std::move(row));
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t i = 0; i <= maximum; ++i)
            spec.palette.push_back({uint8_t(i * 47 + 11), uint8_t(255 - i * 13), uint8_t(i * 101)});
    }
    return spec;
}

// What the reader stores for a straight colour: the gamma table's red, green and blue,
// then the colour premultiplied.
uint32_t stored(uint32_t straight, const uint8_t* gamma = nullptr)
{
    const uint32_t a = straight >> 24;
    uint32_t r = straight >> 16 & 0xFF, g = straight >> 8 & 0xFF, b = straight & 0xFF;
    if (gamma) {
        r = gamma[r];
        g = gamma[g];
        b = gamma[b];
    }
    if (a == 255)
        return 0xFF000000u | r << 16 | g << 8 | b;
    if (a == 0)
        return 0;
    return a << 24 | (r * a >> 8) << 16 | (g * a >> 8) << 8 | (b * a >> 8);
}

std::vector<uint32_t> expected(const std::vector<uint8_t>& file, const uint8_t* gamma = nullptr)
{
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> words = testsupport::libpngDecode(file, &width, &height);
    for (uint32_t& word : words)
        word = stored(word, gamma);
    return words;
}

// The chunks of a file: offset of the length word, data length, type.
struct Chunk {
    size_t offset;
    uint32_t length;
    std::string type;
    size_t end() const { return offset + 12 + length; }
};

std::vector<Chunk> chunksOf(const std::vector<uint8_t>& file)
{
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length =
            uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
        chunks.push_back({at, length, std::string(reinterpret_cast<const char*>(&file[at + 4]), 4)});
        at += 12 + length;
    }
    return chunks;
}

// A file of the signature and the given chunks, each with its right CRC.
std::vector<uint8_t> fileOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    };
    for (const auto& [type, data] : chunks) {
        put32(uint32_t(data.size()));
        const size_t start = out.size();
        out.insert(out.end(), type.begin(), type.end());
        out.insert(out.end(), data.begin(), data.end());
        put32(uint32_t(crc32(0, &out[start], uInt(data.size() + 4))));
    }
    return out;
}

std::vector<uint8_t> ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0,
                          uint8_t compression = 0, uint8_t filter = 0)
{
    return {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
            uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
            depth, colorType, compression, filter, interlace};
}

class PngReaderTest : public test::ProcessHeapTest {
protected:
    PngReaderTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<CorePlayer>(m_gc.get());
        m_player->version().setRootSwfVersion(10);
    }
    ~PngReaderTest() override
    {
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
    }

    struct Outcome {
        bool header = false;
        bool decoded = false;
        bool hasAlpha = false;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint32_t> pixels;
    };
    // A read of the file into `bitmap` (a fresh one when none).
    Outcome read(const std::vector<uint8_t>& file, SBitmapCore* bitmap = nullptr)
    {
        SBitmapCore fresh;
        SBitmapCore& target = bitmap ? *bitmap : fresh;
        PNGReader reader;
        reader.init(file.data(), static_cast<int32_t>(file.size()), &target, m_player.get());
        Outcome outcome;
        outcome.header = reader.readHeader();
        outcome.width = reader.width();
        outcome.height = reader.height();
        outcome.hasAlpha = reader.hasAlpha();
        if (outcome.header)
            outcome.decoded = reader.decode();
        for (int32_t y = 0; target.m_pixels && y < target.m_height; ++y) {
            for (int32_t x = 0; x < target.m_width; ++x) {
                uint32_t word;
                std::memcpy(&word, target.m_pixels + y * target.m_rowBytes + 4 * x, 4);
                outcome.pixels.push_back(word);
            }
        }
        return outcome;
    }

    // How many rows of `spec`'s plain image the IDAT chunks that end before `limit`
    // inflate.
    static size_t rowsInflated(const std::vector<uint8_t>& file, size_t limit, const PngSpec& spec)
    {
        std::vector<uint8_t> compressed;
        for (const Chunk& chunk : chunksOf(file)) {
            if (chunk.type == "IDAT" && chunk.end() < limit)
                compressed.insert(compressed.end(), file.begin() + long(chunk.offset + 8),
                                  file.begin() + long(chunk.offset + 8 + chunk.length));
        }
        const size_t rowBytes = (size_t(spec.width) * channels(spec.colorType) * spec.depth + 7) / 8 + 1;
        std::vector<uint8_t> image(rowBytes * spec.height);
        z_stream stream{};
        inflateInit(&stream);
        stream.next_in = compressed.data();
        stream.avail_in = uInt(compressed.size());
        stream.next_out = image.data();
        stream.avail_out = uInt(image.size());
        inflate(&stream, Z_SYNC_FLUSH);
        const size_t produced = image.size() - stream.avail_out;
        inflateEnd(&stream);
        return produced / rowBytes;
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CorePlayer> m_player;
};

TEST_F(PngReaderTest, EveryColourTypeAndDepthMatchesLibpng)
{
    const struct {
        int colorType;
        int depth;
        bool alpha;
    } cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false},       {PNG_COLOR_TYPE_GRAY, 2, false},
        {PNG_COLOR_TYPE_GRAY, 4, false},       {PNG_COLOR_TYPE_GRAY, 8, false},
        {PNG_COLOR_TYPE_GRAY, 16, false},      {PNG_COLOR_TYPE_PALETTE, 1, false},
        {PNG_COLOR_TYPE_PALETTE, 2, false},    {PNG_COLOR_TYPE_PALETTE, 4, false},
        {PNG_COLOR_TYPE_PALETTE, 8, false},    {PNG_COLOR_TYPE_RGB, 8, false},
        {PNG_COLOR_TYPE_RGB, 16, false},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true}, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = testsupport::libpngEncode(makeImage(c.colorType, c.depth, 37, 19));
        ASSERT_FALSE(file.empty());
        const Outcome outcome = read(file);
        const std::string name = "type " + std::to_string(c.colorType) + " depth " + std::to_string(c.depth);
        ASSERT_TRUE(outcome.header) << name;
        EXPECT_TRUE(outcome.decoded) << name;
        EXPECT_EQ(outcome.width, 37) << name;
        EXPECT_EQ(outcome.height, 19) << name;
        EXPECT_EQ(outcome.hasAlpha, c.alpha) << name;
        EXPECT_EQ(outcome.pixels, expected(file)) << name;
    }
    // A 1-bit gray image is opaque black and white.
    const Outcome bits = read(testsupport::libpngEncode(makeImage(PNG_COLOR_TYPE_GRAY, 1, 37, 19)));
    for (uint32_t pixel : bits.pixels)
        ASSERT_TRUE(pixel == 0xFF000000u || pixel == 0xFFFFFFFFu) << std::hex << pixel;
}

TEST_F(PngReaderTest, EachForcedFilterMatchesLibpng)
{
    const struct {
        int colorType;
        int depth;
    } images[] = {{PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_GRAY, 4}, {PNG_COLOR_TYPE_RGB, 16},
                  {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {PNG_COLOR_TYPE_RGB, 8}};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    for (const auto& image : images) {
        for (int filter : filters) {
            PngSpec spec = makeImage(image.colorType, image.depth, 29, 23, 7);
            spec.filters = filter;
            const std::vector<uint8_t> file = testsupport::libpngEncode(spec);
            const Outcome outcome = read(file);
            EXPECT_TRUE(outcome.decoded);
            EXPECT_EQ(outcome.pixels, expected(file))
                << "type " << image.colorType << " depth " << image.depth << " filter " << filter;
        }
    }
}

TEST_F(PngReaderTest, InterlacedImagesDecodeAsTheirPlainForm)
{
    const struct {
        int colorType;
        int depth;
    } images[] = {{PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_PALETTE, 2}, {PNG_COLOR_TYPE_GRAY, 1},
                  {PNG_COLOR_TYPE_RGB, 16}};
    // Sizes where some of the seven passes are empty, and one where none is.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 2}, {5, 9}, {13, 11}, {37, 19}};
    for (const auto& image : images) {
        for (const auto& [width, height] : sizes) {
            PngSpec spec = makeImage(image.colorType, image.depth, width, height, 3);
            const Outcome plain = read(testsupport::libpngEncode(spec));
            spec.interlace = true;
            const std::vector<uint8_t> file = testsupport::libpngEncode(spec);
            const Outcome interlaced = read(file);
            const std::string name = "type " + std::to_string(image.colorType) + " " + std::to_string(width) + "x"
                                     + std::to_string(height);
            EXPECT_TRUE(interlaced.decoded) << name;
            EXPECT_EQ(interlaced.pixels, plain.pixels) << name;
            EXPECT_EQ(interlaced.pixels, expected(file)) << name;
        }
    }
}

TEST_F(PngReaderTest, TransparencyChunksClearColoursAndEntries)
{
    // A palette whose tRNS is shorter than it: the other entries stay opaque.
    PngSpec palette = makeImage(PNG_COLOR_TYPE_PALETTE, 4, 16, 4);
    palette.paletteAlpha = {0, 128, 255, 7};
    const std::vector<uint8_t> paletteFile = testsupport::libpngEncode(palette);
    const Outcome paletted = read(paletteFile);
    EXPECT_TRUE(paletted.hasAlpha);
    EXPECT_EQ(paletted.pixels, expected(paletteFile));
    int opaque = 0;
    for (uint32_t pixel : paletted.pixels)
        opaque += pixel >> 24 == 0xFF;
    EXPECT_GT(opaque, 0) << "entries past the tRNS chunk are opaque";

    // An RGB tRNS colour: the pixels of that colour become 0x00000000, the rest opaque.
    PngSpec rgb = makeImage(PNG_COLOR_TYPE_RGB, 8, 8, 2);
    rgb.rows[0][0] = 10, rgb.rows[0][1] = 20, rgb.rows[0][2] = 30;
    rgb.rows[1][9] = 10, rgb.rows[1][10] = 20, rgb.rows[1][11] = 30;
    rgb.transparentColor = true;
    rgb.transparent.red = 10, rgb.transparent.green = 20, rgb.transparent.blue = 30;
    const Outcome keyed = read(testsupport::libpngEncode(rgb));
    EXPECT_TRUE(keyed.hasAlpha);
    EXPECT_EQ(keyed.pixels[0], 0u);
    EXPECT_EQ(keyed.pixels[8 + 3], 0u);
    EXPECT_EQ(keyed.pixels[1] >> 24, 0xFFu);
    EXPECT_EQ(keyed.pixels, expected(testsupport::libpngEncode(rgb)));

    // A gray tRNS value, scaled as the 4-bit samples are.
    PngSpec gray = makeImage(PNG_COLOR_TYPE_GRAY, 4, 16, 3);
    gray.transparentColor = true;
    gray.transparent.gray = 5;
    const std::vector<uint8_t> grayFile = testsupport::libpngEncode(gray);
    EXPECT_EQ(read(grayFile).pixels, expected(grayFile));
}

TEST_F(PngReaderTest, TranslucentWhiteIsPremultiplied)
{
    PngSpec spec;
    spec.rows = {{255, 255, 255, 128}};
    const Outcome outcome = read(testsupport::libpngEncode(spec));
    ASSERT_EQ(outcome.pixels.size(), 1u);
    EXPECT_EQ(outcome.pixels[0], 0x807F7F7Fu);
}

TEST_F(PngReaderTest, GammaFollowsTheReadersTable)
{
    // 1 / (0.45455 x 2.2), read at i / 256: entry 255 is 254 yet the correction is on.
    uint8_t table[256];
    const double exponent = 1.0 / (45455 / 100000.0 * 2.2);
    table[0] = 0;
    for (int i = 1; i < 256; ++i)
        table[i] = uint8_t(std::trunc(255.0 * std::pow(i / 256.0, exponent)));
    EXPECT_EQ(table[255], 254);
    for (int colorType : {PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_GRAY}) {
        PngSpec spec = makeImage(colorType, 8, 17, 5);
        spec.gamma = 45455;
        const std::vector<uint8_t> file = testsupport::libpngEncode(spec);
        EXPECT_EQ(read(file).pixels, expected(file, table)) << "type " << colorType;
    }
}

TEST_F(PngReaderTest, WithoutImageDataTheBitmapStaysAsItWas)
{
    const std::vector<uint8_t> file = fileOf({{"IHDR", ihdr(2, 2, 8, 6)}, {"IEND", {}}, {"pad", {}}});
    SBitmapCore bitmap;
    ASSERT_TRUE(bitmap.allocPixels(SBitmapCore::kArgb32, 2, 2, nullptr, false, false));
    const uint32_t words[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    std::memcpy(bitmap.m_pixels, words, sizeof words);
    const Outcome outcome = read(file, &bitmap);
    EXPECT_TRUE(outcome.header);
    EXPECT_TRUE(outcome.decoded);
    EXPECT_EQ(outcome.pixels, std::vector<uint32_t>(words, words + 4));

    SBitmapCore empty;
    const Outcome none = read(file, &empty);
    EXPECT_TRUE(none.decoded);
    EXPECT_EQ(empty.m_pixels, nullptr) << "no pixels are made for no image data";
}

TEST_F(PngReaderTest, ADamagedCrcOrTheDataEndBeforeTheImageIsWholeFailsButKeepsItsRows)
{
    PngSpec spec = makeImage(PNG_COLOR_TYPE_RGB_ALPHA, 8, 24, 24, 5);
    spec.idatBytes = 200;
    const std::vector<uint8_t> file = testsupport::libpngEncode(spec);
    const std::vector<Chunk> chunks = chunksOf(file);
    const Chunk* last = nullptr;
    for (const Chunk& chunk : chunks)
        last = chunk.type == "IDAT" ? &chunk : last;
    ASSERT_NE(last, nullptr);
    ASSERT_GT(std::count_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; }), 2);
    const std::vector<uint32_t> whole = expected(file);

    std::vector<uint8_t> damaged = file;
    damaged[last->end() - 1] ^= 0x40;
    // Cut after the last IDAT: its CRC ends on the data's last byte, which is never read.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + long(last->end()));
    std::vector<uint8_t> oneMore = cut;
    oneMore.push_back(0);
    const struct {
        const char* name;
        const std::vector<uint8_t>* file;
        bool lastRead;
    } cases[] = {{"damaged CRC", &damaged, false}, {"cut after the last IDAT", &cut, false},
                 {"one byte past it", &oneMore, true}};
    for (const auto& c : cases) {
        const Outcome outcome = read(*c.file);
        // The whole image decodes even without IEND; one left short fails.
        ASSERT_EQ(outcome.decoded, c.lastRead) << c.name;
        const size_t rows = c.lastRead ? spec.height : rowsInflated(file, last->offset + 1, spec);
        if (!c.lastRead) {
            ASSERT_TRUE(rows > 0 && rows + 1 < spec.height) << c.name << ": the earlier chunks cover some rows";
        }
        for (size_t y = 0; y < spec.height; ++y) {
            for (size_t x = 0; x < spec.width; ++x) {
                const size_t i = y * spec.width + x;
                if (y < rows) {
                    ASSERT_EQ(outcome.pixels[i], whole[i]) << c.name << " at " << x << "," << y;
                } else if (y > rows) {
                    ASSERT_EQ(outcome.pixels[i], 0u)
                        << c.name << ": rows never inflated are zero, at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(PngReaderTest, TruncationAtEveryByteFailsUntilTheImageIsWholeAndKeepsWhatCameBefore)
{
    PngSpec spec = makeImage(PNG_COLOR_TYPE_PALETTE, 8, 20, 30, 9);
    spec.paletteAlpha = {10, 20, 30};
    spec.idatBytes = 150;
    const std::vector<uint8_t> file = testsupport::libpngEncode(spec);
    const std::vector<Chunk> chunks = chunksOf(file);
    const std::vector<uint32_t> whole = expected(file);
    for (size_t cutAt = 8; cutAt <= file.size(); ++cutAt) {
        const std::vector<uint8_t> cut(file.begin(), file.begin() + long(cutAt));
        const Outcome outcome = read(cut);
        // The header needs IHDR's CRC to end before the data's last byte.
        ASSERT_EQ(outcome.header, cutAt > chunks[0].end()) << "cut at " << cutAt;
        if (!outcome.header)
            continue;
        // Cut inside the image data, even before any of it could be read, the decode
        // fails; once the image is whole the rest may go.
        const size_t rows = rowsInflated(file, cutAt, spec);
        ASSERT_EQ(outcome.decoded, rows == spec.height) << "cut at " << cutAt;
        if (rows == 0 && outcome.pixels.empty())
            continue;
        for (size_t i = 0; i < rows * spec.width; ++i)
            ASSERT_EQ(outcome.pixels[i], whole[i]) << "cut at " << cutAt << ", pixel " << i;
    }
}

TEST_F(PngReaderTest, HeadersOfRefusedSizesTypesAndMethodsFail)
{
    const struct {
        const char* name;
        std::vector<uint8_t> header;
        int swfVersion;
        bool valid;
    } cases[] = {
        {"8,191 wide from SWF 10", ihdr(8191, 1, 8, 6), 10, true},
        {"8,192 wide from SWF 10", ihdr(8192, 1, 8, 6), 10, false},
        {"4,095 x 4,096 pixels", ihdr(4095, 4096, 8, 6), 10, true},
        {"4,096 x 4,096 pixels", ihdr(4096, 4096, 8, 6), 10, false},
        {"2,880 high below SWF 10", ihdr(1, 2880, 8, 6), 9, true},
        {"2,881 high below SWF 10", ihdr(1, 2881, 8, 6), 9, false},
        {"no width", ihdr(0, 5, 8, 6), 10, false},
        {"a width past 31 bits", ihdr(0x80000001u, 5, 8, 6), 10, false},
        {"palette of 16 bits", ihdr(4, 4, 16, 3), 10, false},
        {"RGB of 4 bits", ihdr(4, 4, 4, 2), 10, false},
        {"gray of 3 bits", ihdr(4, 4, 3, 0), 10, false},
        {"colour type 5", ihdr(4, 4, 8, 5), 10, false},
        {"interlace method 2", ihdr(4, 4, 8, 6, 2), 10, false},
        {"compression method 1", ihdr(4, 4, 8, 6, 0, 1), 10, false},
        {"filter method 1", ihdr(4, 4, 8, 6, 0, 0, 1), 10, false},
    };
    for (const auto& c : cases) {
        m_player->version().setRootSwfVersion(c.swfVersion);
        const std::vector<uint8_t> file = fileOf({{"IHDR", c.header}, {"IEND", {}}, {"pad", {}}});
        PNGReader reader;
        reader.init(file.data(), int32_t(file.size()), nullptr, m_player.get());
        EXPECT_EQ(reader.readHeader(), c.valid) << c.name;
    }
    std::vector<uint8_t> shortHeader = ihdr(4, 4, 8, 6);
    shortHeader.pop_back();
    const std::vector<uint8_t> file = fileOf({{"IHDR", shortHeader}, {"IEND", {}}});
    EXPECT_FALSE(read(file).header) << "IHDR of 12 bytes";
}

TEST_F(PngReaderTest, MalformedChunksFailTheDecode)
{
    const std::vector<uint8_t> rgba = testsupport::libpngEncode(makeImage(PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, 4));
    const std::vector<Chunk> chunks = chunksOf(rgba);
    const std::vector<uint8_t> idat(rgba.begin() + long(chunks[1].offset + 8),
                                    rgba.begin() + long(chunks[1].offset + 8 + chunks[1].length));
    ASSERT_EQ(chunks[1].type, "IDAT");
    const struct {
        const char* name;
        uint8_t colorType;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> before;
        bool decodes;
    } cases[] = {
        {"PLTE of 5 bytes", 6, {{"PLTE", {1, 2, 3, 4, 5}}}, false},
        {"PLTE of 771 bytes", 6, {{"PLTE", std::vector<uint8_t>(771)}}, false},
        {"RGB tRNS of 4 bytes", 2, {{"tRNS", {0, 1, 0, 2}}}, false},
        {"gray tRNS of 3 bytes", 0, {{"tRNS", {0, 1, 0}}}, false},
        {"palette tRNS of 257 bytes", 3,
         {{"PLTE", std::vector<uint8_t>(768)}, {"tRNS", std::vector<uint8_t>(257)}}, false},
        {"gAMA of 3 bytes", 6, {{"gAMA", {0, 0, 1}}}, false},
        {"a palette image without PLTE", 3, {}, false},
        {"an alpha image's tRNS is ignored", 6, {{"tRNS", {1, 2, 3}}}, true},
        {"an unknown chunk is skipped", 6, {{"abCd", {9, 9}}}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> list = {{"IHDR", ihdr(4, 4, 8, c.colorType)}};
        list.insert(list.end(), c.before.begin(), c.before.end());
        // The RGBA rows serve every type: they only need to inflate.
        list.push_back({"IDAT", idat});
        list.push_back({"IEND", {}});
        list.push_back({"pad", {}});
        const Outcome outcome = read(fileOf(list));
        ASSERT_TRUE(outcome.header) << c.name;
        EXPECT_EQ(outcome.decoded, c.decodes) << c.name;
    }

    // Image data that does not inflate, and a stream that asks for a preset dictionary.
    std::vector<uint8_t> broken = idat;
    broken[0] ^= 0xFF;
    std::vector<uint8_t> dictionary = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
    for (const auto* data : {&broken, &dictionary}) {
        const Outcome outcome = read(fileOf({{"IHDR", ihdr(4, 4, 8, 6)}, {"IDAT", *data}, {"IEND", {}}, {"pad", {}}}));
        EXPECT_FALSE(outcome.decoded);
    }
}

} // namespace
} // namespace vello
