// Stream sounds played headless: each movie plays on the headless backend's virtual clock
// into the WAV sink, and after every frame the root timeline's stream is looked at. The
// block that opens the channel sets its start sample and frame; codecs the channel cannot
// play, a stopped timeline and a refusing mixer open none; a second head changes the
// format under the open channel; the sink then holds the decoded blocks in frame order,
// and the stream's position drives the frames.
#include "GlobalsTestSupport.h"

#include "player/host/LinuxPlayer.h"
#include "player/host/TickSeams.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/SoundStream.h"
#include "player/sound/SoundChannel.h"

#include "media/audio/SSound.h"
#include "media/audio/SoundDecomp.h"
#include "media/audio/SoundMixKernels.h"
#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"
#include "testsupport/MovieFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vello;

constexpr uint64_t kStartNanoseconds = 100'000'000'000;
constexpr uint64_t kRunNanoseconds = 2'500'000'000;
constexpr uint16_t kShowFrameTag = 1;
constexpr uint16_t kSoundStreamHead2Tag = 45;
constexpr uint16_t kSoundStreamBlockTag = 19;
// The output's frames the stream's first pass fades in over.
constexpr size_t kFadeInFrames = 2048;

// The root timeline's stream after one frame's advance.
struct StreamLook {
    int32_t frame = 0;
    const CSoundChannel* channel = nullptr;
    int32_t playedSamples = 0;
    int32_t startFrame = 0;
    // The tag code at the feed's next position.
    int32_t codeAtFeed = -1;
    int32_t streamFormat = 0;
    int32_t samplesPerBlock = 0;
    uint8_t fresh = 0;
    // The timeline is in the player's list of timelines with a playing stream, and the
    // other timelines there.
    bool listed = false;
    int32_t othersListed = 0;
    // The tick's last frame, and whether the stream's position drove the tick.
    bool lastOfTick = false;
    bool syncDriven = false;
    // The frame the sound has reached, as the tick's stream sync reads it.
    int32_t soundFrame = 0;
};

using LookAction = std::function<void(ScriptPlayer& root, size_t look)>;

class StreamPlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;

    void frameAdvancedHook() override
    {
        ScriptPlayer* root = m_rootMovie;
        if (!root)
            return;
        StreamLook look;
        look.frame = root->curFrame;
        if (const SoundStream* stream = root->soundStream.get()) {
            look.channel = stream->channel.get();
            look.playedSamples = look.channel ? look.channel->m_playedSamples : 0;
            look.startFrame = stream->startFrame;
            const SParserBuffer* data = root->buffer();
            if (look.channel && data && size_t(stream->streamPosition) + 2 <= data->dataSize)
                look.codeAtFeed = (data->data[stream->streamPosition] | data->data[stream->streamPosition + 1] << 8) >> 6;
            look.streamFormat = stream->streamFormat;
            look.samplesPerBlock = stream->samplesPerBlock;
            look.fresh = stream->fresh;
        }
        ScriptThreadList::Iterator walk(timelines().m_soundStreamThreads);
        while (ScriptThread* timeline = static_cast<ScriptThread*>(walk.next())) {
            look.listed = look.listed || timeline == root;
            look.othersListed += timeline != root;
        }
        look.lastOfTick = m_pacing.m_framesToAdvance == 0;
        look.syncDriven = sound().m_soundSyncThread == root;
        look.soundFrame = tickseams::StreamSounds().streamSync(*root).framePosition;
        looks.push_back(look);
        if (action)
            action(*root, looks.size() - 1);
    }

    LookAction action;
    std::vector<StreamLook> looks;
};

// What one run leaves: the looks and the samples of the sink.
struct StreamRun {
    std::vector<StreamLook> looks;
    std::vector<int16_t> samples;
};

class PlayingDelegate final : public platform::ApplicationDelegate {
public:
    PlayingDelegate(CTGlobals& globals, const std::string& moviePath, LookAction action, StreamPlayer*& player)
        : m_globals(globals)
        , m_moviePath(moviePath)
        , m_action(std::move(action))
        , m_player(player)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        Gelmo::setTimerSource(nullptr);
        m_player = static_cast<StreamPlayer*>(m_globals.createPlayer(nullptr));
        m_player->action = m_action;
        m_player->playMovie(vello::LinuxPlayer::initialContentUrl().c_str(), swftest::readFile(m_moviePath));
        return true;
    }

