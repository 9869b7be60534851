// Image and MP3 files loaded as movies: the movies the wrappers push, read back tag by
// tag with the player's own bit reader.

#include "player/core/SParser.h"
#include "player/movie/ScriptPlayer.h"
#include "testsupport/ProcessHeapTest.h"
#include "testsupport/RecordingLoaderLink.h"
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/PngEncoder.h"

#include "media/audio/Mp3FrameHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

// A movie that keeps what is pushed into it.
class PushRecorder : public ScriptPlayer {
public:
    void pushData(const uint8_t* data, int32_t length, uint8_t*) override { pushes.emplace_back(data, data + length); }
    std::vector<Bytes> pushes;
};

class DeblockingLoader : public test::RecordingLoaderLink {
public:
    double deblockingFilter() const override { return 0.5; }
};

struct Tag {
    int32_t code;
    Bytes body;
};

struct Movie {
    std::string signature;
    int32_t version = 0;
    uint32_t length = 0;
    SRECT frame{};
    uint16_t rate = 0;
    uint16_t frameCount = 0;
    std::vector<Tag> tags;
};

// The tags of `bytes` from `start` to the end.
std::vector<Tag> readTags(const Bytes& bytes, int32_t start)
{
    std::vector<Tag> tags;
    SParser reader;
    reader.attach(bytes.data(), start, int32_t(bytes.size()), bytes.size());
    while (reader.pos() < int32_t(bytes.size())) {
        const int32_t code = reader.getTag(int64_t(bytes.size()));
        EXPECT_GE(code, 0) << "a tag cut short at " << reader.pos();
        if (code < 0)
            break;
        tags.push_back({code, Bytes(bytes.begin() + reader.pos(), bytes.begin() + reader.tagEnd())});
        reader.setPos(reader.tagEnd());
    }
    return tags;
}

Movie readMovie(const Bytes& bytes)
{
    Movie movie;
    if (bytes.size() < 21)
        return movie;
    movie.signature.assign(bytes.begin(), bytes.begin() + 3);
    movie.version = bytes[3];
    movie.length = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    SParser reader;
    reader.attach(bytes.data(), 8, int32_t(bytes.size()), bytes.size());
    reader.getRect(movie.frame);
    movie.rate = reader.getWord();
    movie.frameCount = reader.getWord();
    movie.tags = readTags(bytes, reader.pos());
    return movie;
}

std::vector<int32_t> codesOf(const std::vector<Tag>& tags)
{
    std::vector<int32_t> codes;
    for (const Tag& tag : tags)
        codes.push_back(tag.code);
    return codes;
}

Bytes joined(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes le16(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8)};
}

