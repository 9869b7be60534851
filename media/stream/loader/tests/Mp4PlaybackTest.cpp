// ISO base media playback on a bare loader: ffmpeg's MP4s against ffprobe's packets,
// the FLV-style payloads, seeking with the key-frame rule and the configuration replay,
// and hand-built boxes for the cases no encoder writes.
#include "media/stream/loader/tests/LoaderSupport.h"

#include "media/stream/containers/tests/IsoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace media::testing {
namespace {

namespace iso = media::testing::iso;

std::vector<Packet> packetsOfTrack(const std::vector<Packet>& packets, uint8_t type)
{
    std::vector<Packet> out;
    for (const Packet& p : packets)
        if (p.type == type)
            out.push_back(p);
    return out;
}

std::vector<Ringed> ofType(const std::vector<Ringed>& messages, uint8_t type, bool withConfigs = false)
{
    std::vector<Ringed> out;
    for (const Ringed& m : messages)
        if (m.type == type && (withConfigs || (!m.isConfig() && !m.isAvcEnd())))
            out.push_back(m);
    return out;
}

uint32_t composition(const Ringed& m)
{
    return uint32_t(m.payload[2]) << 16 | uint32_t(m.payload[3]) << 8 | m.payload[4];
}

TEST(Mp4PlaybackTest, TheRingOpensWithMetaDataAndTheConfigurationsThenSamplesInDecodeOrder)
{
    for (const char* name : {"h264-aac.mp4", "h264-aac-faststart.mp4"}) {
        SCOPED_TRACE(name);
        BareLoader loader(10);
        loader.load(readFile(fixture(name)));
        const std::vector<Ringed> messages = loader.run();
        EXPECT_EQ(loader.takeFlags(MediaFileLoader::FlagStart | MediaFileLoader::FlagEnd),
                  uint32_t(MediaFileLoader::FlagStart | MediaFileLoader::FlagEnd));
        ASSERT_GT(messages.size(), 3u);
        EXPECT_EQ(messages[0].type, 18);
        EXPECT_EQ(messages[0].time, 0u);
        EXPECT_EQ(Bytes(messages[0].payload.begin() + 3, messages[0].payload.begin() + 13),
                  (Bytes{'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'}));
        EXPECT_EQ(messages[1].type, 9);
        EXPECT_EQ(Bytes(messages[1].payload.begin(), messages[1].payload.begin() + 5), (Bytes{0x17, 0, 0, 0, 0}));
        EXPECT_EQ(messages[1].payload[5], 1); // the record's version
        // The AAC configuration comes before any AAC sample.
        for (const Ringed& m : messages) {
            if (m.type != 8)
                continue;
            EXPECT_EQ(Bytes(m.payload.begin(), m.payload.begin() + 2), (Bytes{0xAF, 0}));
            break;
        }
        const std::vector<Ringed> media = mediaOnly(messages);
        for (size_t i = 1; i < media.size(); ++i) {
            if (!media[i].isAvcEnd()) {
                EXPECT_LE(media[i - 1].time, media[i].time) << i;
            }
        }
        for (const Ringed& m : messages)
            EXPECT_EQ(m.streamId, 0u);

        const std::vector<Packet> packets = packetsOf(fixture(name) + ".packets.csv");
        const std::vector<Packet> video = packetsOfTrack(packets, 9);
        const std::vector<Packet> audio = packetsOfTrack(packets, 8);
        const std::vector<Ringed> ringedVideo = ofType(messages, 9);
        const std::vector<Ringed> ringedAudio = ofType(messages, 8);
        ASSERT_EQ(ringedVideo.size(), video.size());
        ASSERT_EQ(ringedAudio.size(), audio.size());
        // Decode times in ms from the first sample; the probe's are in track units.
        for (size_t i = 0; i < video.size(); ++i) {
            SCOPED_TRACE(i);
            const Ringed& m = ringedVideo[i];
            EXPECT_EQ(m.payload.size(), video[i].size + 5);
            EXPECT_EQ(m.payload[1], 1);
            EXPECT_EQ(m.payload[0], video[i].key ? 0x17 : 0x27);
            const double decode = double(int64_t(video[i].dts) - int64_t(video[0].dts)) * 1000.0 / 15'360.0;
            EXPECT_NEAR(double(m.time), decode, 1.0);
        }
        for (size_t i = 0; i < audio.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ringedAudio[i].payload.size(), audio[i].size + 2);
            EXPECT_EQ(Bytes(ringedAudio[i].payload.begin(), ringedAudio[i].payload.begin() + 2), (Bytes{0xAF, 1}));
        }
    }
}

