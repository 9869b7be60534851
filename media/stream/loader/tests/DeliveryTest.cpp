// The main thread's side of the loader: the status events with their levels and
// details, the delivery into the playback buffer (with ffprobe's packets as the oracle
// of what arrives), its limit per call, and the data-only service.
#include "media/stream/loader/tests/StreamLoaderFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace vello;
using namespace vello::test;
using media::MediaFileLoader;
using media::testing::Packet;
using media::testing::Ringed;
using media::testing::fixture;
using media::testing::packetsOf;

namespace {

class DeliveryTest : public StreamLoaderFixture {
protected:
    // A loader whose thread has nothing to read (a protocol it opens nothing for), so
    // that the test raises its bits.
    FileStream& idleLoader(int32_t swfVersion) { return play("app:/idle.flv", swfVersion); }

    bool ended(FileStream& fs) { return (fs.requestFlags() & MediaFileLoader::FlagEnd) != 0; }

    // Services until the loader's file is wholly in the buffer.
    void serviceUntilEnded(FileStream& fs)
    {
        ASSERT_TRUE(waitFor([&] {
            fs.service();
            return ended(fs) && !fs.hasMessages();
        }));
        fs.service();
    }
};

TEST_F(DeliveryTest, ABufferTimeOfZeroGetsOnlyTheEvents)
{
    setBufferTime(0);
    FileStream& fs = play(fixture("spark-mp3.flv"));
    ASSERT_TRUE(waitFor([&] { return ended(fs); }));
    fs.service();
    fs.deliverMessages();
    EXPECT_EQ(codes(), (std::vector<std::string>{"NetStream.Play.Start"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(queued(i).empty());
    EXPECT_TRUE(fs.hasMessages());
}

// Each bit gives its event once, with its level; the end waits for an empty buffer and
// flushes it before SWF 11.
TEST_F(DeliveryTest, EveryBitGivesItsEventOnceInItsOrder)
{
    struct Case {
        int32_t swfVersion;
        uint32_t bits;
        std::vector<StatusRecord> expected;
    };
    const Case cases[] = {
        {10, MediaFileLoader::FlagStart, {{"NetStream.Play.Start", "status", ""}}},
        {10, MediaFileLoader::FlagNotFound, {{"NetStream.Play.StreamNotFound", "error", ""}}},
        {10, MediaFileLoader::FlagSeekNotify, {{"NetStream.Seek.Notify", "status", ""}}},
        {10, MediaFileLoader::FlagBadStructure, {{"NetStream.Play.FileStructureInvalid", "status", ""}}},
        {10, MediaFileLoader::FlagNoTrack, {{"NetStream.Play.NoSupportedTrackFound", "status", ""}}},
        {10, MediaFileLoader::FlagEnd,
         {{"NetStream.Buffer.Flush", "status", ""}, {"NetStream.Play.Stop", "status", ""}}},
        {11, MediaFileLoader::FlagEnd, {{"NetStream.Play.Stop", "status", ""}}},
        {10, MediaFileLoader::FlagNoTrack | MediaFileLoader::FlagEnd | MediaFileLoader::FlagStart,
         {{"NetStream.Play.Start", "status", ""},
          {"NetStream.Buffer.Flush", "status", ""},
          {"NetStream.Play.Stop", "status", ""},
          {"NetStream.Play.NoSupportedTrackFound", "status", ""}}},
        {10, MediaFileLoader::FlagSeekNotify | MediaFileLoader::FlagInvalidTime | MediaFileLoader::FlagNotFound,
         {{"NetStream.Play.StreamNotFound", "error", ""},
          {"NetStream.Seek.InvalidTime", "error", "0"},
          {"NetStream.Seek.Notify", "status", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.front().code + " SWF " + std::to_string(c.swfVersion));
        setBufferTime(1'000);
        FileStream& fs = idleLoader(c.swfVersion);
        platform::sleepMilliseconds(5);
        stream->m_statuses.clear();
        buffer.m_freshStart = 0;
        fs.setFlags(c.bits);
        fs.service();
        fs.service();
        EXPECT_EQ(stream->m_statuses, c.expected);
        EXPECT_EQ(buffer.m_freshStart != 0, (c.bits & MediaFileLoader::FlagSeekNotify) != 0);
        EXPECT_EQ(fs.requestFlags(), 0u);
        loader.reset();
    }
}

TEST_F(DeliveryTest, TheEndWaitsForTheBufferToRunEmptyAndLetsItDrain)
{
    setBufferTime(600'000);
    FileStream& fs = play(fixture("mp3.flv"), 10);
    serviceUntilEnded(fs);
    // Messages are queued: no end yet, and the buffer plays out what it holds.
    EXPECT_EQ(codes(), (std::vector<std::string>{"NetStream.Play.Start"}));
    EXPECT_TRUE(ended(fs));
    EXPECT_EQ(buffer.m_buffering, 0);
    EXPECT_EQ(buffer.m_audioClockFallback, 1);
    for (int i = 0; i < 3; ++i) {
        Gelmo::CriticalSectionGuard guard(buffer.lock());
        while (media::QKMessage* m = buffer.dropHead(i))
            media::releaseQKMessage(m);
    }
    fs.service();
    EXPECT_EQ(codes(), (std::vector<std::string>{"NetStream.Play.Start", "NetStream.Buffer.Flush", "NetStream.Play.Stop"}));
    EXPECT_FALSE(ended(fs));
}

TEST_F(DeliveryTest, AnEventDuringASeekIsReportedAtOnceAndNothingIsDelivered)
{
    setBufferTime(1'000);
    FileStream& fs = idleLoader(10);
    platform::sleepMilliseconds(5);
    fs.setFlags(MediaFileLoader::FlagStart | MediaFileLoader::FlagSeek | MediaFileLoader::FlagEnd);
    fs.service();
    EXPECT_EQ(codes(), (std::vector<std::string>{"NetStream.Play.Start"}));
    EXPECT_EQ(fs.requestFlags(), uint32_t(MediaFileLoader::FlagSeek | MediaFileLoader::FlagEnd));
}

// Past the end of an FLV in SWF 9: the details are the last key frame's time in seconds.
TEST_F(DeliveryTest, ASeekPastTheEndReportsTheLastKeyFrameInSeconds)
{
    setBufferTime(600'000);
    FileStream& fs = play(fixture("spark-mp3.flv"), 9);
    serviceUntilEnded(fs);
    stream->m_statuses.clear();
    fs.requestSeek(60'000);
    ASSERT_TRUE(waitFor([&] { return (fs.requestFlags() & MediaFileLoader::FlagInvalidTime) != 0; }));
    fs.service();
    uint32_t lastKey = 0;
    for (const Packet& p : packetsOf(fixture("spark-mp3.flv") + ".packets.csv"))
        if (p.type == 9 && p.key)
            lastKey = uint32_t(p.dts);
    ASSERT_EQ(lastKey, 3'050u);
    ASSERT_FALSE(stream->m_statuses.empty());
    EXPECT_EQ(stream->m_statuses[0], (StatusRecord{"NetStream.Seek.InvalidTime", "error", "3.05"}));
    EXPECT_TRUE(fs.firstFrameFlag(0));
    EXPECT_TRUE(fs.firstFrameFlag(1));
}

// What ffprobe lists reaches the buffer's queues with its kind, time and size, behind
// the FLV-style header bytes.
TEST_F(DeliveryTest, EveryProbedPacketReachesThePlaybackBuffer)
{
    struct Case {
        const char* file;
        uint32_t videoHeader;
        uint32_t audioHeader;
    };
    for (const Case& c : {Case{"spark-mp3.flv", 1, 1}, Case{"h264-aac.flv", 5, 2}}) {
        SCOPED_TRACE(c.file);
        setBufferTime(600'000);
        FileStream& fs = play(fixture(c.file), 10);
        serviceUntilEnded(fs);
        const std::vector<Packet> packets = packetsOf(fixture(c.file) + ".packets.csv");
        std::vector<Ringed> video;
        for (const Ringed& m : queued(1))
            if (!m.isConfig() && !m.isAvcEnd())
                video.push_back(m);
        std::vector<Packet> probedVideo;
        size_t probedAudio = 0;
        for (const Packet& p : packets) {
            if (p.type == 9)
                probedVideo.push_back(p);
            else
                ++probedAudio;
        }
        ASSERT_EQ(video.size(), probedVideo.size());
        for (size_t i = 0; i < video.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(int64_t(video[i].time), probedVideo[i].dts);
            EXPECT_EQ(video[i].payload.size(), probedVideo[i].size + c.videoHeader);
            EXPECT_EQ(video[i].isKeyVideo(), probedVideo[i].key);
        }
        size_t audio = 0;
        for (const Ringed& m : queued(0))
            audio += !m.isConfig();
        EXPECT_EQ(audio, probedAudio);
        // The file's metadata is its one data message.
        const std::vector<Ringed> data = queued(2);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].type, 18);
        loader.reset();
        stream->applyBufferTime(0, true);
    }
}

TEST_F(DeliveryTest, OneCallMovesAtMost256Messages)
{
    // A long audio file: 2,000 tags of 10 ms.
    std::vector<uint8_t> file = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 2'000; ++i) {
        const uint32_t time = i * 10;
        const uint8_t tag[] = {8, 0, 0, 2, uint8_t(time >> 16), uint8_t(time >> 8), uint8_t(time), 0, 0, 0, 0,
                               0x2F, uint8_t(i), 0, 0, 0, 13};
        file.insert(file.end(), std::begin(tag), std::end(tag));
    }
    const std::string path = ::testing::TempDir() + "/loader-long-audio.flv";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    setBufferTime(600'000);
    FileStream& fs = play(path, 10);
    ASSERT_TRUE(waitFor([&] { return fs.freeSlots() <= MediaFileLoader::kStepMargin + 1; }));
    fs.deliverMessages();
    size_t moved = 0;
    for (int i = 0; i < 3; ++i)
        moved += queued(i).size();
    EXPECT_GT(moved, 200u);
    EXPECT_LE(moved, 256u);
    // The loader was woken and refills the ring.
    EXPECT_TRUE(waitFor([&] { return fs.freeSlots() <= MediaFileLoader::kStepMargin + 1; }));
    loader.reset();
    std::remove(path.c_str());
}

// While the play status is pending only data goes on, and one empty data message
// stands for the media that follows.
TEST_F(DeliveryTest, TheDataOnlyServicePassesDataAndOneEmptyMessage)
{
    setBufferTime(600'000);
    FileStream& fs = play(fixture("h264-aac-faststart.mp4"), 10);
    ASSERT_TRUE(waitFor([&] { return ended(fs); }));
    fs.serviceDataOnly();
    const std::vector<Ringed> data = queued(2);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].type, 18);
    EXPECT_GT(data[0].payload.size(), 20u);
    EXPECT_EQ(data[1].type, 18);
    EXPECT_TRUE(data[1].payload.empty());
    EXPECT_TRUE(fs.emptyDataSent());
    EXPECT_TRUE(queued(0).empty());
    EXPECT_TRUE(queued(1).empty());
}

} // namespace
