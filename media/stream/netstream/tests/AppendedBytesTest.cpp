// An FLV file of Debian's ffmpeg appended to a stream in random slices: its messages
// join the playback buffer in order, its key frames reach the client as seek points,
// and the byte stream's end-of-sequence and seek resets act on the buffer.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

using namespace vello;

namespace {

struct Packet {
    uint8_t type = 0;
    uint32_t dts = 0;
    uint32_t size = 0;
    double position = 0;
    bool key = false;
};

std::string fixture(const std::string& name)
{
    return std::string(TARMO_MEDIA_FIXTURE_DIR) + "/" + name;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ffprobe's rows: codec_type,stream_index,pts,dts,size,pos,flags.
std::vector<Packet> packetsOf(const std::string& path)
{
    std::vector<Packet> packets;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (fields.size() < 7)
            continue;
        packets.push_back({uint8_t(fields[0] == "video" ? 9 : 8), uint32_t(std::stoul(fields[3])),
                           uint32_t(std::stoul(fields[4])), std::stod(fields[5]), fields[6][0] == 'K'});
    }
    return packets;
}

class SeekPointStream : public test::RecordingStream {
public:
    using RecordingStream::RecordingStream;
    std::vector<std::pair<double, double>> m_seekPoints;

protected:
    void callSeekPoint(double seconds, double position) override { m_seekPoints.emplace_back(seconds, position); }
};

class AppendedBytesTest : public test::StreamFixture {
protected:
    AppendedBytesTest()
        : stream(std::make_unique<SeekPointStream>(player.get(), nullptr, 0))
        , buffer(stream->m_playback)
    {
        stream->m_appendMode = 1;
        stream->applyBufferTime(600'000, true);
        buffer.m_pauseSent = 0;
    }
    ~AppendedBytesTest() override { stream.reset(); }

    void appendInRandomSlices(const std::vector<uint8_t>& bytes, size_t from, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<size_t> length(1, 4'000);
        for (size_t at = from; at < bytes.size();) {
            const size_t n = std::min(length(random), bytes.size() - at);
            stream->appendBytes(bytes.data() + at, uint32_t(n));
            at += n;
        }
    }

    struct Queued {
        uint32_t time;
        uint32_t size;
        bool operator==(const Queued&) const = default;
    };
    std::vector<Queued> queued(int index)
    {
        std::vector<Queued> out;
        for (const media::QKMessage* m = buffer.head(index); m; m = m->link1())
            out.push_back({m->timestamp(), m->dataBytes()});
        return out;
    }

    test::VirtualClock clock;
    std::unique_ptr<SeekPointStream> stream;
    PlaybackBuffer& buffer;
    int script = 0;
};

TEST_F(AppendedBytesTest, AFileAppendedInSlicesQueuesItsMessagesInOrder)
{
    const std::vector<uint8_t> file = readFile(fixture("spark-mp3.flv"));
    const std::vector<Packet> packets = packetsOf(fixture("spark-mp3.flv") + ".packets.csv");
    ASSERT_GT(file.size(), 13u);
    ASSERT_FALSE(packets.empty());
    stream->m_script = &script;
    appendInRandomSlices(file, 0, 295);

    std::vector<Queued> audio, video;
    std::vector<std::pair<double, double>> seekPoints;
    for (const Packet& p : packets) {
        // One header byte before each packet of these codecs.
        (p.type == 8 ? audio : video).push_back({p.dts, p.size + 1});
        if (p.type == 9 && p.key)
            seekPoints.emplace_back(p.dts / 1000.0, p.position);
    }
    EXPECT_EQ(queued(0), audio);
    EXPECT_EQ(queued(1), video);
    EXPECT_EQ(queued(2).size(), 1u); // onMetaData
    EXPECT_EQ(stream->m_seekPoints, seekPoints);
    EXPECT_GT(seekPoints.size(), 1u);

    // The end of the sequence: an empty audio message at the last time, and the data
    // marked ended.
    const uint32_t last = std::max(audio.back().time, video.back().time);
    stream->m_byteStream.endSequence();
    ASSERT_NE(buffer.tail(0), nullptr);
    EXPECT_EQ(buffer.tail(0)->dataBytes(), 0u);
    EXPECT_EQ(buffer.tail(0)->timestamp(), last);
    EXPECT_EQ(buffer.m_audioClockFallback, 1);
    EXPECT_EQ(buffer.m_flushPending, 1);
}

TEST_F(AppendedBytesTest, AResetSeekContinuesTheTimeline)
{
    const std::vector<uint8_t> file = readFile(fixture("mp3.flv"));
    const std::vector<Packet> packets = packetsOf(fixture("mp3.flv") + ".packets.csv");
    ASSERT_FALSE(packets.empty());
    appendInRandomSlices(file, 0, 7);
    const size_t first = queued(0).size();
    ASSERT_EQ(first, packets.size());
    const uint32_t last = queued(0).back().time;

    stream->m_byteStream.resetSeek();
    ASSERT_NE(buffer.tail(0), nullptr);
    EXPECT_EQ(buffer.tail(0)->dataBytes(), 0u);
    EXPECT_EQ(buffer.tail(0)->flags() & 1, 1);
    // The same tags again, without the file header: they follow on from the last time.
    appendInRandomSlices(file, 13, 8);
    const std::vector<Queued> after = queued(0);
    ASSERT_EQ(after.size(), 2 * first + 1);
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(after[first + 1 + i].time, last + packets[i].dts - packets[0].dts) << i;
    // An older-engine stream hears of no seek points.
    EXPECT_TRUE(stream->m_seekPoints.empty());
}

} // namespace
