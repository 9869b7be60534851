// The audio of an FLV file of Debian's ffmpeg through a stream: buffered, its own sound
// channel pulls the messages in the mixer over a WAV sink, which then holds the audio
// as an independent decoder (libmpg123) decodes it; unbuffered, the messages go to the
// stream's core speaker.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/StreamFileSource.h"

#include "media/stream/netstream/tests/FlvFixture.h"
#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include "net/http/security/SecurityContext.h"
#include "vm/core/ScriptObject.h"
#include "platform/AudioOutput.h"
#include "player/sound/CoreSpeaker.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

#include <mpg123.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace vello;

namespace {

using test::Tag;
using test::flvTags;
using test::readFile;
using test::decodeWithMpg123;

media::QKMessage* messageOf(const Tag& tag)
{
    return test::tagMessage(tag);
}

// Samples of one MP3 frame at 22,050 Hz.
constexpr size_t kMp3Frame = 576;






double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& measured)
{
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < reference.size() && i < measured.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - measured[i];
        noise += d * d;
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

class StreamAudioTest : public test::StreamFixture {
protected:
    StreamAudioTest()
        : path((std::filesystem::temp_directory_path() / ("tarmo-netstream-" + std::to_string(::getpid()) + ".wav"))
                   .string())
        , output(std::make_unique<platform::WavAudioOutput>(path))
        , mix(std::make_unique<PlatformSoundMix>(soundLock, *output))
        , connection(nullConnection())
        , stream(std::make_unique<test::RecordingStream>(player.get(), connection, 0))
        , buffer(stream->m_playback)
    {
        player->sound().m_timelineSoundMix = mix.get();
        tags = flvTags(readFile(std::string(TARMO_MEDIA_FIXTURE_DIR) + "/mp3.flv"));
        for (const Tag& tag : tags) {
            if (tag.type == 18)
                metaData.push_back(tag);
            if (tag.type != 8 || tag.payload.empty())
                continue;
            audio.push_back(tag);
            mp3.insert(mp3.end(), tag.payload.begin() + 1, tag.payload.end());
        }
    }
    ~StreamAudioTest() override
    {
        stream.reset();
        closeMixer();
        delete connection;
        std::filesystem::remove(path);
    }

    // A connection made to null, as local files play on.
    ScriptNetConnection* nullConnection()
    {
        ScriptNetConnection* const made = makeConnection();
        made->setNullConnection(true);
        return made;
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

    // As a local play resets the stream: the buffer time applied, the buffer reset and
    // managed, no client-side seek.
    void resetAsLocalPlay(uint32_t bufferTime)
    {
        stream->m_bufferTime = bufferTime;
        stream->m_mode = NetStream::kPlaying;
        stream->applyBufferTime(bufferTime, true);
        buffer.reset(false, false);
        {
            Gelmo::CriticalSectionGuard guard(buffer.lock());
            buffer.m_bufferManaged = 1;
        }
        stream->setClientSeekState(0);
    }

    // The mixer's output after its two priming buffers, left channel.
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

    // Passes of the mixer, each followed by the service pass's care of the channel, until
    // the audio queue is empty and the channel has played what it was given; the clock
    // checked against the played samples after each unless the data ended, which hands
    // the clock to the wall.
    int32_t playOut(bool checkClock = true)
    {
        int32_t passes = 0;
        for (; passes < 2'000; ++passes) {
            buffer.serviceSoundChannel(*stream);
            stream->processDataMessage();
            output->pump(1);
            CSoundChannel* const channel = buffer.m_soundChannel;
            if (checkClock && channel && buffer.hasAudioClock()) {
                const double expected =
                    buffer.m_audioBaseTime + channel->m_playedSamples * 1000.0 / 44100.0 - buffer.m_audioOffset;
                EXPECT_NEAR(stream->playbackClock(buffer), expected, 0.5) << "pass " << passes;
            }
            if (!buffer.head(0) && channel && channel->isDrained())
                break;
        }
        return passes;
    }

    void serveEachTickAndCheck(const std::function<void()>& serve);

    test::VirtualClock clock;
    std::string path;
    Gelmo::CriticalSection soundLock;
    std::unique_ptr<platform::WavAudioOutput> output;
    std::unique_ptr<PlatformSoundMix> mix;
    ScriptNetConnection* connection;
    std::unique_ptr<test::RecordingStream> stream;
    PlaybackBuffer& buffer;
    std::vector<Tag> tags;
    std::vector<Tag> audio;
    std::vector<Tag> metaData;
    std::vector<uint8_t> mp3;
};

TEST_F(StreamAudioTest, TheStreamChannelPlaysTheBufferedAudioAsDecodedAndTheClockFollowsIt)
{
    ASSERT_GT(audio.size(), 100u);
    EXPECT_EQ(audio.front().payload[0] >> 4, 2) << "MP3";
    resetAsLocalPlay(1'000);
    ASSERT_EQ(metaData.size(), 1u);
    // The file's data message starts the wall clock, as it does for a file without video.
    buffer.enqueue(messageOf(metaData.front()), false);
    for (const Tag& tag : audio)
        buffer.enqueue(messageOf(tag), false);
    EXPECT_EQ(buffer.m_buffering, 0) << "a second of audio fills the buffer";
    buffer.serviceSoundChannel(*stream);
    ASSERT_NE(buffer.m_soundChannel, nullptr);
    EXPECT_TRUE(buffer.m_soundChannel->isListed());
    EXPECT_EQ(buffer.m_soundChannel->m_streamFill, &NetStream::audioDataCallback);
    playOut();
    EXPECT_EQ(buffer.head(0), nullptr);
    EXPECT_EQ(buffer.m_audioBaseTime, int32_t(audio.front().time));
    EXPECT_EQ(stream->m_audioCodec, 2);
    const double lastTime = audio.back().time;
    EXPECT_NEAR(stream->playbackClock(buffer), lastTime + 26, 30) << "the clock reached the end of the audio";

    // At 22,050 Hz each source frame spans two output frames, the second the frame
    // itself; the first pass fades in.
    const std::vector<int16_t> reference = decodeWithMpg123(mp3);
    const std::vector<int16_t> left = leftChannel();
    ASSERT_GE(left.size(), reference.size() * 2);
    std::vector<int16_t> played;
    for (size_t i = 0; i < reference.size(); ++i)
        played.push_back(left[2 * i + 1]);
    // The decoder gives a frame's samples once the next frame's bytes are there: the last
    // frame of the file waits for audio that never comes.
    const std::vector<int16_t> tail(reference.begin() + 2048, reference.end() - kMp3Frame);
    const std::vector<int16_t> playedTail(played.begin() + 2048, played.end() - kMp3Frame);
    for (size_t i = reference.size() - kMp3Frame; i < reference.size(); ++i)
        ASSERT_EQ(played[i], 0) << i;
    EXPECT_GT(snrDb(tail, playedTail), 60.0);
}

// The channel of a newer-engine stream turns the mixer's capture on for good (the
// script side's spectrum reads the mixed output); an older-engine stream's leaves it.
TEST_F(StreamAudioTest, ANewerEngineStreamsChannelTurnsOnTheMixersCapture)
{
    test::RecordingStream newer(player.get(), connection, 0);
    newer.m_script = &newer;
    struct Case {
        const char* label;
        test::RecordingStream* stream;
        bool captured;
    };
    const Case cases[] = {
        {"an older-engine stream", stream.get(), false},
        {"a newer-engine stream", &newer, true},
        {"an older-engine stream after it", stream.get(), true},
    };
    for (const Case& c : cases) {
        test::RecordingStream& played = *c.stream;
        played.m_bufferTime = 1'000;
        played.m_mode = NetStream::kPlaying;
        played.applyBufferTime(1'000, true);
        played.m_playback.reset(false, false);
        {
            Gelmo::CriticalSectionGuard guard(played.m_playback.lock());
            played.m_playback.m_bufferManaged = 1;
        }
        played.setClientSeekState(0);
        for (const Tag& tag : audio)
            played.m_playback.enqueue(messageOf(tag), false);
        played.m_playback.serviceSoundChannel(played);
        ASSERT_NE(played.m_playback.m_soundChannel, nullptr) << c.label;
        EXPECT_EQ(mix->captureEnabled(), c.captured) << c.label;
        played.closeStream();
    }
}

TEST_F(StreamAudioTest, AtTheEndOfTheDataTheChannelPlaysEveryFrameTheFileDecodesTo)
{
    resetAsLocalPlay(1'000);
    for (const Tag& tag : audio)
        buffer.enqueue(messageOf(tag), false);
    buffer.markDataEnded();
    buffer.serviceSoundChannel(*stream);
    ASSERT_NE(buffer.m_soundChannel, nullptr);
    playOut(false);
    EXPECT_EQ(buffer.head(0), nullptr);
    EXPECT_EQ(buffer.m_channelEndFed, 1) << "the decoder was told of the end";
    const std::vector<int16_t> reference = decodeWithMpg123(mp3);
    const std::vector<int16_t> left = leftChannel();
    ASSERT_GE(left.size(), reference.size() * 2);
    std::vector<int16_t> played;
    for (size_t i = 0; i < reference.size(); ++i)
        played.push_back(left[2 * i + 1]);
    EXPECT_GT(snrDb(std::vector<int16_t>(reference.begin() + 2048, reference.end()),
                    std::vector<int16_t>(played.begin() + 2048, played.end())),
              60.0);
    for (const size_t framesFromEnd : {size_t(1), size_t(2)}) {
        const auto from = long(reference.size() - framesFromEnd * kMp3Frame);
        EXPECT_GT(snrDb(std::vector<int16_t>(reference.begin() + from, reference.begin() + from + long(kMp3Frame)),
                        std::vector<int16_t>(played.begin() + from, played.begin() + from + long(kMp3Frame))),
                  60.0)
            << framesFromEnd << " frame(s) from the end";
    }
}

TEST_F(StreamAudioTest, AnEmptyAudioMessageIsABlockOfSilenceBeforeTheAudioGoesOn)
{
    resetAsLocalPlay(1'000);
    constexpr size_t kBefore = 40;
    buffer.enqueue(messageOf(metaData.front()), false);
    for (size_t i = 0; i < audio.size(); ++i) {
        buffer.enqueue(messageOf(audio[i]), false);
        if (i + 1 == kBefore)
            buffer.enqueue(test::streamMessage(8, audio[i].time), false);
    }
    buffer.serviceSoundChannel(*stream);
    ASSERT_NE(buffer.m_soundChannel, nullptr);
    playOut();
    const std::vector<int16_t> reference = decodeWithMpg123(mp3);
    const std::vector<int16_t> left = leftChannel();
    // The frames of the messages before the gap, then 50 ms of silence: 1,102 frames of
    // 22,050 Hz, 2,204 output frames, then the rest. The decoder gives a frame's samples
    // once the next frame's bytes are there, so the last frame before the gap sounds
    // after it.
    const size_t before = (kBefore - 1) * kMp3Frame;
    const size_t gapAt = 2 * before;
    ASSERT_GT(left.size(), gapAt + 2'204 + 2 * 4'096);
    EXPECT_NE(left[gapAt - 1], 0);
    // The first output frame of the gap lies halfway from the last sample to it.
    for (size_t i = gapAt + 1; i < gapAt + 2'204; ++i)
        ASSERT_EQ(left[i], 0) << "silence at " << i;
    std::vector<int16_t> played;
    std::vector<int16_t> after;
    for (size_t i = 2048; i < before; ++i)
        played.push_back(left[2 * i + 1]);
    for (size_t i = 0; i < 4'096; ++i)
        after.push_back(left[gapAt + 2'204 + 2 * i + 1]);
    EXPECT_GT(snrDb(std::vector<int16_t>(reference.begin() + 2048, reference.begin() + long(before)), played), 60.0);
    const auto resumed = reference.begin() + long(before);
    EXPECT_GT(snrDb(std::vector<int16_t>(resumed, resumed + 4'096), after), 60.0) << "the audio goes on after the gap";
}

// The file served each tick by `serve`: it sounds as decoded, the buffer reports full
// once and then flush, and the channel's context gets the server's sample-access grant.
void StreamAudioTest::serveEachTickAndCheck(const std::function<void()>& serve)
{
    resetAsLocalPlay(1'000);
    // The file's messages arrive two seconds ahead of the virtual time; the pass runs
    // every 33 ms, the data messages as the connection delivers them, and the mixer's
    // sink plays one buffer per 2,048 frames of the time.
    std::vector<Tag> messages;
    for (const Tag& tag : tags) {
        if (tag.type == 18 || (tag.type == 8 && !tag.payload.empty()))
            messages.push_back(tag);
    }
    const uint32_t start = clock.now();
    size_t fed = 0;
    uint64_t pumped = 0;
    std::vector<CSoundChannel*> channels;
    int32_t sampleAccessBefore = -1;
    // The channel goes once the audio has played out: what it was made with is kept here.
    const SecurityContext* channelContext = nullptr;
    double lastTime = 0;
    bool ended = false;
    for (int tick = 0; tick < 200; ++tick) {
        const uint32_t elapsed = clock.now() - start;
        while (fed < messages.size() && messages[fed].time <= elapsed + 2'000)
            buffer.enqueue(messageOf(messages[fed++]), false);
        if (fed == messages.size() && !ended) {
            buffer.markDataEnded();
            ended = true;
        }
        serve();
        if (buffer.m_soundChannel &&
            std::find(channels.begin(), channels.end(), buffer.m_soundChannel) == channels.end()) {
            channels.push_back(buffer.m_soundChannel);
            channelContext = buffer.m_soundChannel->securityContext();
            sampleAccessBefore = buffer.m_channelContext ? buffer.m_channelContext->sampleAccessState() : -1;
            // The server grants audio sample access, and withholds video.
            const uint8_t grant[] = {0x02, 0, 17, '|', 'R', 't', 'm', 'p', 'S', 'a', 'm', 'p', 'l', 'e', 'A', 'c',
                                     'c', 'e', 's', 's', 0x01, 1, 0x01, 0};
            stream->dispatchDataMessage(grant, int32_t(sizeof grant), nullptr);
            EXPECT_EQ(stream->m_audioSampleAccessGranted, 1);
            EXPECT_EQ(stream->m_videoSampleAccessGranted, 0);
        }
        EXPECT_GE(stream->m_time, lastTime) << "the stream time never moves back";
        lastTime = stream->m_time;
        while (pumped * 2'048 * 1'000 < uint64_t(elapsed) * 44'100) {
            output->pump(1);
            ++pumped;
        }
        clock.advance(33);
    }
    EXPECT_EQ(channels.size(), 1u) << "one channel made";
    ASSERT_NE(buffer.m_channelContext, nullptr);
    EXPECT_EQ(channelContext, buffer.m_channelContext) << "the channel plays in that context";
    EXPECT_EQ(sampleAccessBefore, 4) << "no audio sample access until the server grants it";
    EXPECT_EQ(buffer.m_channelContext->sampleAccessState(), 1) << "granted by |RtmpSampleAccess";
    EXPECT_NEAR(stream->m_time, audio.back().time / 1'000.0, 0.1) << "the time reached the end of the audio";
    const auto& statuses = stream->m_statuses;
    const auto full = std::find(statuses.begin(), statuses.end(), "NetStream.Buffer.Full");
    const auto flush = std::find(statuses.begin(), statuses.end(), "NetStream.Buffer.Flush");
    ASSERT_NE(full, statuses.end());
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Buffer.Full"), 1);
    ASSERT_NE(flush, statuses.end());
    EXPECT_LT(full, flush);
    const std::vector<int16_t> reference = decodeWithMpg123(mp3);
    const std::vector<int16_t> left = leftChannel();
    // The channel sounds from the mixer's first pass on.
    ASSERT_LT(2 * reference.size(), left.size());
    std::vector<int16_t> played;
    const size_t origin = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        played.push_back(left[origin + 2 * i + 1]);
    // After the end of the data the decoder gives out the frame it held back, and the
    // channel plays out before it goes: every frame sounds.
    EXPECT_GT(snrDb(std::vector<int16_t>(reference.begin() + 2048, reference.end()),
                    std::vector<int16_t>(played.begin() + 2048, played.end())),
              60.0);
    const std::vector<int16_t> lastFrame(reference.end() - long(kMp3Frame), reference.end());
    EXPECT_GT(snrDb(lastFrame, std::vector<int16_t>(played.end() - long(kMp3Frame), played.end())), 60.0)
        << "the last frame";
}

TEST_F(StreamAudioTest, ServedEachTickTheFileSoundsAndTheBufferReportsFullThenFlush)
{
    serveEachTickAndCheck([this] {
        stream->serviceVideo();
        for (int i = 0; i < 17 && stream->deliverDataMessage(); ++i) {
        }
    });
}

TEST_F(StreamAudioTest, TheConnectionsPassServesTheStreamOfItsNullConnection)
{
    // The connection's script object keeps it through the pass, as a movie's does.
    ScriptObject* const object = ScriptObject::create(*player, 8);
    Gelmo::RCObject::incrementRefOf(object);
    connection->setScriptObject(object);
    connection->attachStream(stream.get());
    // A status record another thread queued for the stream reaches it in the pass.
    auto record = std::make_unique<ConnectionEvent>();
    record->m_kind = 12;
    record->m_stream = stream.get();
    record->m_code = "NetStream.Play.Start";
    record->m_level = "status";
    connection->queueEvent(std::move(record));
    PlayerNetConnections& connections = PlayerNetConnections::of(*player);
    serveEachTickAndCheck([&connections] { connections.serviceAll(); });
    const auto& statuses = stream->m_statuses;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Play.Start"), 1);
    EXPECT_TRUE(connections.contains(connection)) << "a null connection with a script object stays";
    connection->detachStream(stream.get());
    connection->setScriptObject(nullptr);
    Gelmo::RCObject::decrementRefOf(object);
}

TEST_F(StreamAudioTest, AMixerThatRefusesTheChannelLeavesTheAudioQueueEmpty)
{
    class RefusingOutput : public platform::NullAudioOutput {
    protected:
        bool start() override { return false; }
    };
    RefusingOutput refusing;
    Gelmo::CriticalSection lock;
    PlatformSoundMix refusingMix(lock, refusing);
    player->sound().m_timelineSoundMix = &refusingMix;
    resetAsLocalPlay(1'000);
    for (const Tag& tag : audio)
        buffer.enqueue(messageOf(tag), false);
    ASSERT_NE(buffer.head(0), nullptr);
    buffer.serviceSoundChannel(*stream);
    EXPECT_EQ(buffer.m_soundChannel, nullptr);
    EXPECT_EQ(buffer.head(0), nullptr);
    refusingMix.destroy();
    player->sound().m_timelineSoundMix = mix.get();
}

TEST_F(StreamAudioTest, WithoutABufferTimeTheAudioGoesToTheStreamsCoreSpeaker)
{
    resetAsLocalPlay(0);
    for (const Tag& tag : audio)
        stream->deliverAudio(messageOf(tag));
    EXPECT_EQ(buffer.head(0), nullptr) << "nothing is queued";
    buffer.serviceSoundChannel(*stream);
    EXPECT_EQ(buffer.m_soundChannel, nullptr);
    CoreSpeaker* const speaker = stream->currentSoundPlayer();
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->format().formatCode(), media::kSoundMp3);
    EXPECT_EQ(stream->m_audioCodec, 2);
}

// A local file source that notes the threads it is asked to deliver on.
class DeliveryNotingFile : public StreamFileSource {
public:
    bool play() override { return true; }
    void requestSeek(double) override {}
    void clear() override {}
    void setFirstFrameFlags() override {}
    bool firstFrameFlag(int) const override { return false; }
    void clearFirstFrameFlag(int) override {}
    double bytesTotal() const override { return 100; }
    double bytesLoaded() const override { return 100; }
    bool complete() const override { return false; }
    SecurityContext* securityContext() const override { return nullptr; }
    const std::string& url() const override { return m_url; }
    void serviceRead() override {}
    void serviceDeliver() override
    {
        ++delivered;
        if (std::this_thread::get_id() != mainThread)
            ++offMain;
    }
    void serviceEvents() override {}
    void serviceDataOnly() override {}

    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> delivered{0};
    std::atomic<int> offMain{0};

private:
    std::string m_url = "file:///sound.flv";
};

TEST_F(StreamAudioTest, AnUnderrunInTheMixerRaisesTheBufferTimeAndAsksForTheFileInTheServicePass)
{
    auto* const file = new DeliveryNotingFile;
    stream->m_fileStream = file;
    resetAsLocalPlay(1'000);
    for (const Tag& tag : audio)
        buffer.enqueue(messageOf(tag), false);
    buffer.serviceSoundChannel(*stream);
    ASSERT_NE(buffer.m_soundChannel, nullptr);
    // The mixer alone plays the queue dry: it only marks what the main thread is to do.
    for (int pass = 0; pass < 2'000 && (buffer.head(0) || !buffer.m_soundChannel->isDrained()); ++pass)
        output->pump(1);
    output->pump(2);
    EXPECT_EQ(buffer.head(0), nullptr);
    EXPECT_EQ(buffer.m_buffering, 1) << "the underrun starts buffering at once";
    EXPECT_EQ(stream->m_bufferTime, 1'000u) << "the buffer time waits for the service pass";
    EXPECT_TRUE(stream->m_underrunRaisePending.load());
    EXPECT_EQ(file->delivered.load(), 0) << "the file is not asked on the mixer's thread";
    EXPECT_TRUE(stream->m_fileDeliveryWanted.load());
    stream->serviceVideo();
    EXPECT_EQ(stream->m_bufferTime, 5'000u) << "the first underrun's floor";
    EXPECT_EQ(buffer.m_bufferTime, 5'000u);
    EXPECT_FALSE(stream->m_underrunRaisePending.load());
    EXPECT_EQ(file->delivered.load(), 1);
    EXPECT_FALSE(stream->m_fileDeliveryWanted.load());
    stream->serviceVideo();
    EXPECT_EQ(file->delivered.load(), 1) << "one request, one delivery";
}

// The mixer's thread fills the channel while the main thread feeds and serves the
// stream: the file is only ever asked on the main thread (run under the thread sanitizer
// for the races).
TEST_F(StreamAudioTest, TheMixersThreadFillsWhileTheMainThreadServes)
{
    auto* const file = new DeliveryNotingFile;
    stream->m_fileStream = file;
    resetAsLocalPlay(100);
    std::atomic<bool> done{false};
    std::thread mixer;
    size_t fed = 0;
    // Up to ten seconds of ticks, each a little apart so the mixer plays meanwhile.
    for (int tick = 0; tick < 5'000; ++tick) {
        for (int i = 0; i < 4 && fed < audio.size(); ++i)
            buffer.enqueue(messageOf(audio[fed++]), false);
        stream->serviceVideo();
        // The sink is opened with the channel, before its thread pumps it.
        if (!mixer.joinable() && buffer.m_soundChannel)
            mixer = std::thread([&] {
                while (!done.load())
                    output->pump(1);
            });
        if (fed == audio.size() && file->delivered.load() > 0 && stream->m_bufferTime > 100)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done = true;
    ASSERT_TRUE(mixer.joinable()) << "a channel was made";
    mixer.join();
    EXPECT_EQ(fed, audio.size());
    EXPECT_GT(file->delivered.load(), 0) << "the empty queue asked for the file";
    EXPECT_EQ(file->offMain.load(), 0);
    EXPECT_EQ(stream->m_bufferTime, 5'000u) << "the underrun's floor, applied by the pass";
}

} // namespace
