// Movies of embedded video, written at test time through the swfgen library and played
// headless as the tarmo command plays them: 30 frames a stream, a key frame every 10,
// each VideoFrame tag followed by a move to its ratio (and a Spark stream of 12 frames
// larger than the screen). A Spark stream of libavcodec's
// `flv` encoder shows pictures within 40 dB of libavcodec's decode of the same bytes
// (converted through our converter); a screen video stream of its `flashsv` encoder
// shows exactly libavcodec's decode; a VP6 stream of our writer shows exactly our
// decoder's pictures, converted. On the GPU (Mesa's software driver) each stream
// draws as in software (GpuFrameCompare.h); a machine without an OpenGL ES 2 context
// skips that half.
#include "testsupport/GpuFrameCompare.h"
#include "testsupport/TarmoFrames.h"
#include "testsupport/VideoTestSupport.h"

#include "media/video/vp6/VP6Decoder.h"
#include "tools/swfgen/Movie.h"
#include "tools/vp6write/Picture.h"
#include "tools/swfgen/Tags.h"

#include "platform/GLContext.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFrames = 30;

// Each frame's expected picture as RGB triples, top-down.
using Picture = std::vector<uint8_t>;

struct Stream {
    int32_t width = 160;
    int32_t height = 96;
    uint8_t codec = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<Picture> expected;
};

Stream sparkStream(int32_t width, int32_t height, int32_t frames)
{
    Stream stream;
    stream.width = width;
    stream.height = height;
    stream.codec = 2;
    media::videotest::FlvEncoder encoder(width, height, 10, 4);
    media::videotest::FlvDecoder decoder;
    media::YuvRgbConverter* const converter = media::yuvConverterCreate(0, false);
    for (int32_t i = 0; i < frames && encoder.ok(); ++i) {
        stream.frames.push_back(encoder.encode(media::videotest::movingPicture(width, height, i)));
        media::videotest::Planes decoded;
        if (!decoder.decode(stream.frames.back(), decoded))
            break;
        const std::vector<uint8_t> bgra = media::videotest::toBgra(decoded, converter);
        Picture rgb;
        for (size_t p = 0; p < bgra.size(); p += 4) {
            rgb.push_back(bgra[p + 2]);
            rgb.push_back(bgra[p + 1]);
            rgb.push_back(bgra[p]);
        }
        stream.expected.push_back(rgb);
    }
    media::yuvConverterDestroy(converter);
    return stream;
}

Stream screenStream()
{
    Stream stream;
    stream.codec = 3;
    const int32_t width = stream.width, height = stream.height;
    media::videotest::ScreenEncoder encoder("flashsv", width, height, 10);
    media::videotest::ScreenDecoder decoder(3);
    for (int32_t i = 0; i < kFrames && encoder.ok(); ++i) {
        stream.frames.push_back(encoder.encode(media::videotest::screenPicture(width, height, i)));
        std::vector<uint8_t> bgr;
        int32_t w = 0, h = 0;
        if (!decoder.decode(stream.frames.back(), bgr, &w, &h))
            break;
        Picture rgb;
        for (size_t p = 0; p < bgr.size(); p += 3) {
            rgb.push_back(bgr[p + 2]);
            rgb.push_back(bgr[p + 1]);
            rgb.push_back(bgr[p]);
        }
        stream.expected.push_back(rgb);
    }
    return stream;
}

// Pictures of our VP6 stream writer; the expected pictures are our own decoder's,
// converted through our converter.
Stream vp6Stream()
{
    Stream stream;
    stream.codec = 4;
    vp6write::StreamWriter writer;
    vp6write::PlanKind kind;
    kind.columns = stream.width / 16;
    kind.rows = stream.height / 16;
    media::VP6Decoder* const decoder = media::VP6Decoder::create();
    std::vector<uint32_t> pixels(size_t(stream.width) * size_t(stream.height));
    const media::VideoFrameTarget target{media::kVideoFrameArgb32, stream.width, stream.height, 0, stream.width * 4,
                                         pixels.data()};
    for (int32_t i = 0; i < kFrames; ++i) {
        stream.frames.push_back(writer.write(vp6write::seededPlan(9, i, kind)));
        const std::vector<uint8_t>& frame = stream.frames.back();
        if (media::VP6Decoder::decodeFrame(decoder, frame.data(), frame.size()) != media::kVP6Ok ||
            media::VP6Decoder::outputFrame(decoder, &target, stream.width, stream.height, nullptr, nullptr) !=
                media::kVP6Ok)
            break;
        Picture rgb;
        for (uint32_t pixel : pixels) {
            rgb.push_back(uint8_t(pixel >> 16));
            rgb.push_back(uint8_t(pixel >> 8));
            rgb.push_back(uint8_t(pixel));
        }
        stream.expected.push_back(rgb);
    }
    media::VP6Decoder::destroy(decoder);
    return stream;
}

