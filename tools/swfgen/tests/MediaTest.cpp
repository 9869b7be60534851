// Generated images, glyphs and sounds decode to what was generated.
#include "tools/swfgen/Audio.h"
#include "tools/swfgen/GlyphSource.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/LosslessEncoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace swfgen {
namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

Decoded decodeJpeg(const std::vector<uint8_t>& bytes)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Decoded out{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    out.rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<size_t>(info.output_scanline) * static_cast<size_t>(out.width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

double meanError(const Image& image, const Decoded& decoded)
{
    double total = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Rgba& p = image.at(x, y);
            const uint8_t* d = &decoded.rgb[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3];
            total += std::abs(p.red - d[0]) + std::abs(p.green - d[1]) + std::abs(p.blue - d[2]);
        }
    return total / (3.0 * image.width * image.height);
}

std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& compressed)
{
    std::vector<uint8_t> out(1 << 20);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())), Z_OK);
    out.resize(size);
    return out;
}

bool hasMarker(const std::vector<uint8_t>& jpeg, uint8_t marker)
{
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
            return true;
    return false;
}

TEST(Jpeg, BaselineAndProgressiveDecodeCloseToTheSource)
{
    const Image image = makePattern("rings", 40, 24, {200, 100, 50, 255}, {20, 40, 220, 255});
    for (bool progressive : {false, true}) {
        const auto jpeg = encodeJpeg(image, {90, progressive});
        EXPECT_EQ(hasMarker(jpeg, 0xC2), progressive) << "SOF2 marks a progressive frame";
        const Decoded decoded = decodeJpeg(jpeg);
        ASSERT_EQ(decoded.width, 40);
        ASSERT_EQ(decoded.height, 24);
        EXPECT_LT(meanError(image, decoded), 6.0) << (progressive ? "progressive" : "baseline");
        EXPECT_EQ(jpeg, encodeJpeg(image, {90, progressive})) << "encoding is deterministic";
    }
}

TEST(Jpeg, SeparateTablesRejoinIntoTheSameImage)
{
    const Image image = makePattern("checker", 16, 16, {255, 255, 255, 255}, {0, 0, 0, 255});
    for (bool progressive : {false, true}) {
        const auto jpeg = encodeJpeg(image, {75, progressive});
        const SplitJpeg split = splitJpegTables(jpeg);
        EXPECT_TRUE(hasMarker(split.tables, 0xDB)) << "quantisation tables travel with the tables";
        EXPECT_TRUE(hasMarker(split.tables, 0xC4)) << "so do the first Huffman tables";
        EXPECT_FALSE(hasMarker(split.image, 0xDB));
        EXPECT_TRUE(hasMarker(split.image, 0xDA)) << "the scans stay with the image";
        std::vector<uint8_t> joined(split.tables.begin(), split.tables.end() - 2);
        joined.insert(joined.end(), split.image.begin() + 2, split.image.end());
        const Decoded whole = decodeJpeg(jpeg);
        const Decoded rejoined = decodeJpeg(joined);
        EXPECT_EQ(whole.rgb, rejoined.rgb) << (progressive ? "progressive" : "baseline");
    }
}

TEST(Jpeg, AlphaPlaneIsOneByteAPixel)
{
    Image image = makePattern("solid", 3, 2, {0, 0, 0, 77}, {});
    const auto alpha = inflateAll(compressedAlpha(image));
    EXPECT_EQ(alpha, std::vector<uint8_t>(6, 77));
}

TEST(Lossless, LayoutsOfEachFormat)
{
    struct Case {
        const char* name;
        Image image;
        LosslessFormat format;
        bool alpha;
        std::optional<uint8_t> tableSize;
        std::vector<uint8_t> raw;
    };
    Image twoColours = makePattern("solid", 3, 1, {255, 0, 0, 128}, {});
    twoColours.at(1, 0) = {0, 0, 255, 255};
    const std::vector<Case> cases = {
        {"colour-mapped rows pad to four bytes", twoColours, LosslessFormat::ColorMapped8, false, 1,
         {255, 0, 0, 0, 0, 255, 0, 1, 0, 0}},
        {"colour tables of the alpha form are premultiplied RGBA", twoColours, LosslessFormat::ColorMapped8, true, 1,
         {128, 0, 0, 128, 0, 0, 255, 255, 0, 1, 0, 0}},
        {"15-bit pixels are big-endian", makePattern("solid", 1, 1, {255, 0, 8, 255}, {}), LosslessFormat::Rgb15, false,
         std::nullopt, {0x7C, 0x01, 0, 0}},
        {"32-bit pixels without alpha carry a pad byte", makePattern("solid", 1, 1, {1, 2, 3, 4}, {}),
         LosslessFormat::Argb32, false, std::nullopt, {0xFF, 1, 2, 3}},
        {"32-bit pixels with alpha are premultiplied", makePattern("solid", 1, 1, {255, 128, 0, 128}, {}),
         LosslessFormat::Argb32, true, std::nullopt, {128, 128, 64, 0}},
    };
    for (const auto& c : cases) {
        const LosslessBitmap bitmap = encodeLossless(c.image, c.format, c.alpha);
        EXPECT_EQ(bitmap.format, static_cast<uint8_t>(c.format)) << c.name;
        EXPECT_EQ(bitmap.colorTableSize, c.tableSize) << c.name;
        EXPECT_EQ(inflateAll(bitmap.zlibData), c.raw) << c.name;
    }
    Image manyColours = makePattern("solid", 17, 17, {}, {});
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x)
            manyColours.at(x, y) = {static_cast<uint8_t>(x * 15), static_cast<uint8_t>(y * 15), 0, 255};
    EXPECT_THROW(encodeLossless(manyColours, LosslessFormat::ColorMapped8, false), std::runtime_error)
        << "more than 256 colours";
}