TEST(Mp4PlaybackTest, BFramesCarryTheirCompositionOffsetAsThreeBytes)
{
    BareLoader loader(10);
    loader.load(readFile(fixture("h264-aac.mp4")));
    const std::vector<Ringed> video = ofType(loader.run(), 9);
    std::vector<Packet> packets = packetsOfTrack(packetsOf(fixture("h264-aac.mp4") + ".packets.csv"), 9);
    ASSERT_EQ(video.size(), packets.size());
    size_t sixtySix = 0;
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        const uint32_t offset = composition(video[i]);
        EXPECT_LT(offset, 1'000u);
        if (offset == 66) {
            ++sixtySix;
            EXPECT_EQ(Bytes(video[i].payload.begin() + 2, video[i].payload.begin() + 5), (Bytes{0, 0, 0x42}));
        }
    }
    EXPECT_GT(sixtySix, 0u);
}

// After a seek to t: the configurations stamped with the key frame's time, then the
// last key frame at or before t.
TEST(Mp4PlaybackTest, ASeekLandsOnTheLastKeyFrameWithBothConfigurationsStampedAtIt)
{
    BareLoader loader(10);
    loader.load(readFile(fixture("h264-aac.mp4")));
    const std::vector<Ringed> whole = loader.run();
    std::vector<uint32_t> keys;
    for (const Ringed& m : ofType(whole, 9))
        if (m.payload[0] == 0x17)
            keys.push_back(m.time);
    ASSERT_GE(keys.size(), 3u);
    for (const int32_t target : {0, 500, 1'000, 1'999, 2'500, 3'900}) {
        SCOPED_TRACE(target);
        loader.takeFlags(~0u);
        uint32_t expected = 0;
        for (uint32_t key : keys)
            if (int32_t(key) <= target)
                expected = key;
        loader.requestSeek(target);
        const std::vector<Ringed> after = loader.run();
        EXPECT_NE(loader.takeFlags(MediaFileLoader::FlagSeekNotify), 0u);
        ASSERT_GE(after.size(), 3u);
        const Ringed* firstVideo = nullptr;
        for (const Ringed& m : after)
            if (m.type == 9 && !m.isAvcConfig()) {
                firstVideo = &m;
                break;
            }
        ASSERT_NE(firstVideo, nullptr);
        EXPECT_EQ(firstVideo->payload[0], 0x17);
        EXPECT_EQ(firstVideo->time, expected);
        if (expected > 0) {
            // Seeking off the start: the replay comes first.
            EXPECT_TRUE(after[0].isAvcConfig());
            EXPECT_EQ(after[0].time, expected);
            EXPECT_TRUE(after[1].isAacConfig());
            EXPECT_EQ(after[1].time, expected);
        }
    }
}

