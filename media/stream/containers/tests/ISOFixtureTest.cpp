// The ISO base media parser against ffprobe's packet lists of files Debian's ffmpeg
// wrote: per track the samples' offsets, sizes, decode times, composition offsets and
// key flags, the whole sequence in decode-time order, every prefix of a file arriving,
// and the metadata ffmpeg writes.
#include "media/stream/containers/ISOFile.h"

#include "IsoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace media {
namespace {

using testing::iso::Bytes;

std::string fixture(const std::string& name)
{
    return std::string(TARMO_MEDIA_FIXTURE_DIR) + "/" + name;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Packet {
    uint32_t stream = 0;
    int64_t pts = 0;
    int64_t dts = 0;
    uint32_t size = 0;
    uint64_t position = 0;
    bool key = false;
};

// codec_type,stream_index,pts,dts,size,pos,flags; packets without a position (an
// attached picture) are left out.
std::vector<Packet> packetsOf(const std::string& path)
{
    std::vector<Packet> packets;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (fields.size() < 7 || fields[3] == "N/A" || fields[5] == "N/A")
            continue;
        packets.push_back({uint32_t(std::stoul(fields[1])), std::stoll(fields[2]), std::stoll(fields[3]),
                           uint32_t(std::stoul(fields[4])), std::stoull(fields[5]), fields[6][0] == 'K'});
    }
    return packets;
}

int32_t ms(int64_t units, uint32_t timescale)
{
    return int32_t(std::lrint(double(units) / timescale * 1000.0));
}

struct Parsed {
    std::unique_ptr<MemIO> io = std::make_unique<MemIO>();
    std::unique_ptr<MP4File> file = std::make_unique<MP4File>();
    Bytes bytes;
    bool result = false;

    explicit Parsed(const std::string& name) : bytes(readFile(fixture(name)))
    {
        testing::iso::fill(*io, bytes);
        result = file->parseBoxes(io.get(), int64_t(bytes.size()), -1);
    }
};

const char* const kFixtures[] = {"h264-aac.mp4", "h264-aac-faststart.mp4", "h264-mp3.mov", "assets.3gp",
                                 "tags.mp4",     "chapters.mp4",           "rotated.mp4"};

TEST(ISOFixtureTest, SamplesAndSequenceMatchTheProbedPackets)
{
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        Parsed p(name);
        ASSERT_TRUE(p.result);
        ASSERT_FALSE(p.file->isInvalid());
        const MP4File& file = *p.file;
        const std::vector<Packet> packets = packetsOf(fixture(name) + ".packets.csv");
        ASSERT_FALSE(packets.empty());

        std::vector<MP4MessageInfo> samples;
        MP4MessageInfo m{};
        size_t configurations = 0;
        size_t ends = 0;
        while (p.file->getNextMessage(&m)) {
            if (m.kind == MP4MessageAvcConfig || m.kind == MP4MessageAacConfig)
                ++configurations;
            else if (m.kind == MP4MessageAvcEnd)
                ++ends;
            else
                samples.push_back(m);
            ASSERT_LE(samples.size() + configurations + ends, file.totalMessageCount());
        }
        EXPECT_EQ(samples.size() + configurations + ends, file.totalMessageCount());
        EXPECT_EQ(ends, file.hasAvc() ? 1u : 0u);
        EXPECT_EQ(configurations, size_t(file.hasAvc()) + size_t(file.hasAac()));

        // The tracks the demuxer reports (it keeps a chapter track to itself).
        std::vector<bool> probed(file.trackCount(), false);
        for (const Packet& packet : packets)
            if (packet.stream < file.trackCount())
                probed[packet.stream] = true;

        std::vector<int64_t> firstDts(file.trackCount(), 0);
        for (uint32_t t = 0; t < file.trackCount(); ++t) {
            if (!probed[t])
                continue;
            SCOPED_TRACE(t);
            const MP4Track& track = file.track(t);
            std::vector<Packet> expected;
            for (const Packet& packet : packets)
                if (packet.stream == t)
                    expected.push_back(packet);
            std::vector<MP4MessageInfo> got;
            for (const MP4MessageInfo& s : samples)
                if (s.track == t)
                    got.push_back(s);
            ASSERT_EQ(got.size(), expected.size());
            // The demuxer shifts decode times by the edit list; ours start at 0.
            firstDts[t] = expected.front().dts;
            for (size_t i = 0; i < got.size(); ++i) {
                SCOPED_TRACE(i);
                const Packet& e = expected[i];
                const int64_t decode = e.dts - firstDts[t];
                EXPECT_EQ(got[i].offset, e.position);
                EXPECT_EQ(got[i].size, e.size);
                EXPECT_EQ(got[i].time, ms(decode, track.timescale));
                EXPECT_EQ(got[i].compositionOffset, ms(decode + (e.pts - e.dts), track.timescale) - ms(decode, track.timescale));
                // Without a sync table the demuxer calls every sample a key frame; the
                // sequence gives frame type 0.
                if (track.syncCount != 0)
                    EXPECT_EQ(got[i].flags == MP4FrameKey, e.key);
                else
                    EXPECT_EQ(got[i].flags, 0);
            }
        }

        // The whole sequence: decode time across tracks, ties to the lower track.
        std::vector<Packet> ordered;
        for (const Packet& packet : packets)
            if (packet.stream < file.trackCount())
                ordered.push_back(packet);
        std::stable_sort(ordered.begin(), ordered.end(), [&](const Packet& a, const Packet& b) {
            const int64_t left = (a.dts - firstDts[a.stream]) * int64_t(file.track(b.stream).timescale);
            const int64_t right = (b.dts - firstDts[b.stream]) * int64_t(file.track(a.stream).timescale);
            return left != right ? left < right : a.stream < b.stream;
        });
        std::vector<MP4MessageInfo> ours;
        for (const MP4MessageInfo& s : samples)
            if (probed[s.track])
                ours.push_back(s);
        ASSERT_EQ(ours.size(), ordered.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours[i].track, ordered[i].stream) << i;
            ASSERT_EQ(ours[i].offset, ordered[i].position) << i;
        }
    }
}

