// A seek back inside the buffer of a stream that plays the MP3 audio (a rising tone) of an FLV file of
// Debian's ffmpeg through its own sound channel, in the mixer over a WAV sink: the
// played audio goes to the history, and after the seek the sink plays the file again
// from the target, as an independent decoder (libmpg123) decodes it.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/FlvFixture.h"
#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include "platform/AudioOutput.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

#include <mpg123.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vello;

namespace {

using test::Tag;
using test::flvTags;
using test::readFile;
using test::decodeWithMpg123;

media::QKMessage* messageOf(const Tag& tag)
{
    return test::tagMessage(tag, 1);
}

constexpr size_t kMp3Frame = 576;






double snrDb(const int16_t* reference, const int16_t* measured, size_t count)
{
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < count; ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - measured[i];
        noise += d * d;
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

class SeekAudioTest : public test::StreamFixture {
protected:
    SeekAudioTest()
        : path((std::filesystem::temp_directory_path() /
                ("tarmo-netstream-seek-" + std::to_string(::getpid()) + ".wav"))
                   .string())
        , output(std::make_unique<platform::WavAudioOutput>(path))
        , mix(std::make_unique<PlatformSoundMix>(soundLock, *output))
        , connection(makeConnection())
        , stream(std::make_unique<test::RecordingStream>(player.get(), connection, 0))
        , buffer(stream->m_playback)
    {
        player->sound().m_timelineSoundMix = mix.get();
        connection->setFlags(connection->flags() | NetConnection::kFlagInBufferSeek);
        for (const Tag& tag : flvTags(readFile(std::string(TARMO_MEDIA_FIXTURE_DIR) + "/chirp-mp3.flv"))) {
            if (tag.type == 18)
                metaData.push_back(tag);
            if (tag.type != 8 || tag.payload.empty())
                continue;
            audio.push_back(tag);
            mp3.insert(mp3.end(), tag.payload.begin() + 1, tag.payload.end());
        }
        stream->m_streamId = 1;
        stream->m_bufferTime = 1'000;
        stream->m_mode = NetStream::kPlaying;
        stream->applyBufferTime(1'000, true);
        buffer.reset(false, false);
        stream->setInBufferSeek(true);
    }
    ~SeekAudioTest() override
    {
        stream.reset();
        closeMixer();
        delete connection;
        std::filesystem::remove(path);
    }

    void closeMixer()
    {
        if (!mix)
            return;
        mix->destroy();
        player->sound().m_timelineSoundMix = nullptr;
        mix.reset();
        output.reset();
    }

    std::vector<int16_t> leftChannel()
    {
        closeMixer();
        const std::vector<uint8_t> file = readFile(path);
        const size_t start = 44 + 8192 + 128;
        std::vector<int16_t> left;
        for (size_t at = start; at + 4 <= file.size(); at += 4) {
            int16_t sample;
            std::memcpy(&sample, file.data() + at, 2);
            left.push_back(sample);
        }
        return left;
    }

    // Mixer passes with the service pass's care of the channel, until the clock reaches
    // `until` or the audio has played out.
    void playUntil(int32_t until)
    {
        for (int passes = 0; passes < 2'000; ++passes) {
            buffer.serviceSoundChannel(*stream);
            stream->processDataMessage();
            output->pump(1);
            // A buffer of 2,048 frames at 44,100 Hz.
            clock.advance(46);
            CSoundChannel* const channel = buffer.m_soundChannel;
            if (until >= 0 && buffer.hasAudioClock() && stream->playbackClock(buffer) >= until)
                return;
            if (!buffer.head(0) && channel && channel->isDrained())
                return;
        }
    }

    test::VirtualClock clock;
    std::string path;
    Gelmo::CriticalSection soundLock;
    std::unique_ptr<platform::WavAudioOutput> output;
    std::unique_ptr<PlatformSoundMix> mix;
    ScriptNetConnection* connection;
    std::unique_ptr<test::RecordingStream> stream;
    PlaybackBuffer& buffer;
    std::vector<Tag> audio;
    std::vector<Tag> metaData;
    std::vector<uint8_t> mp3;
};

TEST_F(SeekAudioTest, AfterASeekBackTheSinkPlaysTheFileAgainFromTheTarget)
{
    ASSERT_GT(audio.size(), 100u);
    ASSERT_EQ(metaData.size(), 1u);
    // The file's data message starts the wall clock, as it does for a file without video.
    buffer.enqueue(messageOf(metaData.front()), false);
    for (const Tag& tag : audio)
        buffer.enqueue(messageOf(tag), false);
    playUntil(2'500);
    ASSERT_GE(stream->playbackClock(buffer), 2'500);
    ASSERT_NE(buffer.m_historyHeads[0], nullptr) << "the played audio is kept";
    const uint32_t target = 1'000;
    ASSERT_TRUE(stream->seekInBuffer(target, nullptr, false, false));
    ASSERT_NE(buffer.head(0), nullptr);
    EXPECT_EQ(buffer.head(0)->dataSize(), 0u) << "an empty message restarts the audio";
    ASSERT_NE(buffer.head(0)->link1(), nullptr);
    const uint32_t restart = buffer.head(0)->link1()->timestamp();
    EXPECT_GE(restart, target);
    EXPECT_LT(restart, target + 27) << "the first kept message at or after the target";
    playUntil(-1);

    // Each source frame spans two output frames, the second the frame itself. A piece of
    // the file a few frames after the restart sounds twice: once on the way and once
    // after the seek, later by the time the seek went back.
    const std::vector<int16_t> reference = decodeWithMpg123(mp3);
    const std::vector<int16_t> left = leftChannel();
    std::vector<int16_t> played;
    for (size_t i = 1; i < left.size(); i += 2)
        played.push_back(left[i]);
    size_t frame = 0;
    while (frame < audio.size() && audio[frame].time < restart)
        ++frame;
    // A decoder entering the file mid-way lacks the bytes its first frames borrow from
    // the frames before them: those frames come out silent, here as with any decoder.
    const size_t from = (frame + 6) * kMp3Frame;
    const size_t length = 4 * kMp3Frame;
    ASSERT_LT(from + length, reference.size());
    std::vector<size_t> found;
    for (size_t at = 0; at + length <= played.size(); ++at) {
        if (snrDb(reference.data() + from, played.data() + at, length) > 40) {
            found.push_back(at);
            at += length;
        }
    }
    ASSERT_EQ(found.size(), 2u);
    const double apartMs = double(found[1] - found[0]) * 1'000 / 22'050;
    EXPECT_GT(apartMs, 1'400) << "the seek went back from past 2,500 ms to 1,000";
    // After the restart the file plays on to its end as decoded.
    const size_t rest = std::min(reference.size() - from, played.size() - found[1]) - kMp3Frame;
    EXPECT_GT(snrDb(reference.data() + from, played.data() + found[1], rest), 40);
}

} // namespace