// A decoder of SWF ADPCM written from the coding's rules, to check the encoder against.
std::vector<int16_t> decodeAdpcm(const std::vector<uint8_t>& data, int channels, size_t frames)
{
    static const int steps[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
        31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
        130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
        544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
        2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
        9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const std::vector<int> indexTables[4] = {
        {-1, 2}, {-1, -1, 2, 4}, {-1, -1, -1, -1, 2, 4, 6, 8},
        {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16}};
    size_t bit = 0;
    auto read = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | (bit / 8 < data.size() ? (data[bit / 8] >> (7 - bit % 8)) & 1u : 0u);
        return v;
    };
    const int codeBits = static_cast<int>(read(2)) + 2;
    std::array<int, 2> predicted{}, index{};
    std::vector<int16_t> out;
    for (size_t frame = 0; frame < frames; ++frame) {
        for (int c = 0; c < channels; ++c) {
            if (frame % 4096 == 0) {
                predicted[c] = static_cast<int16_t>(read(16));
                index[c] = static_cast<int>(read(6));
            } else {
                const uint32_t code = read(codeBits);
                const uint32_t sign = 1u << (codeBits - 1);
                int step = steps[index[c]];
                int difference = 0;
                for (uint32_t k = sign >> 1; k; k >>= 1) {
                    if (code & k)
                        difference += step;
                    step >>= 1;
                }
                difference += step;
                predicted[c] = std::clamp(predicted[c] + ((code & sign) ? -difference : difference), -32768, 32767);
                index[c] = std::clamp(index[c] + indexTables[codeBits - 2][code & (sign - 1)], 0, 88);
            }
            out.push_back(static_cast<int16_t>(predicted[c]));
        }
    }
    return out;
}

