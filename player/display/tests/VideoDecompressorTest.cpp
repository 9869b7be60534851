// The video decompressors on a player whose view is 100 x 100 pixels: the factories by
// codec id, the playback state of shown and hidden videos with the player's active
// count, the output set-up of a video node's bitmap (refused sizes, an unchanged size,
// sampled and converted bitmaps), the row buffers and the view test; the Sorenson
// adapters (a first picture of another size, deblocking, key-frame interval, target size,
// dropping and the message byte, and messages decoded back) and the screen video
// decompressor against libavcodec's decode of its encoder's frames.
#include "player/display/SorensonVideo.h"
#include "player/display/VP6VideoDecompressor.h"
#include "player/display/VideoDecompressor.h"
#include "player/display/VideoFrames.h"
#include "player/display/ZLibVideoDecompressor.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/display/tests/TestDecompressor.h"

#include "media/video/SparkEncoder.h"
#include "memory/RuntimeClocks.h"
#include "testsupport/VideoTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

uint64_t g_microseconds = 0;
uint64_t virtualMicroseconds()
{
    return g_microseconds;
}

class VideoDecompressorTest : public test::DisplayTest {
protected:
    VideoDecompressorTest()
    {
        player().viewState().m_screenPixelWidth = 100;
        player().viewState().m_screenPixelHeight = 100;
    }
    // A video node of `codec` with its frame bitmap, as placement makes one.
    SObject* videoNode(uint8_t codec = 2, uint8_t flags = 0)
    {
        SObject* const node = typed(CharacterType::Video);
        node->character->area.video.codec = codec;
        node->character->area.video.videoFlags = flags;
        node->character->bounds = {0, 2000, 0, 2000};
        node->setVideoDisplay(new VideoFrames());
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        return node;
    }
    int32_t activeVideos() { return player().pacing().m_playingVideoCount; }
};

std::unique_ptr<media::QKMessage> message(std::vector<uint8_t> payload)
{
    auto made = std::make_unique<media::QKMessage>(uint32_t(payload.size()));
    made->setDataSize(uint32_t(payload.size()));
    std::memcpy(made->payload(), payload.data(), payload.size());
    return made;
}

enum class Made { kNone, kSorenson, kScreen, kVP6 };

Made kindOf(VideoDecompressor* decoder)
{
    if (!decoder)
        return Made::kNone;
    if (dynamic_cast<VP6VideoDecompressor*>(decoder))
        return Made::kVP6;
    return dynamic_cast<SorensonVideoDecompressor*>(decoder) ? Made::kSorenson : Made::kScreen;
}