Bytes le32(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// `count` MP3 frames of the header `header`, the k-th filled with the byte 0x10 + k.
Bytes mp3Frames(const Bytes& header, int count)
{
    media::Mp3FrameInfo info;
    EXPECT_TRUE(media::parseMp3FrameHeader(header.data(), info));
    Bytes bytes;
    for (int k = 0; k < count; ++k) {
        Bytes frame(size_t(info.frameBytes()), uint8_t(0x10 + k));
        std::copy(header.begin(), header.end(), frame.begin());
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// MPEG-1 layer III, 128 kbit/s at 44.1 kHz: 417 bytes, 1,152 samples.
const Bytes kFrame44 = {0xFF, 0xFB, 0x90, 0x00};
// MPEG-2 layer III, 80 kbit/s at 22.05 kHz: 576 samples.
const Bytes kFrame22 = {0xFF, 0xF3, 0x90, 0x00};
// MPEG-1 layer III, 320 kbit/s at 32 kHz: 1,440 bytes, longer than a streamed frame may be.
const Bytes kLongFrame = {0xFF, 0xFB, 0xE8, 0x00};

Bytes jpegOf(int width, int height)
{
    return swfgen::encodeJpeg(swfgen::makePattern("checker", width, height, {200, 30, 30, 255}, {30, 30, 200, 255}),
                              swfgen::JpegOptions{});
}

class MediaWrapperTest : public test::ProcessHeapTest {};

// A MATRIX read back: its scale and translation.
struct ReadShape {
    uint16_t id = 0;
    SRECT bounds{};
    std::vector<uint8_t> fillTypes;
    std::vector<uint16_t> bitmapIds;
    std::vector<MATRIX> matrices;
    int32_t lineStyles = -1;
    uint32_t fillBits = 0;
    uint32_t lineBits = 0;
    // The style change's flags, move and fill style 1; the edges' (dx, dy).
    uint32_t changeFlags = 0;
    int32_t moveX = 0;
    int32_t moveY = 0;
    uint32_t fillStyle1 = 0;
    std::vector<std::pair<int32_t, int32_t>> edges;
    bool ended = false;
};

ReadShape readShape(const Bytes& body)
{
    ReadShape shape;
    SParser reader;
    reader.attach(body.data(), 0, int32_t(body.size()), body.size());
    shape.id = reader.getWord();
    reader.getRect(shape.bounds);
    const int32_t fills = reader.getByte();
    for (int32_t i = 0; i < fills; ++i) {
        shape.fillTypes.push_back(reader.getByte());
        shape.bitmapIds.push_back(reader.getWord());
        MATRIX matrix;
        reader.getMatrix(matrix);
        shape.matrices.push_back(matrix);
    }
    shape.lineStyles = reader.getByte();
    reader.initBits();
    shape.fillBits = reader.getBits(4);
    shape.lineBits = reader.getBits(4);
    EXPECT_EQ(reader.getBits(1), 0u) << "a style change first";
    shape.changeFlags = reader.getBits(5);
    const int32_t moveBits = int32_t(reader.getBits(5));
    shape.moveX = reader.getSBits(moveBits);
    shape.moveY = reader.getSBits(moveBits);
    shape.fillStyle1 = reader.getBits(int32_t(shape.fillBits));
    for (int guard = 0; guard < 16; ++guard) {
        if (reader.getBits(1) == 0) {
            shape.ended = reader.getBits(5) == 0;
            break;
        }
        EXPECT_EQ(reader.getBits(1), 1u) << "straight edges only";
        const int32_t bits = int32_t(reader.getBits(4)) + 2;
        EXPECT_EQ(reader.getBits(1), 0u) << "axis-aligned edges only";
        const bool vertical = reader.getBits(1) != 0;
        const int32_t delta = reader.getSBits(bits);
        shape.edges.emplace_back(vertical ? 0 : delta, vertical ? delta : 0);
    }
    reader.alignToByte();
    EXPECT_EQ(reader.pos(), int32_t(body.size())) << "nothing after the end record";
    return shape;
}

TEST_F(MediaWrapperTest, AJpegForAnOlderEngineClipIsABitmapShapePlacedAtTheOrigin)
{
    const Bytes jpeg = jpegOf(100, 50);
    const struct {
        int32_t loaderVersion;
        int32_t version;
        uint8_t fill;
    } rows[] = {{8, 8, 0x43}, {10, 8, 0x43}, {7, 7, 0x41}, {5, 6, 0x41}};
    for (const auto& row : rows) {
        PushRecorder movie;
        movie.loaderSwfVersion = row.loaderVersion;
        movie.wrapMediaFile(jpeg.data(), int32_t(jpeg.size()), ScriptPlayer::kWrapJpeg);
        ASSERT_EQ(movie.pushes.size(), 1u) << row.loaderVersion;
        const Bytes& pushed = movie.pushes[0];
        const Movie swf = readMovie(pushed);
        EXPECT_EQ(swf.signature, "FWS");
        EXPECT_EQ(swf.version, row.version);
        EXPECT_EQ(swf.length, pushed.size());
        EXPECT_EQ(swf.frame.xmin, 0);
        EXPECT_EQ(swf.frame.xmax, 2000);
        EXPECT_EQ(swf.frame.ymin, 0);
        EXPECT_EQ(swf.frame.ymax, 1000);
        EXPECT_EQ(swf.rate, 12 << 8);
        EXPECT_EQ(swf.frameCount, 1);
        ASSERT_EQ(codesOf(swf.tags), (std::vector<int32_t>{21, 2, 26, 1})) << row.loaderVersion;
        EXPECT_EQ(swf.tags[0].body, joined({0x01, 0x00, 0xFF, 0xD9, 0xFF, 0xD8}, jpeg));

        const ReadShape shape = readShape(swf.tags[1].body);
        EXPECT_EQ(shape.id, 2);
        EXPECT_EQ(shape.bounds.xmax, 2000);
        EXPECT_EQ(shape.bounds.ymax, 1000);
        EXPECT_EQ(shape.fillTypes, (std::vector<uint8_t>{row.fill, row.fill}));
        EXPECT_EQ(shape.bitmapIds, (std::vector<uint16_t>{0xFFFF, 1}));
        for (const MATRIX& matrix : shape.matrices) {
            EXPECT_EQ(matrix._fixed.a, 20 << 16);
            EXPECT_EQ(matrix._fixed.d, 20 << 16);
            EXPECT_EQ(matrix._fixed.b, 0);
            EXPECT_EQ(matrix._fixed.c, 0);
            EXPECT_EQ(matrix.tx, 0);
            EXPECT_EQ(matrix.ty, 0);
        }
        EXPECT_EQ(shape.lineStyles, 0);
        EXPECT_EQ(shape.fillBits, 2u);
        EXPECT_EQ(shape.lineBits, 0u);
        EXPECT_EQ(shape.changeFlags, 0b00101u) << "fill style 1 and a move";
        EXPECT_EQ(shape.moveX, 2000);
        EXPECT_EQ(shape.moveY, 1000);
        EXPECT_EQ(shape.fillStyle1, 2u);
        EXPECT_EQ(shape.edges, (std::vector<std::pair<int32_t, int32_t>>{{-2000, 0}, {0, -1000}, {2000, 0}, {0, 1000}}));
        EXPECT_TRUE(shape.ended);

        EXPECT_EQ(swf.tags[2].body, (Bytes{0x02, 0x01, 0x00, 0x02, 0x00})) << "character 2 at depth 1";
        EXPECT_TRUE(swf.tags[3].body.empty());
    }
}

// The player's largest bitmap sides, as a player of SWF 9 content has them.
class SmallBitmapHost : public IntakeHost {
public:
    int32_t maxBitmapWidth() override { return 2880; }
    int32_t maxBitmapHeight() override { return 2880; }
};

TEST_F(MediaWrapperTest, AJpegTooWideForTheDecoderIsWrappedAtThePlayersLargestWidth)
{
    // The frame header claims 65,535 columns, more than the decoder takes.
    Bytes jpeg = jpegOf(100, 50);
    size_t frame = 0;
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            frame = i;
            break;
        }
    }
    ASSERT_NE(frame, 0u) << "a baseline frame header";
    jpeg[frame + 7] = 0xFF;
    jpeg[frame + 8] = 0xFF;
    SmallBitmapHost small;
    const struct {
        IntakeHost* host;
        int32_t width;
    } rows[] = {{nullptr, 8192}, {&small, 2880}};
    for (const auto& row : rows) {
        PushRecorder movie;
        movie.host = row.host;
        movie.loaderSwfVersion = 8;
        movie.wrapMediaFile(jpeg.data(), int32_t(jpeg.size()), ScriptPlayer::kWrapJpeg);
        movie.host = nullptr;
        ASSERT_EQ(movie.pushes.size(), 1u) << row.width;
        const Movie swf = readMovie(movie.pushes[0]);
        EXPECT_EQ(swf.frame.xmax, row.width * 20);
        EXPECT_EQ(swf.frame.ymax, 1000);
        ASSERT_EQ(codesOf(swf.tags), (std::vector<int32_t>{21, 2, 26, 1}));
        EXPECT_EQ(swf.tags[0].body, joined({0x01, 0x00, 0xFF, 0xD9, 0xFF, 0xD8}, jpeg));
    }
}

TEST_F(MediaWrapperTest, PngAndGifFilesTakeTheirHeadersSizeAndNoJpegPrefix)
{
    const swfgen::Image pixels = swfgen::makePattern("checker", 30, 60, {10, 20, 30, 255}, {200, 100, 0, 255});
    const struct {
        const char* name;
        Bytes file;
        int32_t kind;
    } rows[] = {
        {"png", swfgen::encodePng(pixels, swfgen::PngOptions{}), ScriptPlayer::kWrapPng},
        {"gif", swfgen::encodeGif(pixels, swfgen::GifOptions{}), ScriptPlayer::kWrapGif},
    };
    for (const auto& row : rows) {
        PushRecorder movie;
        movie.loaderSwfVersion = 9;
        movie.wrapMediaFile(row.file.data(), int32_t(row.file.size()), row.kind);
        ASSERT_EQ(movie.pushes.size(), 1u) << row.name;
        const Movie swf = readMovie(movie.pushes[0]);
        EXPECT_EQ(swf.frame.xmax, 600) << row.name;
        EXPECT_EQ(swf.frame.ymax, 1200) << row.name;
        ASSERT_EQ(codesOf(swf.tags), (std::vector<int32_t>{21, 2, 26, 1})) << row.name;
        EXPECT_EQ(swf.tags[0].body, joined({0x01, 0x00}, row.file)) << row.name;

        // A file cut inside its header gives no movie at all.
        PushRecorder cut;
        cut.wrapMediaFile(row.file.data(), 12, row.kind);
        EXPECT_TRUE(cut.pushes.empty()) << row.name;
    }
    const Bytes notJpeg(200, 0x33);
    PushRecorder movie;
    movie.wrapMediaFile(notJpeg.data(), int32_t(notJpeg.size()), ScriptPlayer::kWrapJpeg);
    EXPECT_TRUE(movie.pushes.empty());
}

TEST_F(MediaWrapperTest, AScriptThreeLoaderGetsFileAttributesAJpeg4AndThePlacementTag)
{
    const Bytes jpeg = jpegOf(100, 50);
    const Bytes png = swfgen::encodePng(swfgen::makePattern("checker", 4, 2, {1, 2, 3, 255}, {4, 5, 6, 255}),
                                        swfgen::PngOptions{});
    const struct {
        const Bytes& file;
        int32_t kind;
        Bytes prefix;
        int32_t w;
        int32_t h;
    } rows[] = {
        {jpeg, ScriptPlayer::kWrapJpeg, {0xFF, 0xD9, 0xFF, 0xD8}, 2000, 1000},
        {png, ScriptPlayer::kWrapPng, {}, 80, 40},
    };
    for (const auto& row : rows) {
        DeblockingLoader loader;
        PushRecorder movie;
        movie.loaderSwfVersion = 10;
        movie.loaderObject = &loader;
        movie.wrapMediaFile(row.file.data(), int32_t(row.file.size()), row.kind);
        movie.loaderObject = nullptr;
        ASSERT_EQ(movie.pushes.size(), 1u);
        const Movie swf = readMovie(movie.pushes[0]);
        ASSERT_EQ(codesOf(swf.tags), (std::vector<int32_t>{69, 90, 85, 1})) << row.kind;
        EXPECT_EQ(swf.tags[0].body, le32(0x08));
        const uint32_t alphaOffset = uint32_t(row.file.size() + row.prefix.size() + 2);
        // Deblocking 0.5 is 128 in 8.8 fixed point.
        EXPECT_EQ(swf.tags[1].body, joined(joined(joined(joined(le16(1), le32(alphaOffset)), le16(128)), row.prefix),
                                           row.file));
        const Bytes& place = swf.tags[2].body;
        ASSERT_GE(place.size(), 4u);
        EXPECT_EQ(Bytes(place.begin(), place.begin() + 4), (Bytes{1, 0, 1, 0})) << "bitmap 1 at depth 1";
        SParser reader;
        reader.attach(place.data(), 4, int32_t(place.size()), place.size());
        SRECT bounds;
        reader.getRect(bounds);
        EXPECT_EQ(bounds.xmax, row.w);
        EXPECT_EQ(bounds.ymax, row.h);
        EXPECT_EQ(reader.pos(), int32_t(place.size()));
    }
}

TEST_F(MediaWrapperTest, AnMp3FileIsOneSoundFromItsFirstConfirmedFrame)
{
    const Bytes frames = mp3Frames(kFrame44, 3);
    // A false start: a header whose frame no second header follows.
    const Bytes garbage = joined({'x', 'y', 0xFF, 0xFB, 0x90, 0x00}, Bytes(20, 0x55));
    const Bytes halfRate = mp3Frames(kFrame22, 4);
    const Bytes noise(300, 0x42);
    const struct {
        const char* name;
        Bytes file;
        size_t soundStart;
        uint32_t samples;
    } rows[] = {
        {"frames alone", frames, 0, 3 * 1152},
        {"after leading garbage", joined(garbage, frames), garbage.size(), 3 * 1152},
        // 576 samples at 22.05 kHz are 1,152 at 44.1 kHz.
        {"half the rate", halfRate, 0, 4 * 1152},
        {"no frame at all", noise, 0, 0},
    };
    for (const auto& row : rows) {
        PushRecorder movie;
        movie.loaderSwfVersion = 7;
        movie.wrapMediaFile(row.file.data(), int32_t(row.file.size()), ScriptPlayer::kWrapMp3);
        ASSERT_EQ(movie.pushes.size(), 1u) << row.name;
        const Movie swf = readMovie(movie.pushes[0]);
        EXPECT_EQ(swf.version, 7);
        EXPECT_EQ(swf.length, movie.pushes[0].size());
        EXPECT_EQ(swf.frame.xmax, 20);
        EXPECT_EQ(swf.frame.ymax, 20);
        ASSERT_EQ(codesOf(swf.tags), (std::vector<int32_t>{1022})) << row.name;
        const Bytes expected = joined(joined({0x01, 0x00, 0x2F}, le32(row.samples)),
                                      Bytes(row.file.begin() + long(row.soundStart), row.file.end()));
        EXPECT_EQ(swf.tags[0].body, expected) << row.name;
    }
}

// The pushes of a stream, joined: one movie.
Bytes joinedPushes(const PushRecorder& movie)
{
    Bytes all;
    for (const Bytes& push : movie.pushes)
        all = joined(all, push);
    return all;
}

TEST_F(MediaWrapperTest, AStreamedMp3WrapsEachConfirmedFrameAfterASilentFirstBlock)
{
    const Bytes stream = mp3Frames(kFrame44, 4);
    PushRecorder movie;
    movie.loaderSwfVersion = 8;
    // The first chunk ends inside the second frame; the second completes the stream.
    movie.streamMp3Data(stream.data(), 600);
    ASSERT_EQ(movie.pushes.size(), 1u);
    const Movie first = readMovie(movie.pushes[0]);
    EXPECT_EQ(first.version, 8);
    EXPECT_EQ(first.frame.xmax, 200);
    EXPECT_EQ(first.frame.ymax, 200);
    EXPECT_EQ(first.frameCount, 1000);
    EXPECT_EQ(first.rate, 38 << 8) << "1,152 samples at 44.1 kHz: 38 frames a second";
    EXPECT_EQ(codesOf(first.tags), (std::vector<int32_t>{18, 1, 19, 19}));

    movie.streamMp3Data(stream.data() + 600, int32_t(stream.size()) - 600);
    ASSERT_EQ(movie.pushes.size(), 2u);
    EXPECT_NE(Bytes(movie.pushes[1].begin(), movie.pushes[1].begin() + 3), (Bytes{'F', 'W', 'S'}))
        << "one header only";
    const Movie swf = readMovie(joinedPushes(movie));
    // The last frame waits for a header after it.
    ASSERT_EQ(codesOf(swf.tags), (std::vector<int32_t>{18, 1, 19, 19, 1, 19, 1, 19}));
    EXPECT_EQ(swf.tags[0].body, (Bytes{0x2F, 0x2F, 0x80, 0x04, 0x00, 0x00}));
    const Bytes counts = {0x80, 0x04, 0x80, 0x04};
    EXPECT_EQ(swf.tags[2].body, joined(counts, Bytes(417, 0))) << "silence as long as the first frame";
    for (int k = 0; k < 3; ++k) {
        const auto frame = stream.begin() + 417 * k;
        EXPECT_EQ(swf.tags[3 + 2 * k].body, joined(counts, Bytes(frame, frame + 417))) << "frame " << k;
    }
    ASSERT_NE(movie.mp3Stream, nullptr);
    EXPECT_EQ(movie.mp3Stream->framesWrapped, 3);
    EXPECT_NEAR(movie.mp3Stream->totalDuration, 3 * 1152 / 44.1, 0.01);
    EXPECT_NEAR(movie.mp3Stream->averageFrameDuration, 1152 / 44.1, 0.01);
}

TEST_F(MediaWrapperTest, AStreamSkipsNoiseAndDropsFramesTooLongToWrap)
{
    const struct {
        int32_t loaderVersion;
        int32_t version;
    } versions[] = {{7, 7}, {8, 8}, {9, 6}, {5, 6}};
    const Bytes stream = joined(joined(Bytes(37, 0xFF), mp3Frames(kLongFrame, 2)), mp3Frames(kFrame22, 3));
    for (const auto& row : versions) {
        PushRecorder movie;
        movie.loaderSwfVersion = row.loaderVersion;
        // Chunks of 100 bytes: frames complete across many calls.
        for (size_t at = 0; at < stream.size(); at += 100)
            movie.streamMp3Data(stream.data() + at, int32_t(std::min<size_t>(100, stream.size() - at)));
        const Movie swf = readMovie(joinedPushes(movie));
        EXPECT_EQ(swf.version, row.version);
        ASSERT_EQ(codesOf(swf.tags), (std::vector<int32_t>{18, 1, 19, 19, 1, 19})) << "two of the short frames";
        // 576 samples at 22.05 kHz are 1,152 at 44.1 kHz.
        EXPECT_EQ(Bytes(swf.tags[0].body.begin() + 2, swf.tags[0].body.end()), (Bytes{0x80, 0x04, 0x00, 0x00}));
        const size_t shortStart = 37 + 2 * 1440;
        EXPECT_EQ(Bytes(swf.tags[3].body.begin() + 4, swf.tags[3].body.end()),
                  Bytes(stream.begin() + long(shortStart), stream.begin() + long(shortStart) + 261));
    }
    // Data that never shows a frame gives nothing.
    PushRecorder silent;
    const Bytes noise(3000, 0x42);
    silent.streamMp3Data(noise.data(), int32_t(noise.size()));
    EXPECT_TRUE(silent.pushes.empty());
}

TEST_F(MediaWrapperTest, TheSampleRemainderCarriesBetweenFrames)
{
    // 1,152 samples at 32 kHz are 1,587.6 at 44.1 kHz: the counts alternate so that none
    // of the fraction is lost.
    const Bytes header32 = {0xFF, 0xFB, 0x98, 0x00};
    const Bytes stream = mp3Frames(header32, 6);
    PushRecorder movie;
    movie.streamMp3Data(stream.data(), int32_t(stream.size()));
    const Movie swf = readMovie(joinedPushes(movie));
    std::vector<uint32_t> counts;
    for (const Tag& tag : swf.tags) {
        if (tag.code == 19)
            counts.push_back(uint32_t(tag.body[0]) | uint32_t(tag.body[1]) << 8);
    }
    // The silent block repeats the first frame's count.
    EXPECT_EQ(counts, (std::vector<uint32_t>{1587, 1587, 1588, 1587, 1588, 1588}));
}

} // namespace
} // namespace vello
