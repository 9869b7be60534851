// The frame decoder over libmad: arming, input hand-over and leftovers, draining one
// frame over small outputs, the sample conversion, the header rules and moved input.
#include "media/audio/Mp3Decoder.h"
#include "testsupport/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace media;
using namespace media::soundtest;

// Decodes until the decoder asks for input or fails; the frames' PCM, appended.
std::vector<int16_t> drain(Mp3Decoder& decoder, Mp3Decoder::Status* last = nullptr)
{
    std::vector<int16_t> out;
    std::vector<int16_t> pcm(4096);
    for (;;) {
        Mp3Decoder::Output result;
        const auto status = decoder.decode(pcm.data(), int32_t(pcm.size() * 2), result);
        if (status != Mp3Decoder::kDelivered || result.m_producedBytes == 0) {
            if (last)
                *last = status;
            return out;
        }
        out.insert(out.end(), pcm.begin(), pcm.begin() + result.m_producedBytes / 2);
    }
}

// Every frame that a fresh decoder decodes from one input.
std::vector<int16_t> decodeWhole(const uint8_t* bytes, size_t length)
{
    Mp3Decoder decoder;
    decoder.restart();
    Mp3Decoder::Output out;
    decoder.decode(nullptr, 0, out);
    decoder.feed(int32_t(length), bytes);
    return drain(decoder);
}

struct Mp3DecoderTest : ::testing::Test {
    static const swfgen::Mp3& stereo44()
    {
        static const swfgen::Mp3 mp3 = swfgen::encodeMp3(tone(44100, true, 0.5), 128);
        return mp3;
    }

    Mp3Decoder decoder;
    std::vector<uint8_t> pcm = std::vector<uint8_t>(8192);

    void SetUp() override { decoder.restart(); }

    Mp3Decoder::Status decode(Mp3Decoder::Output& out)
    {
        return decoder.decode(pcm.data(), static_cast<int32_t>(pcm.size()), out);
    }

    std::vector<int16_t> decodeUntilInputNeeded(Mp3Decoder::Status* last = nullptr) { return drain(decoder, last); }
};

TEST_F(Mp3DecoderTest, TheFirstDecodeAfterARestartOnlyArms)
{
    const auto& frames = stereo44().frames;
    decoder.feed(static_cast<int32_t>(frames.size()), frames.data());
    Mp3Decoder::Output out;
    EXPECT_EQ(decode(out), Mp3Decoder::kNeedInput);
    EXPECT_EQ(out.m_producedBytes, 0);
    EXPECT_EQ(decode(out), Mp3Decoder::kDelivered);
    EXPECT_EQ(out.m_producedBytes, 1152 * 4);
    EXPECT_EQ(out.m_sampleRate, 44100);
    EXPECT_EQ(out.m_channels, 2);
}

TEST_F(Mp3DecoderTest, AFrameCutByTheInputEndIsKeptAndDecodedAfterTheNextFeed)
{
    const auto& frames = stereo44().frames;
    const auto layout = swfgen::scanMp3Frames(frames);
    ASSERT_TRUE(layout[2].offset < 1000 && 1000 < layout[2].offset + layout[2].length);
    Mp3Decoder::Output out;
    decode(out);
    decoder.feed(1000, frames.data());
    Mp3Decoder::Status last;
    const auto first = decodeUntilInputNeeded(&last);
    EXPECT_EQ(last, Mp3Decoder::kNeedInput);
    EXPECT_EQ(first.size(), 1152u * 2 * 2) << "two frames have a whole frame and the guard after them";
    decoder.feed(static_cast<int32_t>(frames.size() - 1000), frames.data() + 1000);
    Mp3Decoder::Output third;
    EXPECT_EQ(decode(third), Mp3Decoder::kDelivered);
    EXPECT_EQ(third.m_producedBytes, 1152 * 4) << "the kept frame decodes from the joined bytes";
    auto joined = first;
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
    joined.insert(joined.end(), samples, samples + 1152 * 2);
    const auto rest = decodeUntilInputNeeded();
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, decodeWhole(frames.data(), frames.size())) << "as if the input had never been cut";
}