TEST_F(VideoDecompressorTest, FactoriesPickTheClassByCodecId)
{
    const struct Case {
        int32_t codec;
        Made forStream;
        Made forCharacter;
    } cases[] = {
        {0, Made::kNone, Made::kNone},        {1, Made::kNone, Made::kNone},
        {2, Made::kSorenson, Made::kSorenson}, {3, Made::kScreen, Made::kScreen},
        {4, Made::kVP6, Made::kVP6},          {5, Made::kVP6, Made::kVP6},
        {6, Made::kScreen, Made::kNone},      {7, Made::kNone, Made::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        SObject* const node = videoNode(uint8_t(c.codec));
        VideoDecompressor* const forStream = VideoDecompressor::createForCodec(c.codec, node, &player(), nullptr);
        EXPECT_EQ(kindOf(forStream), c.forStream);
        if (forStream) {
            EXPECT_EQ(forStream->useCount(), 0) << "the caller takes the first use";
            forStream->addRef();
            forStream->release();
        }
        VideoDecompressor* const forCharacter = VideoDecompressor::createForCharacter(node, &player());
        EXPECT_EQ(kindOf(forCharacter), c.forCharacter);
        EXPECT_EQ(node->attr().videoSource.get(), forCharacter) << "bound to the node";
        if (forCharacter) {
            EXPECT_EQ(forCharacter->useCount(), 1);
        }
        node->storeVideoDecompressor(nullptr);
    }
    EXPECT_EQ(activeVideos(), 0) << "every decoder gone leaves no video active";
}

TEST_F(VideoDecompressorTest, ThePlaybackStateDecidesWhichFramesAreDecoded)
{
    const auto key = message({0x12, 0, 0});
    const auto inter = message({0x22, 0, 0});
    auto* const decoder = new test::TestDecompressor(&player());
    decoder->addRef();
    VideoPlaybackState& playback = decoder->playbackState();
    EXPECT_EQ(activeVideos(), 1);
    EXPECT_TRUE(playback.acceptMessage(*inter)) << "a new decoder takes a first frame that is not a key frame";
    EXPECT_EQ(playback.state, VideoPlaybackState::kActive);

    playback.setVisible(false, false);
    EXPECT_EQ(activeVideos(), 0) << "hidden is not active";
    EXPECT_TRUE(playback.acceptMessage(*inter)) << "a hidden decoder still decodes";
    playback.noteDecoded(true);
    EXPECT_EQ(playback.state, VideoPlaybackState::kHiddenDecoded);
    EXPECT_FALSE(playback.acceptMessage(*inter));
    EXPECT_FALSE(playback.acceptMessage(*key)) << "once, until the player's hidden decoding is on";
    player().m_hiddenVideoDecoding = 1;
    EXPECT_TRUE(playback.acceptMessage(*key));
    EXPECT_FALSE(playback.acceptMessage(*inter));
    const struct {
        uint8_t packetType;
        bool taken;
    } avc[] = {{0, true}, {1, false}, {2, true}, {255, true}};
    for (const auto& a : avc)
        EXPECT_EQ(playback.acceptMessage(*message({0x27, a.packetType})), a.taken) << int(a.packetType);
    player().m_hiddenVideoDecoding = 0;

    playback.setVisible(true, true);
    EXPECT_EQ(activeVideos(), 1);
    EXPECT_FALSE(playback.acceptMessage(*inter)) << "shown again, it waits for a key frame";
    EXPECT_TRUE(playback.acceptMessage(*key));
    EXPECT_EQ(playback.state, VideoPlaybackState::kActive);
    EXPECT_TRUE(playback.acceptMessage(*inter));
    playback.setVisible(true, true);
    EXPECT_EQ(playback.state, VideoPlaybackState::kActive) << "an active video stays so";

    // Frames of embedded video follow the decoder's own key-frame test.
    playback.setVisible(false, false);
    playback.setVisible(true, true);
    const uint8_t interFrame[] = {'i'};
    const uint8_t keyFrame[] = {'K'};
    EXPECT_FALSE(playback.acceptFrame(nullptr, interFrame, 1));
    EXPECT_TRUE(playback.acceptFrame(nullptr, keyFrame, 1));
    EXPECT_TRUE(playback.acceptFrame(nullptr, interFrame, 1));

    playback.hold = 1;
    playback.setVisible(false, false);
    EXPECT_EQ(playback.state, VideoPlaybackState::kActive) << "held: only recorded";
    EXPECT_EQ(playback.pendingState, VideoPlaybackState::kHidden);
    playback.hold = 0;
    decoder->release();
    EXPECT_EQ(activeVideos(), 0) << "an active decoder leaves the count when it goes";
}

TEST_F(VideoDecompressorTest, OutputSetUpSizesAndKindsTheVideoBitmap)
{
    SObject* const node = videoNode();
    auto* const decoder = new test::TestDecompressor(&player());
    decoder->addRef();
    SBitmapCore* const bitmap = videoBitmapOf(node);

    decoder->prepareOutput(node, 40, 30, false, false);
    ASSERT_NE(bitmap->m_pixels, nullptr);
    EXPECT_EQ(bitmap->m_format, SBitmapCore::kArgb32);
    EXPECT_EQ(bitmap->m_width, 40);
    EXPECT_EQ(bitmap->decompressor(), decoder) << "linked to its decoder";
    EXPECT_EQ(decoder->useCount(), 2);
    bitmap->lockBits(true);
    std::memset(bitmap->m_bits, 0x5A, 4);
    bitmap->unlockBits();

    decoder->prepareOutput(node, 40, 30, false, false);
    bitmap->lockBits(false);
    EXPECT_EQ(bitmap->m_bits[0], 0x5A) << "the same size, kind and alpha rebuild nothing";
    bitmap->unlockBits();

    decoder->prepareOutput(node, 32767, 10, false, false);
    EXPECT_EQ(bitmap->m_pixels, nullptr) << "a side above 32,766 leaves no pixels";

    decoder->prepareOutput(node, 40, 30, true, false);
    EXPECT_EQ(bitmap->m_format, SBitmapCore::kVideo) << "sampled through the decoder";
    EXPECT_EQ(bitmap->m_pixels, nullptr);
    EXPECT_EQ(bitmap->frameSource(), decoder);

    node->matrix._fixed.b = 0x4000;
    decoder->prepareOutput(node, 48, 30, true, false);
    EXPECT_EQ(bitmap->m_format, SBitmapCore::kArgb32) << "a rotated video gets 32-bit pixels";
    ASSERT_NE(bitmap->m_pixels, nullptr);
    bitmap->lockBits(false);
    EXPECT_EQ(bitmap->m_bits[0], 0) << "cleared";
    bitmap->unlockBits();

    node->setVideoDisplay(nullptr);
    EXPECT_EQ(decoder->useCount(), 1) << "the bitmap's use goes with it";
    decoder->release();
}

TEST_F(VideoDecompressorTest, RowBuffersAreReusedWhileBigEnoughAndTheViewTestHasATenth)
{
    auto* const decoder = new test::TestDecompressor(&player());
    decoder->addRef();
    uint8_t* const first = decoder->getRowBuffer(100, 2);
    EXPECT_EQ(decoder->isRowCached(7, 10, 2), 1) << "the first look fills";
    EXPECT_EQ(decoder->isRowCached(7, 10, 2), 0);
    EXPECT_EQ(decoder->isRowCached(7, 8, 2), 0) << "a shorter extent is held";
    EXPECT_EQ(decoder->isRowCached(7, 10, 3), 1) << "each thread its own entry";
    EXPECT_EQ(decoder->getRowBuffer(60, 2), first) << "a smaller size keeps the buffer";
    EXPECT_EQ(decoder->isRowCached(7, 10, 2), 0);
    decoder->getRowBuffer(400, 2);
    EXPECT_EQ(decoder->isRowCached(7, 10, 2), 1) << "a renewed buffer holds no row";
    decoder->getRowBuffer(16, -1);
    EXPECT_EQ(decoder->isRowCached(-1, 1, -1), 1) << "key -1 is never held";

    EXPECT_FALSE(decoder->isLargerThanView(110, 100)) << "11,000 is not above 11,000";
    EXPECT_FALSE(decoder->largerThanView());
    EXPECT_TRUE(decoder->isLargerThanView(111, 100));

    uint32_t pixel = 1;
    EXPECT_FALSE(decoder->samplePixel(0, 0, &pixel)) << "no frame";
    EXPECT_EQ(pixel, 1u) << "nothing written";
    decoder->release();
}

// ---- Sorenson Spark ------------------------------------------------------------------

TEST_F(VideoDecompressorTest, SorensonDecodesAFirstPictureOfAnotherSizeAndItsEncoderMessagesBack)
{
    g_microseconds = 1000000;
    Gelmo::setTimerSource(&virtualMicroseconds);
    player().viewState().m_screenPixelWidth = 320;
    player().viewState().m_screenPixelHeight = 240;
    SObject* const node = videoNode();
    auto* const decoder = new SorensonVideoDecompressor(nullptr, &player(), nullptr);
    decoder->addRef();
    ASSERT_NE(decoder->core(), nullptr);
    EXPECT_EQ(decoder->core()->width, 320) << "made for 320 x 240";
    EXPECT_STREQ(decoder->getDecoderName(), "H263 - Sorenson");

    SorensonVideoCompressor compressor(&player());
    media::YuvRgbConverter* const converter = media::yuvConverterCreate(0, false);
    const int32_t settings[5] = {15, 0, 0, 0, 60};
    for (int32_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> bgra = media::videotest::toBgra(media::videotest::movingPicture(176, 144, i), converter);
        CameraFrameInfo frame{settings, 176, 144, 15.0f, bgra.data(), 4};
        int32_t motion = -1;
        std::unique_ptr<media::QKMessage> sent = compressor.compressFrame(frame, &motion);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->type(), 9);
        EXPECT_EQ(sent->payload()[0] & 0xF, 2) << "the codec id";
        EXPECT_EQ((sent->payload()[0] >> 4) == 1, i == 0) << "a key frame first, then inter pictures";
        ASSERT_TRUE(decoder->playbackState().acceptMessage(*sent));
        ASSERT_TRUE(decoder->decodeMessage(node, *sent, true, false)) << "message " << i;
        EXPECT_EQ(decoder->core()->width, 176);
        EXPECT_EQ(decoder->core()->height, 144);
        EXPECT_EQ(decoder->decodedFrames(), i + 1);
    }
    SBitmapCore* const bitmap = videoBitmapOf(node);
    EXPECT_EQ(bitmap->m_format, SBitmapCore::kArgb32) << "smaller than the view: converted after each decode";
    EXPECT_EQ(bitmap->m_width, 176);
    // The bitmap holds the decoded picture, converted.
    std::vector<uint32_t> expected(size_t(176) * 144);
    media::VideoFrameTarget target{media::kVideoFrameArgb32, 176, 144, 0, 176 * 4, expected.data()};
    media::convertPictureToRgb(*decoder->getFrame(), target);
    bitmap->lockBits(false);
    EXPECT_EQ(std::memcmp(bitmap->m_bits, expected.data(), expected.size() * 4), 0);
    bitmap->unlockBits();
    EXPECT_FALSE(decoder->decodeMessage(node, *message({0x02, 0, 0, 0}), true, false)) << "frame type 0";
    media::yuvConverterDestroy(converter);
    node->setVideoDisplay(nullptr);
    decoder->release();
    Gelmo::setTimerSource(nullptr);
}