private:
    CTGlobals& m_globals;
    std::string m_moviePath;
    LookAction m_action;
    StreamPlayer*& m_player;
};

std::vector<int16_t> wavSamples(const std::string& path)
{
    const swftest::Bytes bytes = swftest::readFile(path);
    std::vector<int16_t> samples;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(int16_t(swftest::u16(bytes, at)));
    return samples;
}

// The stream blocks of a movie's main timeline, each with the frame (counted from 0) it
// lies in, and the format of the last head before it.
struct MovieBlock {
    int32_t frame = 0;
    uint32_t format = 0;
    int32_t samplesPerBlock = 0;
    swftest::Bytes body;
};

std::vector<MovieBlock> streamBlocks(const std::string& moviePath)
{
    swftest::PackedMovie movie;
    swftest::readPackedMovie(moviePath, movie);
    std::vector<MovieBlock> blocks;
    int32_t frame = 0;
    uint32_t format = 0;
    int32_t samplesPerBlock = 0;
    for (const swftest::TagView& tag : movie.tags) {
        if (tag.code == kShowFrameTag) {
            ++frame;
        } else if (tag.code == kSoundStreamHead2Tag && tag.body.size() >= 4) {
            format = tag.body[1];
            samplesPerBlock = int32_t(swftest::u16(tag.body, 2));
        } else if (tag.code == kSoundStreamBlockTag) {
            blocks.push_back({frame, format, samplesPerBlock, tag.body});
        }
    }
    return blocks;
}

// What the pass makes of the blocks from the one in frame `firstFrame` on, before the
// last (whose decoder may run short): each decoded as the channel's fill routine hands it
// over, converted to the output format as one channel's buffers are, 16-bit stereo.
std::vector<int16_t> expectedStream(const std::vector<MovieBlock>& blocks, int32_t firstFrame)
{
    std::vector<int16_t> decoded;
    std::unique_ptr<media::CSoundDecomp> decomp;
    media::SSound sound;
    int channels = 1;
    bool first = true;
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        const MovieBlock& block = blocks[i];
        if (block.frame < firstFrame)
            continue;
        sound.m_format = block.format;
        const bool mp3 = sound.formatCode() == media::kSoundMp3;
        const size_t header = mp3 ? 4 : 0;
        sound.setData(block.body.data() + header);
        sound.m_dataLength = int32_t(block.body.size() - header);
        sound.m_sampleCount = mp3 ? int32_t(swftest::u16(block.body, 0)) : block.samplesPerBlock;
        if (!decomp)
            decomp = media::CSoundDecomp::create(sound.formatCode());
        if (!decomp) {
            ADD_FAILURE() << "no decoder for format " << block.format;
            return {};
        }
        channels = sound.isStereo() ? 2 : 1;
        // The restart flag the feed gives each block: MP3 blocks alone spend it.
        decomp->setSound(&sound, first || !mp3, false);
        first = false;
        std::vector<int16_t> out(size_t(sound.m_sampleCount * channels));
        const int32_t got = std::max(decomp->decompress(out.data(), sound.m_sampleCount), 0);
        out.resize(size_t(got * channels));
        decoded.insert(decoded.end(), out.begin(), out.end());
    }
    const int32_t frames = int32_t(decoded.size()) / channels;
    const int32_t shift = media::soundRateShift(sound.m_format);
    std::vector<int16_t> converted(size_t(frames << shift) * 2);
    std::copy(decoded.begin(), decoded.end(), converted.begin());
    uint8_t previous[4] = {};
    std::memcpy(previous, decoded.data(), size_t(media::soundBytesPerFrame(sound.m_format)));
    media::convertToOutputFormat(converted.data(), frames, sound.m_format, previous);
    return converted;
}

