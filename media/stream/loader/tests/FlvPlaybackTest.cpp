// FLV playback on a bare loader: ffmpeg's files against ffprobe's packets, the time
// index, seeking inside and beyond it, the configuration replay and the end of sequence.
#include "media/stream/loader/tests/LoaderSupport.h"

#include <gtest/gtest.h>

namespace media::testing {
namespace {

Bytes flvHeader(bool audio, bool video)
{
    return {'F', 'L', 'V', 1, uint8_t((audio ? 4 : 0) | (video ? 1 : 0)), 0, 0, 0, 9, 0, 0, 0, 0};
}

Bytes flvTag(uint8_t type, uint32_t time, const Bytes& payload)
{
    const uint32_t size = uint32_t(payload.size());
    Bytes tag = {type, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(time >> 16), uint8_t(time >> 8),
                 uint8_t(time), uint8_t(time >> 24), 0, 0, 0};
    tag.insert(tag.end(), payload.begin(), payload.end());
    const uint32_t previous = size + 11;
    tag.insert(tag.end(), {uint8_t(previous >> 24), uint8_t(previous >> 16), uint8_t(previous >> 8), uint8_t(previous)});
    return tag;
}

Bytes flvFile(bool audio, bool video, const std::vector<Bytes>& tags)
{
    Bytes file = flvHeader(audio, video);
    for (const Bytes& tag : tags)
        file.insert(file.end(), tag.begin(), tag.end());
    return file;
}

// The header bytes an FLV tag carries before ffprobe's packet.
uint32_t headerBytesOf(const Ringed& m)
{
    if (m.type == 9)
        return (m.payload[0] & 0x0F) == 7 ? 5 : 1;
    return m.payload[0] >> 4 == 10 ? 2 : 1;
}

struct Played {
    std::vector<Ringed> messages;
    std::vector<Packet> packets;
};

Played playWhole(const char* name, BareLoader& loader)
{
    Played played;
    loader.load(readFile(fixture(name)));
    played.messages = loader.run();
    played.packets = packetsOf(fixture(name) + ".packets.csv");
    return played;
}

std::vector<Ringed> codedOnly(const std::vector<Ringed>& messages)
{
    std::vector<Ringed> out;
    for (const Ringed& m : messages)
        if (m.isMedia() && !m.isConfig() && !m.isAvcEnd())
            out.push_back(m);
    return out;
}

TEST(FlvPlaybackTest, EveryFixtureTagIsRingedAsProbedAndIndexedAtItsPosition)
{
    for (const char* name : {"spark-mp3.flv", "mp3.flv", "h264-aac.flv"}) {
        SCOPED_TRACE(name);
        BareLoader loader(10);
        const Played played = playWhole(name, loader);
        ASSERT_FALSE(played.packets.empty());
        EXPECT_EQ(loader.container(), MediaFileLoader::ContainerFlv);
        EXPECT_EQ(loader.takeFlags(MediaFileLoader::FlagStart | MediaFileLoader::FlagEnd),
                  uint32_t(MediaFileLoader::FlagStart | MediaFileLoader::FlagEnd));
        const std::vector<Ringed> coded = codedOnly(played.messages);
        ASSERT_EQ(coded.size(), played.packets.size());
        for (size_t i = 0; i < coded.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(coded[i].type, played.packets[i].type);
            EXPECT_EQ(int64_t(coded[i].time), played.packets[i].dts);
            EXPECT_EQ(coded[i].payload.size(), played.packets[i].size + headerBytesOf(coded[i]));
            EXPECT_EQ(coded[i].isKeyVideo(), played.packets[i].type == 9 && played.packets[i].key);
        }
        // The index holds every tag, the probed ones at the probed positions.
        ASSERT_EQ(size_t(loader.flvIndexCount()), played.messages.size());
        size_t p = 0;
        for (int i = 0; i < loader.flvIndexCount(); ++i) {
            const Ringed& m = played.messages[size_t(i)];
            EXPECT_EQ(uint32_t(loader.flvIndex()[i].time), m.time);
            if (m.isMedia() && !m.isConfig() && !m.isAvcEnd()) {
                EXPECT_EQ(loader.flvIndex()[i].offset, played.packets[p].position);
                EXPECT_EQ(loader.flvIndex()[i].keyFrame != 0, played.packets[p].type == 9 && played.packets[p].key);
                ++p;
            }
            EXPECT_EQ(loader.flvIndex()[i].kind, m.isAvcConfig() ? 6 : m.isAacConfig() ? 9 : 0);
        }
    }
}

// A seek to a key frame's time lands on that probed key frame, with the configurations
// in force before it. (A target between key frames moves on to the next key frame after
// the tag it finds; the hand-built files below pin that down.)
TEST(FlvPlaybackTest, ASeekToAKeyFramesTimeLandsOnIt)
{
    struct Case {
        const char* file;
        int32_t swfVersion;
        size_t keyFrame; // which probed key frame's time is the target
    };
    const Case cases[] = {
        {"spark-mp3.flv", 10, 0}, {"spark-mp3.flv", 10, 1}, {"spark-mp3.flv", 7, 2}, {"h264-aac.flv", 10, 0},
        {"h264-aac.flv", 10, 1},  {"h264-aac.flv", 8, 3},   {"h264-aac.flv", 11, 2}, {"h264-aac.flv", 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " key " + std::to_string(c.keyFrame) + " SWF " + std::to_string(c.swfVersion));
        BareLoader loader(c.swfVersion);
        const Played played = playWhole(c.file, loader);
        loader.takeFlags(~0u);
        std::vector<uint32_t> keys;
        for (const Packet& p : played.packets)
            if (p.type == 9 && p.key)
                keys.push_back(uint32_t(p.dts));
        ASSERT_GT(keys.size(), c.keyFrame);
        const uint32_t expectedKey = keys[c.keyFrame];
        loader.requestSeek(int32_t(expectedKey));
        const std::vector<Ringed> after = loader.run();
        EXPECT_EQ(loader.takeFlags(MediaFileLoader::FlagSeekNotify) != 0, c.swfVersion >= 8);
        const Ringed* firstVideo = nullptr;
        bool avcConfigBefore = false;
        bool aacConfigBefore = false;
        for (const Ringed& m : after) {
            if (m.isAvcConfig())
                avcConfigBefore = true;
            else if (m.isAacConfig())
                aacConfigBefore = true;
            else if (m.type == 9 && !m.isAvcEnd()) {
                firstVideo = &m;
                break;
            }
        }
        ASSERT_NE(firstVideo, nullptr);
        EXPECT_TRUE(firstVideo->isKeyVideo());
        EXPECT_EQ(firstVideo->time, expectedKey);
        if (std::string(c.file) == "h264-aac.flv") {
            EXPECT_TRUE(avcConfigBefore);
            EXPECT_TRUE(aacConfigBefore);
        }
    }
}

TEST(FlvPlaybackTest, ASeekToZeroSendsTheConfigurationsAgainStampedAtTheKeyFrame)
{
    BareLoader loader(10);
    const Played played = playWhole("h264-aac.flv", loader);
    loader.requestSeek(0);
    const std::vector<Ringed> after = loader.run();
    // The file's own configurations, then the replayed ones before the first key frame.
    size_t avcConfigs = 0;
    size_t aacConfigs = 0;
    for (const Ringed& m : after) {
        if (m.isKeyVideo() && !m.isAvcConfig())
            break;
        avcConfigs += m.isAvcConfig();
        aacConfigs += m.isAacConfig();
        if (m.isConfig()) {
            EXPECT_EQ(m.time, 0u);
        }
    }
    EXPECT_GE(avcConfigs, 1u);
    EXPECT_GE(aacConfigs, 1u);
    EXPECT_EQ(codedOnly(after).size(), played.packets.size());
}

// Audio and video tags that share times: SWF 8 and above start at the first tag of the
// time, SWF 7 at the last; audio alone knows no key-frame rule.
TEST(FlvPlaybackTest, SharedTimesAndAudioOnlySeeks)
{
    const Bytes audioOnly = flvFile(true, false,
                                    {flvTag(8, 0, {0x2F, 1}), flvTag(8, 100, {0x2F, 2}), flvTag(8, 100, {0x2F, 3}),
                                     flvTag(8, 200, {0x2F, 4}), flvTag(8, 300, {0x2F, 5})});
    const Bytes mixed = flvFile(true, true,
                                {flvTag(9, 0, {0x12, 1}), flvTag(8, 0, {0x2F, 2}), flvTag(9, 100, {0x22, 3}),
                                 flvTag(8, 200, {0x2F, 4}), flvTag(8, 200, {0x2F, 5}), flvTag(9, 200, {0x12, 6}),
                                 flvTag(9, 300, {0x22, 7})});
    struct Case {
        const Bytes* file;
        int32_t swfVersion;
        int32_t target;
        uint8_t firstMark; // the second payload byte of the first message after the seek
    };
    const Case cases[] = {
        {&audioOnly, 8, 100, 2}, {&audioOnly, 7, 100, 3}, {&audioOnly, 10, 150, 2}, {&audioOnly, 7, 250, 4},
        {&audioOnly, 10, 0, 1},  {&mixed, 8, 200, 4},     {&mixed, 7, 200, 6},      {&mixed, 10, 250, 4},
        {&mixed, 10, 150, 4},    {&mixed, 9, 99, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " SWF " + std::to_string(c.swfVersion));
        BareLoader loader(c.swfVersion);
        loader.load(*c.file);
        loader.run();
        loader.requestSeek(c.target);
        const std::vector<Ringed> after = loader.run();
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[0].payload[1], c.firstMark);
    }
}

// A seek beyond the indexed part reads forward tag header by tag header: SWF 8 reports
// each step, every version lands as it would inside the index.
TEST(FlvPlaybackTest, ASeekBeyondTheIndexReadsForward)
{
    for (const int32_t swfVersion : {7, 8, 10}) {
        SCOPED_TRACE(swfVersion);
        const Bytes file = readFile(fixture("spark-mp3.flv"));
        const std::vector<Packet> packets = packetsOf(fixture("spark-mp3.flv") + ".packets.csv");
        BareLoader loader(swfVersion);
        loader.load(file);
        // Play until the index reaches about a second.
        while (loader.flvIndexCount() == 0 || loader.flvIndex()[loader.flvIndexCount() - 1].time < 1'000)
            loader.passes(1);
        const int32_t indexedBefore = loader.flvIndexCount();
        loader.takeFlags(~0u);
        uint32_t target = 0;
        for (const Packet& p : packets)
            if (p.type == 9 && p.key && p.dts <= 3'100)
                target = uint32_t(p.dts);
        loader.requestSeek(int32_t(target));
        int notifies = 0;
        std::vector<Ringed> after;
        for (int i = 0; i < 100'000 && (loader.requestFlags() & MediaFileLoader::FlagSeek); ++i) {
            loader.pass();
            notifies += loader.takeFlags(MediaFileLoader::FlagSeekNotify) != 0;
            loader.takeInto(after);
        }
        EXPECT_GT(loader.flvIndexCount(), indexedBefore);
        EXPECT_GE(uint32_t(loader.flvIndex()[loader.flvIndexCount() - 1].time), target);
        const int forwardSteps = loader.flvIndexCount() - indexedBefore;
        if (swfVersion == 8)
            EXPECT_EQ(notifies, forwardSteps + 1);
        else
            EXPECT_EQ(notifies, swfVersion >= 8 ? 1 : 0);
        const std::vector<Ringed> rest = loader.run();
        after.insert(after.end(), rest.begin(), rest.end());
        const uint32_t expectedKey = target;
        const Ringed* firstVideo = nullptr;
        for (const Ringed& m : after)
            if (m.type == 9) {
                firstVideo = &m;
                break;
            }
        ASSERT_NE(firstVideo, nullptr);
        EXPECT_EQ(firstVideo->time, expectedKey);
        EXPECT_TRUE(firstVideo->isKeyVideo());
    }
}

// Past the end of a complete file: SWF 8 and above give up with the last key frame's
// time; below 8 the seek waits for more data.
TEST(FlvPlaybackTest, ASeekPastTheEnd)
{
    for (const int32_t swfVersion : {7, 9, 10}) {
        SCOPED_TRACE(swfVersion);
        BareLoader loader(swfVersion);
        const Played played = playWhole("spark-mp3.flv", loader);
        loader.takeFlags(~0u);
        uint32_t lastKey = 0;
        for (const Packet& p : played.packets)
            if (p.type == 9 && p.key)
                lastKey = uint32_t(p.dts);
        loader.requestSeek(60'000);
        const std::vector<Ringed> after = loader.run();
        EXPECT_TRUE(after.empty());
        const uint32_t flags = loader.requestFlags();
        if (swfVersion >= 8) {
            EXPECT_EQ(flags & (MediaFileLoader::FlagSeek | MediaFileLoader::FlagInvalidTime),
                      uint32_t(MediaFileLoader::FlagInvalidTime));
            EXPECT_EQ(loader.seekLimit(), lastKey);
        } else {
            EXPECT_EQ(flags & (MediaFileLoader::FlagSeek | MediaFileLoader::FlagInvalidTime),
                      uint32_t(MediaFileLoader::FlagSeek));
        }
    }
}

// A file whose last video is AVC without its own end of sequence gets one from the
// player's SWF 11 on, one millisecond after the last AVC tag.
TEST(FlvPlaybackTest, TheLoaderEndsAvcVideoFromSwf11)
{
    const Bytes config = {0x17, 0, 0, 0, 0, 1, 0x64, 0, 0x1F};
    const Bytes withoutEnd = flvFile(true, true,
                                     {flvTag(9, 0, config), flvTag(9, 0, {0x17, 1, 0, 0, 0, 9}),
                                      flvTag(9, 40, {0x27, 1, 0, 0, 0, 8}), flvTag(8, 60, {0x2F, 1})});
    Bytes withEnd = withoutEnd;
    const Bytes end = flvTag(9, 80, {0x17, 2, 0, 0, 0});
    withEnd.insert(withEnd.end(), end.begin(), end.end());
    struct Case {
        const Bytes* file;
        int32_t playerVersion;
        bool added;
    };
    for (const Case& c : {Case{&withoutEnd, 11, true}, Case{&withoutEnd, 10, false}, Case{&withEnd, 11, false}}) {
        SCOPED_TRACE(std::to_string(c.playerVersion) + (c.file == &withEnd ? " with its own" : ""));
        BareLoader loader(10);
        loader.m_playerVersion = c.playerVersion;
        loader.load(*c.file);
        std::vector<Ringed> messages = loader.run();
        const std::vector<Ringed> more = loader.run();
        messages.insert(messages.end(), more.begin(), more.end());
        size_t ends = 0;
        for (const Ringed& m : messages)
            ends += m.isAvcEnd();
        EXPECT_EQ(ends, c.file == &withEnd ? 1u : c.added ? 1u : 0u);
        if (c.added) {
            EXPECT_EQ(messages.back().payload, (Bytes{0x17, 2, 0, 0, 0}));
            EXPECT_EQ(messages.back().time, 41u);
        }
    }
}

TEST(FlvPlaybackTest, TheIndexGrowsTo8192EntriesAndThenDoubles)
{
    std::vector<Bytes> tags;
    for (uint32_t i = 0; i < 9'000; ++i)
        tags.push_back(flvTag(8, i * 10, {0x2F, uint8_t(i)}));
    BareLoader loader(10);
    loader.load(flvFile(true, false, tags));
    const std::vector<Ringed> messages = loader.run();
    EXPECT_EQ(messages.size(), 9'000u);
    ASSERT_EQ(loader.flvIndexCount(), 9'000);
    for (int i = 0; i < 9'000; i += 997)
        EXPECT_EQ(loader.flvIndex()[i].time, i * 10);
    loader.requestSeek(85'005);
    const std::vector<Ringed> after = loader.run();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].time, 85'000u);
}

TEST(FlvPlaybackTest, TheSearchPicksTheLastTimeAtOrBelowTheTarget)
{
    const FlvIndexEntry entries[] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {40, 2, 0, 0}, {40, 3, 0, 0}, {80, 4, 0, 0}};
    struct Case {
        int lo, hi;
        int32_t time;
        int expected;
    };
    for (const Case& c : {Case{0, 5, 0, 0}, Case{0, 5, -5, 0}, Case{0, 5, 39, 1}, Case{0, 5, 40, 3},
                          Case{0, 5, 79, 3}, Case{0, 5, 1'000, 4}, Case{2, 5, 40, 3}, Case{0, 1, 50, 0}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(findFlvIndexEntry(entries, c.lo, c.hi, c.time), c.expected);
    }
}

} // namespace
} // namespace media::testing