// A picture header of 16-bit sides, an intra picture at quantiser 1 and no more.
std::vector<uint8_t> sparkHeaderOfSize(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    int32_t count = 0;
    const auto put = [&](uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; --i) {
            bits = bits << 1 | ((value >> i) & 1);
            if (++count == 8) {
                bytes.push_back(uint8_t(bits));
                bits = 0;
                count = 0;
            }
        }
    };
    put(1, 17);
    put(0, 5);
    put(0, 8);
    put(1, 3);
    put(width, 16);
    put(height, 16);
    put(0, 2);
    put(0, 1);
    put(1, 5);
    put(0, 1);
    put(0, 8 - count);
    bytes.resize(bytes.size() + 8, 0);
    return bytes;
}

TEST_F(VideoDecompressorTest, SorensonRecoversAfterAPictureAnnouncingASideAbove32766)
{
    SObject* const node = videoNode();
    auto* const decoder = new SorensonVideoDecompressor(nullptr, &player(), nullptr);
    decoder->addRef();
    const std::vector<uint8_t> huge = sparkHeaderOfSize(40000, 100);
    EXPECT_FALSE(decoder->decodeFrame(node, huge.data(), int32_t(huge.size())));
    ASSERT_NE(decoder->core(), nullptr) << "a core is kept for the pictures after it";
    media::videotest::FlvEncoder encoder(64, 48, 10, 4);
    ASSERT_TRUE(encoder.ok());
    const std::vector<uint8_t> key = encoder.encode(media::videotest::movingPicture(64, 48, 0));
    EXPECT_TRUE(decoder->decodeFrame(node, key.data(), int32_t(key.size()))) << "the next key frame decodes";
    EXPECT_EQ(decoder->core()->width, 64);
    node->setVideoDisplay(nullptr);
    decoder->release();
}