TEST(Mp4PlaybackTest, ASeekPastTheLastEntryIsInvalidAndEndsTheStream)
{
    BareLoader loader(10);
    loader.load(readFile(fixture("h264-aac.mp4")));
    const std::vector<Ringed> whole = loader.run();
    uint32_t lastKey = 0;
    for (const Ringed& m : ofType(whole, 9))
        if (m.payload[0] == 0x17 && m.payload[1] == 1)
            lastKey = m.time;
    loader.takeFlags(~0u);
    loader.requestSeek(600'000);
    EXPECT_TRUE(loader.run().empty());
    EXPECT_EQ(loader.takeFlags(~0u), uint32_t(MediaFileLoader::FlagEnd | MediaFileLoader::FlagInvalidTime));
    EXPECT_EQ(loader.seekLimit(), lastKey);
}

// Hand-built boxes: a VP6 track whose key frames come late and an audio track, their
// samples in "mdat" after the movie box or before it.
Bytes vp6AndAudioFile(bool aacAudio, bool moovFirst = false)
{
    iso::TrackSpec video;
    video.descriptions = iso::stsd({iso::videoEntry("VP6F", 64, 48)});
    video.times = {{6, 100}};
    video.chunkMap = {{1, 6, 1}};
    video.sizes = {4, 4, 4, 4, 4, 4};
    video.offsets = {0};
    video.sync = {5, 6};
    video.duration = 600;
    iso::TrackSpec audio;
    audio.descriptions = aacAudio ? iso::aacTrackDescriptions() : iso::stsd({iso::audioEntry(".mp3", 2, 44100)});
    audio.times = {{6, 100}};
    audio.chunkMap = {{1, 6, 1}};
    audio.sizes = {2, 2, 2, 2, 2, 2};
    audio.offsets = {0};
    audio.duration = 600;
    const Bytes head = iso::ftyp();
    const Bytes mdat = iso::box("mdat", Bytes(64, 0x55));
    const size_t moovSize = iso::moov({video, audio}).size();
    const uint32_t dataStart = uint32_t(head.size() + (moovFirst ? moovSize : 0) + 8);
    video.offsets = {dataStart};
    audio.offsets = {dataStart + 32};
    const Bytes moov = iso::moov({video, audio});
    return moovFirst ? iso::cat({head, moov, mdat}) : iso::cat({head, mdat, moov});
}

// A progressive file: nothing before the movie box is whole; then every retry at
// position 0 sends "onMetaData" again until the first entry's bytes are there.
TEST(Mp4PlaybackTest, NothingBeforeTheMovieBoxAndMetaDataOnEveryRetryAtTheStart)
{
    const Bytes file = vp6AndAudioFile(true, true);
    const size_t moovEnd = file.size() - 72;
    BareLoader loader(10);
    loader.load(Bytes(file.begin(), file.begin() + 40), false);
    EXPECT_TRUE(loader.run().empty());
    loader.append(Bytes(file.begin() + 40, file.begin() + long(moovEnd) - 1));
    EXPECT_TRUE(loader.run().empty());
    EXPECT_EQ(loader.requestFlags(), 0u);

    // The movie box whole, the first sample not yet there.
    loader.append(Bytes(file.begin() + long(moovEnd) - 1, file.begin() + long(moovEnd) + 10));
    const std::vector<Ringed> tries = loader.passes(4);
    EXPECT_EQ(loader.takeFlags(MediaFileLoader::FlagStart), uint32_t(MediaFileLoader::FlagStart));
    ASSERT_EQ(tries.size(), 4u);
    for (const Ringed& m : tries) {
        EXPECT_EQ(m.type, 18);
        EXPECT_EQ(m.payload, tries[0].payload);
    }
    loader.append(Bytes(file.begin() + long(moovEnd) + 10, file.end()));
    loader.setTotal(int64_t(file.size()));
    const std::vector<Ringed> rest = loader.run();
    ASSERT_GT(rest.size(), 3u);
    EXPECT_EQ(rest[0].type, 18);
    EXPECT_EQ(rest[1].type, 9);
    EXPECT_EQ(mediaOnly(rest).size(), 13u); // six of each and the AAC configuration
}

TEST(Mp4PlaybackTest, WithoutAKeyFrameBeforeTheTargetTheSeekFallsBackToASyncSampleOrTheStart)
{
    struct Case {
        bool aacAudio;
        int32_t target;
        uint8_t firstType;   // of the first message after the seek
        uint32_t firstTime;
    };
    // With AAC the audio configuration is the sync sample at 0; MP3 audio has none.
    for (const Case& c : {Case{true, 250, 8, 0}, Case{false, 250, 9, 0}, Case{true, 450, 9, 400},
                          Case{false, 480, 9, 400}}) {
        SCOPED_TRACE(std::to_string(c.target) + (c.aacAudio ? " AAC" : " MP3"));
        BareLoader loader(10);
        loader.load(vp6AndAudioFile(c.aacAudio));
        const std::vector<Ringed> whole = loader.run();
        ASSERT_FALSE(whole.empty());
        ASSERT_EQ(loader.container(), MediaFileLoader::ContainerMp4);
        loader.requestSeek(c.target);
        const std::vector<Ringed> after = loader.run();
        const std::vector<Ringed> media = mediaOnly(after);
        ASSERT_FALSE(media.empty());
        EXPECT_EQ(media[0].type, c.firstType);
        EXPECT_EQ(media[0].time, c.firstTime);
        if (c.firstType == 8 && c.aacAudio) {
            EXPECT_TRUE(media[0].isAacConfig());
        }
    }
}

TEST(Mp4PlaybackTest, AnAudioOnlySeekLandsOnTheFirstEntryOfItsTime)
{
    iso::TrackSpec audio;
    audio.descriptions = iso::aacTrackDescriptions();
    audio.times = {{1, 100}, {1, 0}, {2, 100}};
    audio.chunkMap = {{1, 4, 1}};
    audio.sizes = {3, 3, 3, 3};
    audio.duration = 300;
    const Bytes head = iso::ftyp();
    const Bytes mdat = iso::box("mdat", Bytes{0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4});
    audio.offsets = {head.size() + 8};
    const Bytes file = iso::cat({head, mdat, iso::moov({audio})});
    BareLoader loader(10);
    loader.load(file);
    const std::vector<Ringed> whole = ofType(loader.run(), 8);
    ASSERT_EQ(whole.size(), 4u);
    struct Case {
        int32_t target;
        uint8_t mark;
        uint32_t time;
    };
    for (const Case& c : {Case{100, 2, 100}, Case{150, 2, 100}, Case{99, 1, 0}, Case{200, 4, 200}}) {
        SCOPED_TRACE(c.target);
        loader.requestSeek(c.target);
        const std::vector<Ringed> after = ofType(loader.run(), 8);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[0].payload.back(), c.mark);
        EXPECT_EQ(after[0].time, c.time);
    }
}