// Where `expected` lies in `samples`, matched past the fade-in of its first pass; npos
// when it is not there whole.
size_t findStream(const std::vector<int16_t>& samples, const std::vector<int16_t>& expected)
{
    const size_t skip = kFadeInFrames * 2;
    if (expected.size() <= skip)
        return std::string::npos;
    const auto firstSound = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
    const size_t from = size_t(std::max<std::ptrdiff_t>(firstSound - samples.begin() - std::ptrdiff_t(skip), 0));
    for (size_t at = from; at + expected.size() <= samples.size() && at <= from + 2 * skip; at += 2) {
        if (std::equal(expected.begin() + std::ptrdiff_t(skip), expected.end(), samples.begin() + std::ptrdiff_t(at + skip)))
            return at;
    }
    return std::string::npos;
}

bool silent(const std::vector<int16_t>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

class StreamSoundPlayTest : public test::GlobalsTest {
protected:
    StreamRun play(const std::string& moviePath, const LookAction& action = {})
    {
        const std::string wav = (std::filesystem::temp_directory_path()
                                 / ("tarmo-stream-" + std::to_string(getpid()) + ".wav"))
                                    .string();
        StreamRun run;
        StreamPlayer* player = nullptr;
        {
            CTGlobals& globals = makeGlobals();
            globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
                return new StreamPlayer(&owner, gc, false);
            };
            platform::HeadlessConfig config;
            config.log = [](const std::string&) {};
            config.wavPath = wav;
            platform::InputScript script;
            script.endNanoseconds = kStartNanoseconds + kRunNanoseconds;
            platform::HeadlessBackend backend(config, std::move(script));
            globals.setSoundOutput(&backend.audioOutput());
            const int code = platform::applicationMain(0, nullptr, backend, nullptr,
                                                       [&](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
                                                           return std::make_unique<PlayingDelegate>(globals, moviePath, action, player);
                                                       });
            EXPECT_EQ(code, 0);
            Gelmo::setTimerSource(nullptr);
            if (player) {
                run.looks = player->looks;
                player->shutdown();
                CorePlayer::destroy(player);
            }
            m_globals.reset();
        }
        run.samples = wavSamples(wav);
        std::remove(wav.c_str());
        return run;
    }
};

// The first look with a channel, or null.
const StreamLook* firstOpen(const StreamRun& run)
{
    for (const StreamLook& look : run.looks) {
        if (look.channel)
            return &look;
    }
    return nullptr;
}

TEST_F(StreamSoundPlayTest, TheFirstBlockReachedWhilePlayingOpensTheStreamAtItsFrame)
{
    // The intake builds the first frame before the player plays: its block sounds
    // nothing, and the block of the frame after it opens the channel with the frame
    // counter at 0.
    struct Case {
        const char* name;
        const char* movie;
        int32_t startFrame;
        int32_t startSample;
    };
    const Case cases[] = {
        {"ADPCM from the second frame", TARMO_STREAM_ADPCM_MOVIE, 0, 0},
        {"MP3 from the second frame", TARMO_STREAM_MP3_MOVIE, 0, 0},
        // 10 frames of 1,470 samples at 22 kHz, counted at 44.1 kHz.
        {"ADPCM from frame 10", TARMO_STREAM_LATE_MOVIE, 10, 29400},
        // A short-form block header: the feed still reads the block from its header.
        {"short-form blocks", TARMO_STREAM_SHORT_BLOCKS_MOVIE, 0, 0},
    };
    for (const Case& c : cases) {
        const StreamRun run = play(c.movie);
        const StreamLook* open = firstOpen(run);
        ASSERT_NE(open, nullptr) << c.name;
        EXPECT_EQ(open->startFrame, c.startFrame) << c.name;
        EXPECT_EQ(open->playedSamples, c.startSample) << c.name;
        EXPECT_EQ(open->codeAtFeed, kSoundStreamBlockTag) << c.name << ": the feed starts at the block's header";
        EXPECT_TRUE(open->listed) << c.name;
        EXPECT_FALSE(silent(run.samples)) << c.name;
    }
}

