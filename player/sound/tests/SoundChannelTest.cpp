// A channel's playback settings and bookkeeping: loops, in and out points, the sync
// rules, the stream frame, destruction while listed.
#include "MixerTestSupport.h"

#include <algorithm>
#include <atomic>

namespace vello::mixtest {
namespace {

using SoundChannelTest = MixerTest;

TEST_F(SoundChannelTest, LoopsPlayFromTheInPointAndAnOutPointPastTheCountEndsAtTheCount)
{
    struct Case {
        const char* name;
        int32_t loops;
        int32_t in;
        int32_t out;
        int32_t plays;
        int32_t first;
        int32_t end;
    };
    const Case cases[] = {
        {"loops 0 plays once", 0, 0, CSoundChannel::kNoOutPoint, 1, 0, 1000},
        {"loops 1 plays once", 1, 0, CSoundChannel::kNoOutPoint, 1, 0, 1000},
        {"loops 3 plays three times from the in point", 3, 200, CSoundChannel::kNoOutPoint, 3, 200, 1000},
        {"an out point past the count ends at the count", 1, 100, 5000, 1, 100, 1000},
        {"an out point inside the sound", 2, 100, 700, 2, 100, 700},
    };
    PcmSound sound(1000);
    for (const Case& c : cases) {
        CSoundChannel* ch = channel(sound.record);
        ch->m_loops = c.loops;
        ch->m_inPoint = c.in;
        ch->m_outPoint = c.out;
        ASSERT_TRUE(mix->addChannel(ch, 10)) << c.name;
        output.buffers.clear(); // the opening's priming
        output.pump(2);
        const std::vector<int16_t> out = mixed(0);
        std::vector<int16_t> expected;
        for (int32_t play = 0; play < c.plays; ++play) {
            for (int32_t i = c.first; i < c.end; ++i) {
                expected.push_back(int16_t(i));
                expected.push_back(int16_t(-i));
            }
        }
        expected.resize(out.size(), 0);
        EXPECT_EQ(out, expected) << c.name;
        EXPECT_TRUE(ch->isStopped()) << c.name;
        ch->release();
        mix->removeStoppedChannels();
    }
}

TEST_F(SoundChannelTest, SyncRulesRefuseTheStartAndAddNothing)
{
    PcmSound sound(100'000);
    CSoundChannel* first = channel(sound.record);
    first->m_loops = 100;
    ASSERT_TRUE(mix->addChannel(first, 10));

    CSoundChannel* noMultiple = channel(sound.record);
    noMultiple->m_syncFlags = CSoundChannel::kSyncNoMultiple;
    EXPECT_FALSE(mix->addChannel(noMultiple, 10)) << "refused while the sound plays";
    EXPECT_FALSE(noMultiple->isListed());

    CSoundChannel* stopper = channel(sound.record);
    stopper->m_syncFlags = CSoundChannel::kSyncStop;
    EXPECT_FALSE(mix->addChannel(stopper, 10));
    EXPECT_EQ(mix->firstChannel(), nullptr) << "the sound's channels stop, the stop adds nothing";
    EXPECT_FALSE(mix->isSoundPlaying(&sound.record));

    EXPECT_TRUE(mix->addChannel(noMultiple, 10)) << "once the sound is silent it may start";

    // Nothing between the in point and the end, and no decompressor for a code.
    CSoundChannel* late = channel(sound.record);
    late->m_inPoint = 100'000;
    EXPECT_FALSE(mix->addChannel(late, 10));
    media::SSound aac;
    aac.m_format = formatWord(160, 44100, false);
    aac.m_sampleCount = 1000;
    CSoundChannel* undecodable = channel(aac);
    EXPECT_FALSE(mix->addChannel(undecodable, 10));
    for (CSoundChannel* c : {first, noMultiple, stopper, late, undecodable})
        c->release();
}

bool noBlock(CSoundChannel&)
{
    return false;
}

TEST_F(SoundChannelTest, StreamFrameCountsAtMost63MillisecondsOfTheLatestBuffer)
{
    ManualTimer timer(10'000'000);
    media::SSound sound;
    sound.m_format = formatWord(media::kSoundPcmLittle, 22050, false);
    sound.m_streamWord = 735; // 30 frames a second
    sound.m_sampleCount = 735;
    CSoundChannel* c = channel(sound);
    c->m_streamFill = noBlock;
    EXPECT_EQ(c->streamFrame(), 0) << "not listed";
    ASSERT_TRUE(mix->addChannel(c, 10));
    c->m_playedSamples = 10 * 1470; // ten movie frames at 44,100 Hz

    struct Case {
        uint32_t sinceStart;
        int32_t frame;
        double fraction;
    };
    // n = 735 / 2 + 7,350 + min(since, 63) × 44 >> 1.
    const Case cases[] = {
        {0, 10, (367 + 7350 - 7350) * 0.022675736961451247 + 1.0},
        {30, 11, (367 + 7350 + 660 - 8085) * 0.022675736961451247 + 1.0},
        {63, 12, (367 + 7350 + 1386 - 8820) * 0.022675736961451247 + 1.0},
        {500, 12, (367 + 7350 + 1386 - 8820) * 0.022675736961451247 + 1.0},
    };
    const uint32_t start = Gelmo::timerMilliseconds();
    for (const Case& k : cases) {
        c->m_bufferStartTime = start;
        ManualTimer::micros() = 10'000'000 + uint64_t(k.sinceStart) * 1000;
        double fraction = 0;
        EXPECT_EQ(c->streamFrame(&fraction), k.frame) << k.sinceStart;
        EXPECT_DOUBLE_EQ(fraction, k.fraction) << k.sinceStart;
        ManualTimer::micros() = 10'000'000;
    }
    c->release();
}

TEST_F(SoundChannelTest, AChannelDestroyedWhileListedLeavesTheListFirst)
{
    PcmSound sound(100'000);
    CSoundChannel* keep = channel(sound.record);
    CSoundChannel* doomed = channel(sound.record);
    keep->m_loops = doomed->m_loops = 10;
    ASSERT_TRUE(mix->addChannel(keep, 10));
    ASSERT_TRUE(mix->addChannel(doomed, 10));
    delete doomed;
    EXPECT_EQ(mix->firstChannel(), keep);
    EXPECT_EQ(keep->next(), nullptr);
    EXPECT_EQ(player->sound().soundActivity(), 1);
    output.pump(1); // the pass walks a list without it
    keep->release();
}

TEST_F(SoundChannelTest, OwnTransformsSitInsideThePlayersAndTimelinesGatherTheirAncestors)
{
    PcmSound sound(100'000);
    for (size_t i = 0; i < sound.samples.size(); i += 2) {
        sound.samples[i] = 1000;
        sound.samples[i + 1] = 2000;
    }
    SoundTimeline root;
    root.player = player.get();
    root.mainTimeline = &root;
    root.spriteKind = false; // the stage's own object contributes nothing
    root.streamXform = {10, 100, 0, 0, 100};
    SoundTimeline clip = root;
    clip.parent = &root;
    clip.spriteKind = true;
    clip.streamXform = {50, 100, 0, 0, 100};
    SoundTimeline inner = clip;
    inner.parent = &clip;
    inner.streamXform = {100, 0, 100, 100, 0}; // swaps the sides

    struct Case {
        const char* name;
        bool own;
        SoundTimeline* timeline;
        int16_t left;
        int16_t right;
    };
    const Case cases[] = {
        {"the player's transform alone", false, nullptr, 800, 1600},
        {"own transform inside the player's", true, nullptr, 400, 800},
        {"sprite ancestors, then the player's", false, &inner, 800, 400},
    };
    player->sound().m_globalSoundXform = {80, 100, 0, 0, 100};
    for (const Case& k : cases) {
        CSoundChannel* c = channel(sound.record);
        c->m_owningTimeline = k.timeline;
        if (k.own)
            c->setTransform({50, 100, 0, 0, 100});
        ASSERT_TRUE(mix->addChannel(c, 10)) << k.name;
        output.buffers.clear();
        mix->serviceChannels(player.get());
        output.pump(1);
        const std::vector<int16_t> out = mixed(0);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[2 * 1000], k.left) << k.name;
        EXPECT_EQ(out[2 * 1000 + 1], k.right) << k.name;
        c->stop();
        c->release();
    }
}

} // namespace
} // namespace vello::mixtest