TEST_F(Mp3DecoderTest, OneFrameDrainsOverSmallOutputsWithoutDecodingAgain)
{
    const auto& frames = stereo44().frames;
    Mp3Decoder::Output out;
    decode(out);
    decoder.feed(static_cast<int32_t>(frames.size()), frames.data());
    const int32_t expected[] = {2000, 2000, 152 * 4};
    for (int32_t bytes : expected) {
        EXPECT_EQ(decoder.decode(pcm.data(), 2000, out), Mp3Decoder::kDelivered);
        EXPECT_EQ(out.m_producedBytes, bytes);
    }
    EXPECT_EQ(out.m_sampleRate, 0) << "a drain reports no header";
    EXPECT_EQ(decoder.decode(pcm.data(), 2000, out), Mp3Decoder::kDelivered);
    EXPECT_EQ(out.m_sampleRate, 44100) << "the next frame is decoded";
}

TEST(Mp3DecoderSample, RoundsAndClipsTheFixedPointSample)
{
    const struct {
        mad_fixed_t in;
        int16_t out;
    } cases[] = {
        {0, 0},
        {4095, 0},
        {4096, 1},
        {-4097, -1},
        {(1 << 28) - 4097, 32767},
        {(1 << 28) - 4096, 32767},
        {1 << 30, 32767},
        {-(1 << 28) - 4095, -32768},
        {-(1 << 28) - 4096, -32768},
        {-(1 << 30), -32768},
        {3 << 20, 384},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mp3Decoder::toPcm16(c.in), c.out) << c.in;
}

TEST_F(Mp3DecoderTest, LeadingGarbageIsSearchedPast)
{
    const auto& frames = stereo44().frames;
    auto input = frames;
    input.insert(input.begin(), 300, uint8_t(0x5A));
    Mp3Decoder::Output out;
    decode(out);
    decoder.feed(static_cast<int32_t>(input.size()), input.data());
    EXPECT_EQ(decode(out), Mp3Decoder::kDelivered);
    EXPECT_EQ(out.m_producedBytes, 1152 * 4);
}

TEST_F(Mp3DecoderTest, TheReservedEmphasisIsABadHeader)
{
    auto frames = stereo44().frames;
    frames[3] = uint8_t((frames[3] & ~3) | 2);
    Mp3Decoder::Output out;
    decode(out);
    decoder.feed(static_cast<int32_t>(frames.size()), frames.data());
    EXPECT_EQ(decode(out), Mp3Decoder::kFailed);
}

TEST_F(Mp3DecoderTest, ASingleFrameWaitsForMoreInputOrTheEndFeed)
{
    const auto& frames = stereo44().frames;
    const auto layout = swfgen::scanMp3Frames(frames);
    Mp3Decoder::Output out;
    decode(out);
    decoder.feed(static_cast<int32_t>(layout[0].length), frames.data());
    EXPECT_TRUE(decodeUntilInputNeeded().empty()) << "no sync word follows the only frame";
    EXPECT_EQ(decoder.feedEnd(), int32_t(layout[0].length));
    Mp3Decoder::Status last;
    EXPECT_EQ(decodeUntilInputNeeded(&last).size(), 1152u * 2);
    EXPECT_EQ(last, Mp3Decoder::kNeedInput) << "inside the guard: more input, not a failure";
    EXPECT_EQ(decode(out), Mp3Decoder::kNeedInput);
}

TEST_F(Mp3DecoderTest, FollowsTheCallersBlockWhenItMoves)
{
    const auto& frames = stereo44().frames;
    auto* block = new uint8_t[frames.size()];
    std::memcpy(block, frames.data(), frames.size());
    const auto length = static_cast<int32_t>(frames.size());
    Mp3Decoder::Output out;
    decode(out);
    decoder.feed(length, block);
    std::vector<int16_t> moved;
    for (int i = 0; i < 3; ++i) {
        decode(out);
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
        moved.insert(moved.end(), samples, samples + out.m_producedBytes / 2);
    }
    EXPECT_TRUE(decoder.holdsData(block, length));
    EXPECT_FALSE(decoder.holdsData(block + 1, length - 1));
    auto* newBlock = new uint8_t[frames.size()];
    std::memcpy(newBlock, block, frames.size());
    decoder.relocate(block, length, newBlock);
    std::memset(block, 0, frames.size());
    delete[] block;
    EXPECT_TRUE(decoder.holdsData(newBlock, length));
    const auto after = decodeUntilInputNeeded();
    moved.insert(moved.end(), after.begin(), after.end());
    EXPECT_EQ(moved, decodeWhole(newBlock, frames.size())) << "decoding went on in the moved block";
    decoder.finish();
    EXPECT_FALSE(decoder.holdsData(newBlock, length)) << "a finished decoder holds nothing";
    delete[] newBlock;
}

} // namespace