// The movie: the stream defined, then per frame its VideoFrame tag and the video moved
// to that ratio.
std::string writeMovie(const Stream& stream, const std::string& name)
{
    namespace tags = swfgen::tags;
    const int32_t width = stream.width, height = stream.height;
    swfgen::Movie movie;
    movie.version = 10;
    movie.frameSize = {0, width * 20, 0, height * 20};
    movie.frameRate = 15 << 8;
    movie.timeline.add(tags::setBackgroundColor({255, 255, 255, 255}));
    movie.timeline.add(tags::defineVideoStream(1, uint16_t(stream.frames.size()), width, height, 0, stream.codec));
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        movie.timeline.add(tags::videoFrame(1, uint16_t(i), stream.frames[i]));
        swfgen::tags::Placement placement;
        placement.depth = 1;
        if (i == 0)
            placement.characterId = 1;
        else
            placement.move = true;
        placement.ratio = uint16_t(i);
        movie.timeline.add(tags::placeObject2(placement));
        movie.timeline.showFrame();
    }
    const std::vector<uint8_t> bytes = movie.build();
    const std::string path = std::string(TARMO_DISPLAY_TEST_OUTPUT) + "/" + name + ".swf";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

double psnr(const platform::Image& image, const Picture& expected, int32_t width, int32_t height)
{
    double squares = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const auto rgba = image.rgbaAt(uint32_t(x), uint32_t(y));
            for (size_t c = 0; c < 3; ++c) {
                const double d = double(rgba[c]) - double(expected[(size_t(y) * width + size_t(x)) * 3 + c]);
                squares += d * d;
            }
        }
    if (squares == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (squares / (3.0 * width * height)));
}

void expectStreamShown(const Stream& stream, const std::string& name, double minimum)
{
    const int32_t width = stream.width, height = stream.height;
    const int32_t count = int32_t(stream.frames.size());
    ASSERT_EQ(stream.expected.size(), stream.frames.size()) << "the reference decoded every frame";
    const std::string path = writeMovie(stream, name);
    testsupport::FrameGolden unchecked("", name, TARMO_DISPLAY_TEST_OUTPUT);
    testsupport::PresentedFrames software = testsupport::playHeadless(path.c_str(), count, unchecked);
    ASSERT_EQ(software.size(), size_t(count));
    for (uint64_t frame = 1; frame <= uint64_t(count); ++frame) {
        const platform::Image& image = *software[frame];
        ASSERT_EQ(image.width(), uint32_t(width));
        ASSERT_EQ(image.height(), uint32_t(height));
        EXPECT_GE(psnr(image, stream.expected[frame - 1], width, height), minimum) << name << ": presented frame " << frame;
    }

    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    testsupport::PresentedFrames gpu = testsupport::playHeadless(path.c_str(), count, unchecked, {}, "gpu");
    if (!platform::GLContext::problem().empty())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    for (uint64_t frame : {uint64_t(2), uint64_t(count / 2 + 1), uint64_t(count)}) {
        ASSERT_TRUE(gpu.count(frame));
        testsupport::expectGpuFrameMatchesSoftware(*software[frame], *gpu[frame],
                                                   name + " on the GPU, frame " + std::to_string(frame),
                                                   std::string(TARMO_DISPLAY_TEST_OUTPUT) + "/" + name + "-gpu");
    }
}

TEST(EmbeddedVideoFramesTest, ASparkStreamShowsLibavcodecsPictures)
{
    expectStreamShown(sparkStream(160, 96, kFrames), "video-spark", 40.0);
}

// Larger than the screen by more than a tenth: the software path samples the decoder's
// frame as it draws, the GPU path draws the frame's planes from a video texture.
TEST(EmbeddedVideoFramesTest, ASparkStreamLargerThanTheScreenIsSampledOrDrawnFromAVideoTexture)
{
    expectStreamShown(sparkStream(1024, 768, 12), "video-spark-large", 40.0);
}

TEST(EmbeddedVideoFramesTest, AVp6StreamShowsExactlyOurDecodersPictures)
{
    expectStreamShown(vp6Stream(), "video-vp6", 99.0);
}

TEST(EmbeddedVideoFramesTest, AScreenVideoStreamShowsExactlyLibavcodecsPictures)
{
    expectStreamShown(screenStream(), "video-screen", 99.0);
}

} // namespace
