// The ring of a script-fed sound: its size rule, the conversion of the script's floats,
// the frame accounting behind the next event's position, growth across the wrap and the
// end of the stream.

#include "media/audio/ScriptDecomp.h"

#include "media/audio/SoundDecomp.h"
#include "testsupport/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace media {
namespace {

// The output minimum of this platform: two buffers of 2,048 frames.
constexpr int32_t kMinimum = 4096;

// Deliveries of numbered frames.
class Script {
public:
    void deliver(CScriptDecomp& decomp, int32_t frames)
    {
        const std::vector<float> pairs = m_frames.next(frames);
        decomp.appendFrames(pairs.data(), frames, kMinimum);
    }

private:
    soundtest::NumberedFrames m_frames;
};

std::unique_ptr<CScriptDecomp> makeDecomp()
{
    std::unique_ptr<CSoundDecomp> made = CSoundDecomp::create(kSoundScript);
    EXPECT_NE(CScriptDecomp::of(made.get()), nullptr) << "the factory makes the ring for code 256";
    auto decomp = std::unique_ptr<CScriptDecomp>(CScriptDecomp::of(made.release()));
    SSound sound;
    sound.m_format = kSoundScript | 0xF;
    decomp->setSound(&sound, true, false);
    return decomp;
}

// Takes `frames` frames and checks that they continue the stream at `expected`.
::testing::AssertionResult takesInOrder(CScriptDecomp& decomp, int32_t frames, int32_t& expected)
{
    std::vector<int16_t> out(size_t(2 * frames), 0x5555);
    const int32_t got = decomp.decompress(out.data(), frames);
    if (got != frames)
        return ::testing::AssertionFailure() << "took " << got << " of " << frames;
    for (int32_t i = 0; i < frames; ++i, ++expected) {
        const int16_t want = int16_t(expected % 32768);
        if (out[size_t(2 * i)] != want || out[size_t(2 * i + 1)] != -want)
            return ::testing::AssertionFailure() << "frame " << i << " is " << out[size_t(2 * i)] << " where "
                                                 << want << " was due";
    }
    return ::testing::AssertionSuccess();
}

TEST(ScriptDecompTest, TheRingSizeFollowsTheLargestDeliveryAndNeverShrinks)
{
    struct Case {
        const char* what;
        std::vector<int32_t> deliveries;
        std::vector<int32_t> sizes;
    };
    const Case cases[] = {
        {"2,048 each time: twice the delivery, the output minimum too", {2048, 2048}, {4096, 4096}},
        {"the largest delivery admitted", {8192}, {44099}},
        {"4,096 then 8,192", {4096, 8192}, {15834, 44099}},
        {"a smaller delivery later", {8192, 2048}, {44099, 44099}},
        {"small deliveries take the output minimum", {100}, {4096}},
        {"beyond the admitted largest: the ring's room", {20000}, {44100}},
    };
    for (const Case& c : cases) {
        auto decomp = makeDecomp();
        EXPECT_EQ(decomp->ringSize(), CScriptDecomp::kUnsetRingSize) << c.what;
        Script script;
        for (size_t i = 0; i < c.deliveries.size(); ++i) {
            script.deliver(*decomp, c.deliveries[i]);
            std::vector<int16_t> drain(size_t(2 * c.deliveries[i]));
            decomp->decompress(drain.data(), c.deliveries[i]);
            EXPECT_EQ(decomp->ringSize(), c.sizes[i]) << c.what << ", delivery " << i;
        }
    }
}

TEST(ScriptDecompTest, TheScriptsFloatsAreRoundedAndClampedToSixteenBits)
{
    struct Case {
        float value;
        int16_t sample;
    };
    const Case cases[] = {
        {1.0f, 32767}, {-1.0f, -32768}, {0.5f, 16384}, {-0.5f, -16384}, {0.0f, 0},
        {3.0f, 32767}, {-7.5f, -32768}, {1.0f / 65536, 0}, {3.0f / 65536, 2},
        {1e30f, 32767}, {-1e30f, -32768}, {std::numeric_limits<float>::infinity(), 32767},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CScriptDecomp::toSample(c.value), c.sample) << c.value;

    auto decomp = makeDecomp();
    const float pairs[] = {1.0f, -1.0f, 0.5f, 2.0f};
    decomp->appendFrames(pairs, 2, kMinimum);
    int16_t out[4] = {};
    ASSERT_EQ(decomp->decompress(out, 2), 2);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 16384);
    EXPECT_EQ(out[3], 32767);
}