// The collector's teardown may release a decoder after its player is gone: the player's
// end makes each of its decoders forget it, so the release calls nothing of it.
TEST_F(VideoDecompressorTest, ADecoderReleasedAfterItsPlayersEndCallsNothingOfIt)
{
    auto* const decoder = new SorensonVideoDecompressor(nullptr, &player(), nullptr);
    decoder->addRef();
    decoder->playbackState().setVisible(true, false);
    const int32_t active = activeVideos();
    VideoDecompressor::forgetPlayer(&player());
    EXPECT_EQ(decoder->player(), nullptr);
    EXPECT_EQ(decoder->playbackState().player, nullptr);
    decoder->release();
    EXPECT_EQ(activeVideos(), active) << "the gone player's count is left alone";
}

TEST_F(VideoDecompressorTest, SorensonDeblockingFieldsMapOntoTheCoresThreeLevels)
{
    const int32_t expected[8] = {0, 1, 2, 2, 2, 2, 2, 2};
    for (int32_t field = 0; field < 8; ++field)
        EXPECT_EQ(SorensonVideoDecompressor::deblockingFor(uint8_t(field << 1)), expected[field]) << field;
}

TEST_F(VideoDecompressorTest, TheSorensonEncoderForcesKeyFramesKeepsItsTargetAndDropsOverTheBandwidth)
{
    g_microseconds = 1000000;
    Gelmo::setTimerSource(&virtualMicroseconds);
    media::YuvRgbConverter* const converter = media::yuvConverterCreate(0, false);
    std::vector<std::vector<uint8_t>> pictures;
    for (int32_t i = 0; i < 4; ++i)
        pictures.push_back(media::videotest::toBgra(media::videotest::movingPicture(64, 48, i), converter));
    const auto run = [&](SorensonVideoCompressor& compressor, const int32_t* settings, int32_t count,
                         std::string& kinds) {
        for (int32_t i = 0; i < count; ++i) {
            g_microseconds += 66000;
            CameraFrameInfo frame{settings, 64, 48, 15.0f, pictures[size_t(i) % pictures.size()].data(), 4};
            int32_t motion = 0;
            const std::unique_ptr<media::QKMessage> sent = compressor.compressFrame(frame, &motion);
            kinds += !sent ? '-' : (sent->payload()[0] >> 4) == 1 ? 'K' : 'i';
        }
    };
    {
        SorensonVideoCompressor compressor(&player());
        const int32_t settings[5] = {15, 0, 0, 0, 50};
        std::string kinds;
        run(compressor, settings, 31, kinds);
        EXPECT_EQ(kinds, "KiiiiiiiiiiiiiiKiiiiiiiiiiiiiiK") << "pictures 1, 16, 31; bandwidth 0 drops nothing";
        EXPECT_EQ(compressor.fixedQuality(), 50);
        EXPECT_EQ(compressor.bytesPerFrame(), 0);
    }
    {
        SorensonVideoCompressor compressor(&player());
        const int32_t settings[5] = {15, 16384, 0, 0, 0};
        std::string kinds;
        run(compressor, settings, 1, kinds);
        EXPECT_EQ(compressor.bytesPerFrame(), 1092) << "16,384 bytes a second at 15 a second";
        EXPECT_EQ(compressor.fixedQuality(), 0);
    }
    {
        // 2,000 bytes a second at a fixed quality: the measured rate soon passes it, and
        // the pictures dropped meanwhile bring it down again.
        SorensonVideoCompressor compressor(&player());
        const int32_t settings[5] = {15, 2000, 0, 0, 50};
        std::string kinds;
        run(compressor, settings, 40, kinds);
        const size_t dropped = kinds.find('-');
        ASSERT_NE(dropped, std::string::npos) << kinds;
        ASSERT_LT(dropped + 1, kinds.size());
        const size_t sent = kinds.find_first_not_of('-', dropped);
        ASSERT_NE(sent, std::string::npos) << kinds;
        EXPECT_EQ(kinds[sent], 'K') << "the picture after a drop is a key frame: " << kinds;
    }
    media::yuvConverterDestroy(converter);
    Gelmo::setTimerSource(nullptr);
}