double signalToNoise(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(reference[i]) - decoded[i]) * (double(reference[i]) - decoded[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

TEST(Adpcm, DecodesCloseToTheSourceAtEveryCodeSize)
{
    struct Case {
        int codeBits;
        bool stereo;
        double minimumSnr;
    };
    for (const Case c : {Case{2, false, 3}, Case{3, false, 10}, Case{4, true, 18}, Case{5, false, 24}}) {
        Tone tone;
        tone.frequency = 300;
        tone.seconds = 0.5; // more than two packets at 22 kHz
        tone.stereo = c.stereo;
        const Samples samples = synthesize(tone);
        const auto data = encodeAdpcm(samples, c.codeBits);
        EXPECT_EQ(data[0] >> 6, c.codeBits - 2) << "code size field";
        const auto decoded = decodeAdpcm(data, samples.channels, samples.frames());
        ASSERT_EQ(decoded.size(), samples.data.size());
        for (size_t packet = 0; packet < samples.frames(); packet += 4096)
            for (size_t ch = 0; ch < static_cast<size_t>(samples.channels); ++ch)
                EXPECT_EQ(decoded[packet * samples.channels + ch], samples.data[packet * samples.channels + ch])
                    << "packet headers carry their sample exactly";
        EXPECT_GT(signalToNoise(samples.data, decoded), c.minimumSnr) << c.codeBits << " bits";
        size_t bits = 2;
        for (size_t f = 0; f < samples.frames(); ++f)
            bits += static_cast<size_t>(samples.channels) * (f % 4096 == 0 ? 22u : static_cast<size_t>(c.codeBits));
        EXPECT_EQ(data.size(), (bits + 7) / 8) << "packets follow each other without padding";
    }
}

TEST(Mp3, FramesCoverTheSignalAndEncodingIsDeterministic)
{
    for (int rate : {11025, 22050, 44100}) {
        Tone tone;
        tone.rate = rate;
        tone.seconds = 0.25;
        const Samples samples = synthesize(tone);
        const Mp3 mp3 = encodeMp3(samples, 32);
        EXPECT_EQ(mp3.sampleCount, samples.frames());
        EXPECT_GT(mp3.encoderDelay, 0);
        const auto frames = scanMp3Frames(mp3.frames);
        ASSERT_FALSE(frames.empty());
        uint64_t covered = 0;
        for (const auto& frame : frames)
            covered += frame.samples;
        EXPECT_GE(covered, samples.frames() + mp3.encoderDelay) << rate;
        EXPECT_EQ(frames.front().samples, rate == 44100 ? 1152u : 576u);
        EXPECT_EQ(mp3.frames, encodeMp3(samples, 32).frames) << rate;
    }
    EXPECT_THROW(encodeMp3(synthesize(Tone{.rate = 5512}), 32), std::runtime_error);
}

TEST(Synthesis, LengthsChannelsAndCodings)
{
    Tone tone;
    tone.rate = 11025;
    tone.seconds = 0.1;
    tone.stereo = true;
    const Samples samples = synthesize(tone);
    EXPECT_EQ(samples.frames(), 1103u);
    EXPECT_EQ(samples.data.size(), 2206u);
    EXPECT_EQ(samples.data, synthesize(tone).data);
    EXPECT_EQ(encodePcm16(samples).size(), samples.data.size() * 2);
    const Samples one{22050, 1, {-32768, 0, 32767, 256}};
    EXPECT_EQ(encodePcm16(one), (std::vector<uint8_t>{0x00, 0x80, 0, 0, 0xFF, 0x7F, 0x00, 0x01}));
    EXPECT_EQ(encodePcm8(one), (std::vector<uint8_t>{0, 128, 255, 129}));
    for (const char* wave : {"square", "saw", "noise", "chirp", "bell"}) {
        Tone t;
        t.wave = wave;
        t.seconds = 0.01;
        EXPECT_FALSE(synthesize(t).data.empty()) << wave;
    }
    EXPECT_THROW(rateCode(8000), std::runtime_error);
}

TEST(Glyphs, OutlinesFromTheFontFile)
{
    GlyphSource source(std::string(TARMO_SWFGEN_FONT_DIR) + "/DejaVuSans.ttf");
    const tags::Font font = source.font("DejaVu Sans", "oI1o", 1024, true);
    ASSERT_EQ(font.glyphs.size(), 3u) << "each character once";
    EXPECT_EQ(font.glyphs[0].code, '1') << "in ascending code order, as readers search the code table";
    EXPECT_EQ(font.glyphs[1].code, 'I');
    const tags::Glyph& o = font.glyphs[2];
    EXPECT_EQ(o.code, 'o');
    int moves = 0;
    for (const auto& record : o.outline)
        if (const auto* change = std::get_if<StyleChange>(&record); change && change->moveTo)
            ++moves;
    EXPECT_EQ(moves, 2) << "an 'o' has an outer and an inner contour";
    EXPECT_GT(o.advance, 0);
    EXPECT_LT(o.bounds.yMin, 0) << "y grows downwards: the glyph stands above the baseline";
    EXPECT_LE(o.bounds.yMax, 20);
    ASSERT_TRUE(font.ascent);
    EXPECT_GT(*font.ascent, 700);
    EXPECT_GT(font.descent, 100);

    const tags::Font big = source.font("DejaVu Sans", "I", 20480, false);
    EXPECT_NEAR(big.glyphs[0].advance, font.glyphs[1].advance * 20, 20) << "outlines scale with the em square";
    EXPECT_THROW(source.font("x", "\xE4\xB8\x80", 1024, false), std::runtime_error) << "a character the font lacks";
    EXPECT_THROW(GlyphSource("/nonexistent.ttf"), std::runtime_error);
}

TEST(Glyphs, Utf8AndTextLayout)
{
    EXPECT_EQ(decodeUtf8("a\xC3\xA9\xE2\x82\xAC"), (std::vector<uint32_t>{'a', 0xE9, 0x20AC}));
    EXPECT_THROW(decodeUtf8("\xC3"), std::runtime_error);
    EXPECT_THROW(decodeUtf8("\xFF"), std::runtime_error);

    tags::Font font;
    font.glyphs = {{{}, '1', 512, {}}, {{}, '0', 1024, {}}};
    Rect bounds;
    const TextRecord record = layoutText(font, 3, 1024, "100", 400, {0, 0, 0, 255}, &bounds);
    ASSERT_EQ(record.glyphs.size(), 3u);
    EXPECT_EQ(record.glyphs[0].index, 0u);
    EXPECT_EQ(record.glyphs[1].index, 1u);
    EXPECT_EQ(record.glyphs[0].advance, 200);
    EXPECT_EQ(record.glyphs[1].advance, 400);
    EXPECT_EQ(bounds.xMax, 1000);
    EXPECT_THROW(layoutText(font, 3, 1024, "2", 400, {}, nullptr), std::runtime_error);
}

} // namespace
} // namespace swfgen