TEST(ScriptDecompTest, AnEmptyRingReportsTheRequestUntilTheScriptStopsThenZero)
{
    auto decomp = makeDecomp();
    int16_t out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(decomp->decompress(out, 4), 4) << "an underrun still reports the frames asked for";
    EXPECT_EQ(out[0], 7) << "and leaves the destination as it was";
    EXPECT_EQ(decomp->decompress(nullptr, 10), 10) << "a skip counts frames without the ring";

    Script script;
    script.deliver(*decomp, 3);
    decomp->setScriptStopped();
    int32_t expected = 0;
    EXPECT_TRUE(takesInOrder(*decomp, 2, expected)) << "what is buffered still plays";
    EXPECT_EQ(decomp->decompress(out, 4), 1);
    EXPECT_EQ(decomp->decompress(out, 4), 0) << "stopped and dry: the stream has ended";
    EXPECT_EQ(decomp->decompress(nullptr, 4), 0);

    SSound sound;
    decomp->setSound(&sound, true, false);
    EXPECT_FALSE(decomp->scriptStopped()) << "a loop's restart clears the flag";
    EXPECT_EQ(decomp->decompress(out, 4), 4);
}

TEST(ScriptDecompTest, TheNextPositionCountsTheFramesAppendedSoFar)
{
    auto decomp = makeDecomp();
    Script script;
    int32_t expected = 0;
    EXPECT_EQ(decomp->nextFramePosition(), 0);
    for (int i = 0; i < 3; ++i) {
        script.deliver(*decomp, 2048);
        EXPECT_EQ(decomp->framesBuffered(), 2048);
        EXPECT_EQ(decomp->nextFramePosition(), 2048 * (i + 1));
        if (i < 2) {
            ASSERT_TRUE(takesInOrder(*decomp, 2048, expected));
        }
    }
    EXPECT_EQ(decomp->nextFramePosition(), 6144);

    // A restart counts from 0 again: the frames buffered then belong to the pass before.
    SSound sound;
    decomp->setSound(&sound, true, false);
    EXPECT_EQ(decomp->nextFramePosition(), 0);
}

TEST(ScriptDecompTest, GrowingWhileTheBufferedFramesWrapKeepsThemInOrder)
{
    auto decomp = makeDecomp();
    Script script;
    int32_t expected = 0;
    // Size 15,834: deliveries of 4,096 taken in steps of 3,000 wrap the write index
    // behind the read index.
    script.deliver(*decomp, 4096);
    ASSERT_EQ(decomp->ringSize(), 15834);
    int32_t buffered = 4096;
    while (true) {
        ASSERT_TRUE(takesInOrder(*decomp, 3000, expected));
        buffered -= 3000;
        script.deliver(*decomp, 4096);
        buffered += 4096;
        ASSERT_EQ(decomp->framesBuffered(), buffered);
        // Stop once the write index has wrapped while the read index has not.
        const int32_t read = expected % 15834;
        if (read + buffered > 15834)
            break;
    }
    ASSERT_LT(buffered, 15834);
    const int64_t position = decomp->nextFramePosition();

    script.deliver(*decomp, 8192);
    ASSERT_EQ(decomp->ringSize(), 44099);
    EXPECT_EQ(decomp->framesBuffered(), buffered + 8192) << "the count did not jump";
    EXPECT_EQ(decomp->nextFramePosition(), position + 8192);
    EXPECT_TRUE(takesInOrder(*decomp, buffered + 8192, expected)) << "no stale frame plays";
    EXPECT_EQ(decomp->framesBuffered(), 0);
}

TEST(ScriptDecompTest, GrowthMovesAWrappedPartLargerThanTheNewRoom)
{
    // Size 4,096 with 1,000 frames wrapped: growing to 4,596 gives only 500 frames of room
    // behind the old wrap point.
    auto decomp = makeDecomp();
    Script script;
    int32_t expected = 0;
    script.deliver(*decomp, 2048);
    ASSERT_TRUE(takesInOrder(*decomp, 2047, expected));
    script.deliver(*decomp, 2048);
    script.deliver(*decomp, 1000);
    ASSERT_EQ(decomp->ringSize(), 4096);
    ASSERT_EQ(decomp->framesBuffered(), 1 + 2048 + 1000);
    decomp->adjustTargetFill(4596);
    EXPECT_EQ(decomp->framesBuffered(), 3049);
    script.deliver(*decomp, 100);
    EXPECT_TRUE(takesInOrder(*decomp, 3149, expected));
}

} // namespace
} // namespace media
