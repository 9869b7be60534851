// The parser against ffprobe's packet list of files Debian's ffmpeg wrote.
#include "media/stream/containers/ByteStream.h"

#include "FlvBuilder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace media {
namespace {

using testing::Bytes;
using testing::RecordingOwner;
using testing::SeekPoint;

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

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// codec_type,stream_index,pts,dts,size,pos,flags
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

TEST(FlvFixtureTest, MessagesAndSeekPointsMatchTheProbedPackets)
{
    for (const char* name : {"spark-mp3.flv", "mp3.flv", "screen.flv"}) {
        SCOPED_TRACE(name);
        const Bytes file = readFile(fixture(name));
        const std::vector<Packet> packets = packetsOf(fixture(name) + ".packets.csv");
        ASSERT_GT(file.size(), 13u);
        ASSERT_FALSE(packets.empty());
        const bool hasVideoBit = (file[4] & 1) != 0;

        RecordingOwner owner;
        ByteStream stream(owner);
        testing::appendInSlices(stream, file, 64 * 1024);

        std::vector<testing::Message> media;
        for (const auto& m : owner.messages)
            if (m.type == 8 || m.type == 9)
                media.push_back(m);
        ASSERT_EQ(media.size(), packets.size());
        std::vector<SeekPoint> expectedSeeks;
        if (!hasVideoBit)
            expectedSeeks.push_back({0, 13}); // the metadata tag comes first
        for (size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            const Packet& p = packets[i];
            EXPECT_EQ(media[i].type, p.type);
            EXPECT_EQ(media[i].time, p.dts);
            // These codecs' tags carry one header byte before the packet.
            EXPECT_EQ(media[i].payload.size(), p.size + 1);
            if (hasVideoBit ? p.type == 9 && p.key : true)
                expectedSeeks.push_back({p.dts / 1000.0, p.position});
        }
        EXPECT_EQ(owner.seekPoints, expectedSeeks);
        EXPECT_GT(std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.type == 9 && p.key; }),
                  hasVideoBit ? 1 : -1);

        RecordingOwner bytewise;
        ByteStream byByte(bytewise);
        testing::appendInSlices(byByte, file, 1);
        EXPECT_EQ(bytewise.messages, owner.messages);
        EXPECT_EQ(bytewise.seekPoints, owner.seekPoints);
    }
}

} // namespace
} // namespace media