// ---- Screen video ----------------------------------------------------------------------

TEST_F(VideoDecompressorTest, ScreenVideoPaintsTheVideoBitmapAsLibavcodecDecodes)
{
    SObject* const node = videoNode(3);
    auto* const decoder = new ZLibVideoDecompressor(&player(), nullptr);
    decoder->addRef();
    EXPECT_EQ(decoder->getCodecId(0), 3);
    EXPECT_EQ(decoder->getCodecId(1), 6);
    EXPECT_EQ(decoder->getCodecId(2), -1);
    EXPECT_EQ(decoder->getDecoder(node), nullptr) << "no GPU texture for screen video";
    media::videotest::ScreenEncoder encoder("flashsv", 120, 80, 10);
    media::videotest::ScreenDecoder reference(3);
    ASSERT_TRUE(encoder.ok());
    for (int32_t i = 0; i < 12; ++i) {
        const std::vector<uint8_t> bytes = encoder.encode(media::videotest::screenPicture(120, 80, i));
        EXPECT_EQ(decoder->isKeyFrame(node, bytes.data(), int32_t(bytes.size())), i % 10 == 0) << i;
        ASSERT_TRUE(decoder->decodeFrame(node, bytes.data(), int32_t(bytes.size())));
        std::vector<uint8_t> theirs;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(reference.decode(bytes, theirs, &w, &h));
        SBitmapCore* const bitmap = videoBitmapOf(node);
        ASSERT_EQ(bitmap->m_width, w);
        bitmap->lockBits(false);
        for (int32_t y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(bitmap->m_bits + int64_t(y) * bitmap->m_rowBytes);
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = &theirs[(size_t(y) * w + x) * 3];
                ASSERT_EQ(row[x], 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                    << "frame " << i << " at " << x << ", " << y;
            }
        }
        bitmap->unlockBits();
    }
    EXPECT_EQ(decoder->decodedFrames(), 12);
    const uint8_t four[] = {0x10, 0, 0, 0};
    EXPECT_FALSE(decoder->isKeyFrame(node, four, 4)) << "4 bytes are too short";
    const auto refused = message({0x03, 0x30, 0x10, 0x30, 0x10, 0, 0});
    EXPECT_FALSE(decoder->decodeMessage(node, *refused, false, false)) << "frame type 0";
    EXPECT_EQ(decoder->decodedFrames(), 12);
    node->setVideoDisplay(nullptr);
    decoder->release();
}