TEST_F(StreamSoundPlayTest, WhatCannotPlayOrMayNotSoundOpensNoChannel)
{
    struct Case {
        const char* name;
        const char* movie;
        LookAction action;
        // Looks before this one may show the channel the action then stops.
        size_t from;
        bool silence;
    };
    // A frame script's gotoAndStop: the timeline stops and its target frame's block is
    // reached while it does not play.
    const LookAction stopAtFrame5 = [](ScriptPlayer& root, size_t look) {
        if (look == 0)
            root.seekFrame(5);
    };
    const Case cases[] = {
        {"Speex", TARMO_STREAM_SPEEX_MOVIE, {}, 0, true},
        {"compression 15", TARMO_STREAM_CODEC15_MOVIE, {}, 0, true},
        {"a stopped timeline", TARMO_STREAM_ADPCM_MOVIE, stopAtFrame5, 1, false},
        // Eight event sounds of a SWF 7 movie hold every channel it may have.
        {"a refusing mixer", TARMO_STREAM_REFUSED_MOVIE, {}, 0, false},
    };
    for (const Case& c : cases) {
        const StreamRun run = play(c.movie, c.action);
        ASSERT_GT(run.looks.size(), c.from + 10) << c.name;
        for (size_t i = c.from; i < run.looks.size(); ++i) {
            EXPECT_EQ(run.looks[i].channel, nullptr) << c.name << ", look " << i;
            EXPECT_FALSE(run.looks[i].listed) << c.name << ", look " << i;
        }
        if (c.silence) {
            EXPECT_TRUE(silent(run.samples)) << c.name;
        }
    }
}

TEST_F(StreamSoundPlayTest, ASecondHeadResetsTheFormatUnderTheOpenChannel)
{
    // The second head lies in frame 4 (its tags run with the counter at 3).
    const StreamRun run = play(TARMO_STREAM_SECOND_HEAD_MOVIE, [](ScriptPlayer& root, size_t) {
        if (root.soundStream)
            root.soundStream->fresh = 0;
    });
    const StreamLook* open = firstOpen(run);
    ASSERT_NE(open, nullptr);
    const auto second = std::find_if(run.looks.begin(), run.looks.end(), [](const StreamLook& look) { return look.frame == 4; });
    ASSERT_NE(second, run.looks.end());
    EXPECT_EQ(second->channel, open->channel) << "the channel stays open";
    EXPECT_EQ(second->streamFormat, 0x1a);
    EXPECT_EQ(second->samplesPerBlock, 734);
    EXPECT_EQ(second->fresh, 1);
    EXPECT_EQ(std::prev(second)->fresh, 0) << "the frame before it";
}

TEST_F(StreamSoundPlayTest, TheSinkHoldsTheDecodedBlocksInFrameOrderAndTheSoundDrivesTheFrames)
{
    for (const char* movie : {TARMO_STREAM_ADPCM_MOVIE, TARMO_STREAM_MP3_MOVIE}) {
        const StreamRun run = play(movie);
        const StreamLook* open = firstOpen(run);
        ASSERT_NE(open, nullptr) << movie;
        // The channel opened at the block of the frame after the counter's.
        const std::vector<int16_t> expected = expectedStream(streamBlocks(movie), open->startFrame + 1);
        ASSERT_GT(expected.size(), kFadeInFrames * 4) << movie;
        EXPECT_NE(findStream(run.samples, expected), std::string::npos) << movie;

        // Each tick the stream drove ends on the frame the sound has reached.
        int32_t driven = 0;
        for (const StreamLook& look : run.looks) {
            if (!look.syncDriven || !look.lastOfTick)
                continue;
            ++driven;
            EXPECT_EQ(look.frame, look.soundFrame) << movie << ", frame " << look.frame;
        }
        EXPECT_GE(driven, 8) << movie;
        // The timeline goes on past the last block, to its end and round again, at the
        // movie's rate.
        EXPECT_GE(run.looks.size(), 32u) << movie;
        EXPECT_TRUE(std::any_of(run.looks.begin() + 1, run.looks.end(), [](const StreamLook& look) { return look.frame == 0; }))
            << movie;
    }
}

TEST_F(StreamSoundPlayTest, ASpritesStreamIsFedFromItsTagsInTheMoviesData)
{
    const StreamRun run = play(TARMO_STREAM_SPRITE_MOVIE);
    EXPECT_TRUE(std::any_of(run.looks.begin(), run.looks.end(), [](const StreamLook& look) { return look.othersListed == 1; }));
    EXPECT_FALSE(silent(run.samples));
}

} // namespace