bool holds(const Ringed& m, const std::string& text)
{
    return std::search(m.payload.begin(), m.payload.end(), text.begin(), text.end()) != m.payload.end();
}

// An XMP packet before the movie box: "onXMPData" follows "onMetaData" at the start,
// and again when a seek lands on the start.
TEST(Mp4PlaybackTest, TheXmpPacketFollowsTheMetaDataAtTheStart)
{
    const Bytes plain = vp6AndAudioFile(true);
    const Bytes identifier = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                              0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
    const std::string packet = "<x:xmpmeta>loader test</x:xmpmeta>";
    Bytes body = identifier;
    body.insert(body.end(), packet.begin(), packet.end());
    const Bytes uuid = iso::box("uuid", body);
    // After "ftyp", before "mdat"; the samples read other bytes then, which this test
    // does not look at.
    const Bytes head = iso::ftyp();
    Bytes file(plain.begin(), plain.begin() + long(head.size()));
    file.insert(file.end(), uuid.begin(), uuid.end());
    file.insert(file.end(), plain.begin() + long(head.size()), plain.end());
    BareLoader loader(10);
    loader.load(file);
    const std::vector<Ringed> whole = loader.run();
    ASSERT_GE(whole.size(), 2u);
    EXPECT_TRUE(holds(whole[0], "onMetaData"));
    EXPECT_EQ(whole[1].type, 18);
    EXPECT_EQ(whole[1].time, 0u);
    EXPECT_TRUE(holds(whole[1], "onXMPData"));
    EXPECT_TRUE(holds(whole[1], "loader test"));
    size_t xmp = 0;
    for (const Ringed& m : whole)
        xmp += holds(m, "onXMPData");
    EXPECT_EQ(xmp, 1u);
    loader.requestSeek(0);
    const std::vector<Ringed> again = loader.run();
    ASSERT_GE(again.size(), 2u);
    EXPECT_TRUE(holds(again[0], "onMetaData"));
    EXPECT_TRUE(holds(again[1], "onXMPData"));
}

// Timed text: each caption as "onTextData" at its time; after a seek the caption in
// force is sent again, stamped at the entry the seek landed on.
TEST(Mp4PlaybackTest, ASeekSendsTheCaptionInForceAgain)
{
    BareLoader loader(10);
    loader.load(readFile(fixture("captions.mp4")));
    const std::vector<Ringed> whole = loader.run();
    size_t captions = 0;
    for (const Ringed& m : whole)
        captions += m.type == 18 && holds(m, "onTextData")
            && (holds(m, "Bold line") || holds(m, "Italic line") || holds(m, "and bold"));
    EXPECT_EQ(captions, 3u);
    loader.requestSeek(2'000);
    const std::vector<Ringed> after = loader.run();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].type, 18);
    EXPECT_TRUE(holds(after[0], "onTextData"));
    EXPECT_TRUE(holds(after[0], "Italic line"));
    EXPECT_LE(after[0].time, 2'000u);
    EXPECT_GT(after[0].time, 1'500u);
    EXPECT_EQ(after[1].time, after[0].time);
}

TEST(Mp4PlaybackTest, BrokenAndTracklessFilesAreStopped)
{
    // A movie box whose only track has no usable sample description.
    iso::TrackSpec odd;
    odd.descriptions = iso::stsd({iso::sampleEntry("zzzz", Bytes(8, 0))});
    const Bytes trackless = iso::cat({iso::ftyp(), iso::moov({odd})});
    BareLoader noTrack(10);
    noTrack.load(trackless);
    EXPECT_TRUE(noTrack.run().empty());
    EXPECT_EQ(noTrack.takeFlags(~0u), uint32_t(MediaFileLoader::FlagNoTrack));

    BareLoader text(10);
    text.load(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_TRUE(text.run().empty());
    EXPECT_EQ(text.takeFlags(~0u), uint32_t(MediaFileLoader::FlagNotFound));
}

} // namespace
} // namespace media::testing