// ---- Embedded video ---------------------------------------------------------------------

TEST_F(VideoDecompressorTest, EmbeddedFramesDecodeFromTheNearestKeyFrameOrOnFromTheLastDecoded)
{
    // 30 frames, a key frame every 10; frame 22 has no data.
    std::vector<std::string> frames;
    for (int32_t i = 0; i < 30; ++i)
        frames.push_back((i % 10 == 0 ? "K" : "i") + std::to_string(i));
    std::vector<uintptr_t> data(30), sizes(30);
    for (int32_t i = 0; i < 30; ++i) {
        data[size_t(i)] = i == 22 ? 0 : reinterpret_cast<uintptr_t>(frames[size_t(i)].data());
        sizes[size_t(i)] = i == 22 ? 0 : frames[size_t(i)].size();
    }
    SObject* const node = videoNode(2);
    node->character->area.video = VideoFields{data.data(), sizes.data(), 30, -1, 2, 0};
    node->setVideoFrame(SObjectAttributes::kNoVideoFrame);
    auto* const decoder = new test::TestDecompressor(&player());
    node->storeVideoDecompressor(decoder);
    const auto show = [&](uint16_t ratio) {
        decoder->handed.clear();
        node->setRatio(ratio);
        node->decodeEmbeddedVideo(decoder);
        std::string handed;
        for (const std::string& frame : decoder->handed)
            handed += frame + " ";
        return handed;
    };
    const struct Step {
        uint16_t ratio;
        const char* handed;
        uint16_t shown;
    } steps[] = {
        {0, "K0 ", 0},
        {15, "K10 i11 i12 i13 i14 i15 ", 15},
        {16, "i16 ", 16},
        {16, "", 16},
        {22, "K20 i21 ", 21},
        {24, "i23 i24 ", 24},
        {3, "K0 i1 i2 i3 ", 3},
        {33, "K0 i1 i2 i3 ", 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ratio);
        if (step.ratio == 33)
            node->setVideoFrame(SObjectAttributes::kNoVideoFrame);
        EXPECT_EQ(show(step.ratio), step.handed);
        EXPECT_EQ(node->attr().videoFrame, step.shown);
    }
    node->character->area.video = VideoFields{};
    node->storeVideoDecompressor(nullptr);
}

} // namespace
} // namespace vello
