// SoundChannel over the mixer: peaks measured from the first read on, positions that
// outlast the channel, transforms copied in and out, and stops.

#include "MediaApiTest.h"

#include <cmath>

namespace ovrik::test {
namespace {

using SoundChannelTest = MediaApiTest;

// Frame i: i on the left, -2i on the right.
std::vector<int16_t> ramp(int32_t frames)
{
    std::vector<int16_t> samples;
    for (int32_t i = 0; i < frames; ++i) {
        samples.push_back(int16_t(i));
        samples.push_back(int16_t(-2 * i));
    }
    return samples;
}

double number(Atom value)
{
    return AvmCore::toNumber(value);
}

TEST_F(SoundChannelTest, ATransformIsConstructedFromVolumeAndPanAndConvertsInPercent)
{
    struct Case {
        double volume, pan;
        double levels[5]; // volume, leftToLeft, leftToRight, rightToRight, rightToLeft
        double readPan;
    };
    const Case cases[] = {
        {1, 0, {1, 1, 0, 1, 0}, 0},
        {1, -1, {1, std::sqrt(2.0), 0, 0, 0}, -1},
        {0.5, 0.5, {0.5, std::sqrt(0.5), 0, std::sqrt(1.5), 0}, 0.5},
    };
    for (const Case& c : cases) {
        SoundTransformObject* made = transform(c.volume, c.pan);
        ASSERT_NE(made, nullptr);
        const double levels[5] = {made->m_volume, made->m_leftToLeft, made->m_leftToRight, made->m_rightToRight,
                                  made->m_rightToLeft};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(levels[i], c.levels[i]) << "volume " << c.volume << ", pan " << c.pan << ", level " << i;
        EXPECT_NEAR(number(callMethod(pg::mid::SoundTransform_get_pan, made)), c.readPan, 1e-12) << c.pan;
    }
    SoundTransformObject* crossed = transform(1, 0.5);
    crossed->m_leftToRight = 0.5;
    EXPECT_EQ(number(callMethod(pg::mid::SoundTransform_get_pan, crossed)), 0) << "a cross term reads no pan";

    // Percent, truncated toward zero: left to right feeds the right output from the left.
    crossed->m_volume = 0.999;
    crossed->m_rightToLeft = -0.019;
    const media::SoundXform xform = soundTransformToXform(*crossed);
    EXPECT_EQ(xform.volume, 99);
    EXPECT_EQ(xform.rl, 50);
    EXPECT_EQ(xform.lr, -1);
    SoundTransformObject* back = transform(1, 0);
    xformToSoundTransform(*back, xform);
    EXPECT_EQ(back->m_volume, 0.99);
    EXPECT_EQ(back->m_leftToRight, 0.5);
    EXPECT_EQ(back->m_rightToLeft, -0.01);
}

TEST_F(SoundChannelTest, PeaksReadZeroFirstThenTheSpreadOfTheLatestPass)
{
    const std::vector<int16_t> samples = ramp(10'000);
    SoundChannelObject* channel = play(pcmSound(samples));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(number(callMethod(pg::mid::SoundChannel_get_leftPeak, channel)), 0) << "measured only from now on";
    EXPECT_EQ(number(callMethod(pg::mid::SoundChannel_get_rightPeak, channel)), 0);
    pass();
    // The pass mixed frames 0 to 2,047.
    EXPECT_EQ(number(callMethod(pg::mid::SoundChannel_get_leftPeak, channel)), 2047.0 / 65536);
    EXPECT_EQ(number(callMethod(pg::mid::SoundChannel_get_rightPeak, channel)), 4094.0 / 65536);
    channel->stop();
    EXPECT_EQ(channel->get_leftPeak(), 0) << "no channel, no peak";
}

TEST_F(SoundChannelTest, APositionOutlastsTheStopAndCountsFromTheStartTime)
{
    const std::vector<int16_t> samples = ramp(100'000);
    SoundChannelObject* fromStart = play(pcmSound(samples));
    ASSERT_NE(fromStart, nullptr);
    pass(2);
    const double played = number(callMethod(pg::mid::SoundChannel_get_position, fromStart));
    EXPECT_EQ(played, 4096 / 44.1) << "two queued buffers";
    fromStart->stop();
    pass();
    EXPECT_EQ(number(callMethod(pg::mid::SoundChannel_get_position, fromStart)), played) << "kept after stop";
    EXPECT_EQ(fromStart->channel(), nullptr);
    fromStart->stop();
    EXPECT_EQ(fromStart->get_position(), played) << "a second stop does nothing";

    SoundChannelObject* later = play(pcmSound(samples), 1000);
    ASSERT_NE(later, nullptr);
    EXPECT_GE(later->get_position(), 1000);
    pass();
    EXPECT_GE(later->get_position(), 1000 + 2048 / 44.1 - 1e-9);
    // The pass started at the in point: frame 44,100 of the ramp.
    const std::vector<int16_t> out = mixed();
    EXPECT_EQ(out[out.size() - 2 * 2048], int16_t(44'100));
}

TEST_F(SoundChannelTest, ATransformIsCopiedInAndOut)
{
    const std::vector<int16_t> samples = ramp(10'000);
    SoundChannelObject* channel = play(pcmSound(samples));
    ASSERT_NE(channel, nullptr);

    // Never set: the identity.
    SoundTransformObject* unset = nullptr;
    ASSERT_EQ(asMovie([&] { unset = channel->get_soundTransform(); }), nullptr);
    const double identity[5] = {1, 1, 0, 1, 0};
    const double read[5] = {unset->m_volume, unset->m_leftToLeft, unset->m_leftToRight, unset->m_rightToRight,
                            unset->m_rightToLeft};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(read[i], identity[i]) << "level " << i;

    SoundTransformObject* half = transform(0.5, 0);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(asMovie([&] { callMethod(pg::mid::SoundChannel_set_soundTransform, channel, {half->atom()}); }),
              nullptr);
    const media::SoundXform* own = channel->channel()->ownTransform();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->volume, 50);
    EXPECT_EQ(own->ll, 100);
    EXPECT_EQ(own->rr, 100);
    EXPECT_EQ(own->lr, 0);
    EXPECT_EQ(own->rl, 0);
    half->m_volume = 0.1;
    half->m_leftToRight = 1;
    EXPECT_EQ(own->volume, 50) << "later changes of the object do not reach the channel";
    EXPECT_EQ(own->rl, 0);
    pass();
    const std::vector<int16_t> out = mixed();
    EXPECT_EQ(out[2 * 101], 50) << "half of frame 101, truncated";
    EXPECT_EQ(out[2 * 101 + 1], -101);

    SoundTransformObject* back = nullptr;
    ASSERT_EQ(asMovie([&] { back = channel->get_soundTransform(); }), nullptr);
    EXPECT_EQ(back->m_volume, 0.5);
    EXPECT_NE(back, half) << "a new object each time";

    ExceptionRecord* thrown = asMovie([&] { channel->set_soundTransform(nullptr); });
    EXPECT_EQ(errorIdOf(thrown), 2007);
    EXPECT_EQ(channel->transform().volume, 50) << "nothing changed";
}

TEST_F(SoundChannelTest, AStopLetsTheChannelGoAndTheSoundPlaysOnInOthers)
{
    const std::vector<int16_t> samples = ramp(50'000);
    SoundObject* shared = pcmSound(samples);
    SoundChannelObject* first = play(shared);
    SoundChannelObject* second = play(shared);
    ASSERT_TRUE(first && second);
    vello::CSoundChannel* left = second->channel();
    EXPECT_EQ(asMovie([&] { callMethod(pg::mid::SoundChannel_stop, first, {}); }), nullptr);
    EXPECT_EQ(first->channel(), nullptr);
    EXPECT_EQ(mix->firstChannel(), left) << "only the stopped channel left the mixer";
    EXPECT_EQ(left->m_scriptChannel, static_cast<vello::SoundChannelLink*>(second));
    second->stop();
    EXPECT_EQ(mix->firstChannel(), nullptr);
}

TEST_F(SoundChannelTest, AFinishedSoundNotifiesItsChannelObject)
{
    const std::vector<int16_t> samples = ramp(3000);
    SoundChannelObject* channel = play(pcmSound(samples));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(add(channel, "soundComplete", function("complete")));
    pass(2);
    EXPECT_EQ(mix->firstChannel(), nullptr);
    EXPECT_TRUE(calls.empty()) << "notified by the frame's completion service";
    const double position = channel->get_position();
    EXPECT_GT(position, 0);
    player.frameTick().dispatchSoundCompletions();
    EXPECT_EQ(calls, (std::vector<std::string>{"complete"}));
    EXPECT_EQ(channel->get_position(), position) << "the channel stays the object's";
}

} // namespace
} // namespace ovrik::test