TEST(ISOFixtureTest, EveryPrefixWaitsUntilTheMovieBoxIsComplete)
{
    for (const char* name : {"h264-aac.mp4", "h264-aac-faststart.mp4"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = readFile(fixture(name));
        ASSERT_FALSE(bytes.empty());
        Parsed whole(name);
        ASSERT_TRUE(whole.result);
        // The movie box's end: its payload start less the header, plus its size.
        const uint64_t start = whole.file->moovPosition() - 8;
        const uint64_t moovEnd = start + (uint64_t(bytes[start]) << 24 | uint64_t(bytes[start + 1]) << 16
                                          | uint64_t(bytes[start + 2]) << 8 | bytes[start + 3]);

        MemIO io;
        io.open();
        MP4File file;
        for (size_t length = 0; length <= bytes.size(); ++length) {
            if (length > 0) {
                io.seekTo(0, SeekEnd);
                io.write(&bytes[length - 1], 1);
            }
            const bool result = file.parseBoxes(&io, int64_t(bytes.size()), -1);
            ASSERT_EQ(result, length >= moovEnd) << length;
            ASSERT_FALSE(file.isInvalid()) << length;
        }
    }
}

TEST(ISOFixtureTest, MetadataFfmpegWrites)
{
    {
        SCOPED_TRACE("tags.mp4");
        Parsed p("tags.mp4");
        ASSERT_TRUE(p.result);
        const MP4File& f = *p.file;
        ASSERT_EQ(f.itemCount(), 3u);
        EXPECT_EQ(f.item(0).key, fourCC("\xA9nam"));
        EXPECT_STREQ(f.item(0).text, "Tone");
        EXPECT_EQ(f.item(1).key, fourCC("covr"));
        EXPECT_EQ(f.item(1).dataType, uint32_t(MP4DataPng));
        ASSERT_GT(f.item(1).binaryLength, 8u);
        EXPECT_EQ(std::memcmp(f.item(1).binary, "\x89PNG", 4), 0);
        EXPECT_EQ(f.item(2).key, fourCC("trkn"));
        ASSERT_EQ(f.item(2).valueCount, 2u);
        EXPECT_EQ(f.item(2).values[0], 3);
        EXPECT_EQ(f.item(2).values[1], 12);
        EXPECT_EQ(f.trackCount(), 1u);
    }
    {
        SCOPED_TRACE("assets.3gp");
        Parsed p("assets.3gp");
        ASSERT_TRUE(p.result);
        const MP4File& f = *p.file;
        ASSERT_EQ(f.itemCount(), 3u);
        const struct {
            uint32_t key;
            const char* text;
        } expected[] = {{fourCC("titl"), "Tone"}, {fourCC("auth"), "Tarmo"}, {fourCC("cprt"), "None"}};
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f.item(i).key, expected[i].key);
            EXPECT_EQ(f.item(i).dataType, uint32_t(MP4DataText));
            EXPECT_EQ(f.item(i).language, testing::iso::kEnglish);
            EXPECT_STREQ(f.item(i).text, expected[i].text);
        }
    }
    {
        // ffmpeg writes its chapter list as a version 1 box, which is not read; the
        // chapters' text track is.
        SCOPED_TRACE("chapters.mp4");
        Parsed p("chapters.mp4");
        ASSERT_TRUE(p.result);
        EXPECT_EQ(p.file->chapterCount(), 0u);
        ASSERT_EQ(p.file->trackCount(), 2u);
        EXPECT_TRUE(p.file->track(1).isText && p.file->track(1).usable);
        EXPECT_TRUE(p.file->hasTextTrack());
    }
    {
        SCOPED_TRACE("rotated.mp4");
        Parsed p("rotated.mp4");
        ASSERT_TRUE(p.result);
        EXPECT_EQ(p.file->track(0).matrix[1], -0x10000);
        EXPECT_EQ(p.file->width(), 120);
        EXPECT_EQ(p.file->height(), -159);
    }
    {
        SCOPED_TRACE("h264-mp3.mov");
        Parsed p("h264-mp3.mov");
        ASSERT_TRUE(p.result);
        EXPECT_EQ(p.file->track(1).descriptions[0].format, fourCC(".mp3"));
        EXPECT_TRUE(p.file->track(1).usable);
        EXPECT_TRUE(p.file->hasAvc() && p.file->hasAudio() && !p.file->hasAac());
        EXPECT_EQ(p.file->width(), 160);
        EXPECT_EQ(p.file->height(), 120);
    }
}

} // namespace
} // namespace media
