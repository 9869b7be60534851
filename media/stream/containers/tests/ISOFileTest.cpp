// The ISO base media parser over hand-built boxes: the box loop and its three outcomes,
// the sample descriptions, the metadata boxes and the message sequence.
#include "media/stream/containers/ISOFile.h"

#include "IsoBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {
namespace {

using namespace testing::iso;

struct Parse {
    std::unique_ptr<MemIO> io = std::make_unique<MemIO>();
    std::unique_ptr<MP4File> file = std::make_unique<MP4File>();
    bool result = false;

    Parse(const Bytes& bytes, int64_t totalLength)
    {
        fill(*io, bytes);
        result = file->parseBoxes(io.get(), totalLength, -1);
    }
};

TrackSpec avcTrack()
{
    TrackSpec t;
    t.descriptions = avcTrackDescriptions();
    return t;
}

TrackSpec aacTrack()
{
    TrackSpec t;
    t.descriptions = aacTrackDescriptions();
    return t;
}

Bytes mdat(size_t length)
{
    return box("mdat", Bytes(length, 0xAB));
}

Bytes udta(const Bytes& body)
{
    return box("udta", body);
}

Bytes meta(const Bytes& body)
{
    return box("meta", Fields().u32(0).raw(body));
}

Bytes dataChild(uint32_t type, const Bytes& value)
{
    return box("data", Fields().u32(type).u32(0).raw(value));
}

// A track of 4 samples of 100 units, two to a chunk.
TrackSpec fourSamples(TrackSpec t)
{
    t.times = {{4, 100}};
    t.chunkMap = {{1, 2, 1}};
    t.sizes = {10, 20, 30, 40};
    t.offsets = {1000, 5000};
    return t;
}

struct Case {
    const char* name;
    Bytes bytes;
    int64_t totalLength; // -2: the length of the bytes
    bool result;
    bool invalid;
    std::function<void(const MP4File&)> check = [](const MP4File&) {};
};

void run(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parse p(c.bytes, c.totalLength == -2 ? int64_t(c.bytes.size()) : c.totalLength);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.file->isInvalid(), c.invalid);
        c.check(*p.file);
    }
}

TEST(ISOFileParserTest, BoxLoopOutcomesAndSampleTables)
{
    const Bytes late = cat({ftyp(), mdat(300), moov({avcTrack()})});
    const Bytes lateCut(late.begin(), late.end() - 10);

    std::vector<TrackSpec> sixtyFour(64, avcTrack());
    std::vector<TrackSpec> sixtyFive(65, avcTrack());

    TrackSpec noDuration = avcTrack();
    noDuration.duration = 0;

    TrackSpec common = avcTrack();
    common.commonSize = 77;
    common.sizes = {};

    // Claims 10 samples, holds 3.
    TrackSpec shortSizes = avcTrack();
    Bytes shortSizesMoov = box("moov", cat({mvhd(1000), box("trak", cat({tkhd(), box("mdia", cat({mdhd(1000, 1000),
        box("minf", box("stbl", cat({avcTrackDescriptions(), stts({{3, 100}}), stsc({{1, 3, 1}}), stsz(0, {5, 6, 7}, 10),
                                      stco({100})})))}))}))}));

    TrackSpec noSync = avcTrack();
    Bytes emptyStss = box("moov", cat({mvhd(1000), box("trak", cat({tkhd(), box("mdia", cat({mdhd(1000, 1000),
        box("minf", box("stbl", cat({avcTrackDescriptions(), stts({{1, 100}}), stss({}), stsc({{1, 1, 1}}), stsz(0, {10}),
                                      stco({100})})))}))}))}));
    Bytes emptyStts = box("moov", cat({mvhd(1000), box("trak", cat({tkhd(), box("mdia", cat({mdhd(1000, 1000),
        box("minf", box("stbl", cat({avcTrackDescriptions(), stts({}), stsc({{1, 1, 1}}), stsz(0, {10}), stco({100})})))}))}))}));

    // A size-0 box ends the movie box's level: the second "mvhd" behind it is never read.
    Bytes sizeZero = moov({avcTrack()}, cat({Fields().u32(0).code("free"), mvhd(600)}));

    run({
        {"movie box after the media data, all there", late, -2, true, false,
         [](const MP4File& f) { EXPECT_EQ(f.moovPosition(), uint64_t(ftyp().size() + 308 + 8)); }},
        {"movie box after the media data, the known total ends inside it", lateCut, -2, false, true},
        {"movie box after the media data, not all arrived", lateCut, int64_t(late.size()), false, false},
        {"the known total ends without a movie box", cat({ftyp(), mdat(100)}), -2, false, true},
        {"size 0 ends its level", sizeZero, -2, true, false,
         [](const MP4File& f) { EXPECT_EQ(f.movieTimescale(), 1000u); }},
        {"a 64-bit size counts 16 header bytes", cat({ftyp(), box64("mdat", Bytes(40, 1)), moov({avcTrack()})}), -2, true, false},
        {"64 tracks", moov(sixtyFour), -1, true, false, [](const MP4File& f) { EXPECT_EQ(f.trackCount(), 64u); }},
        {"a 65th track", moov(sixtyFive), -1, false, false},
        {"an mdhd of zero duration", moov({noDuration, aacTrack()}), -1, true, false,
         [](const MP4File& f) {
             EXPECT_EQ(f.track(0).requiredBoxes, 5u);
             EXPECT_TRUE(MP4File::isComplete(f.track(1)));
         }},
        {"stsz with a common size", moov({common}), -1, true, false,
         [](const MP4File& f) {
             ASSERT_EQ(f.track(0).sampleSizeCount, 1u);
             EXPECT_EQ(f.track(0).sampleSizes[0], 77u);
         }},
        {"stsz claiming more sizes than it holds", shortSizesMoov, -1, true, false,
         [](const MP4File& f) {
             ASSERT_EQ(f.track(0).sampleSizeCount, 3u);
             EXPECT_EQ(f.track(0).sampleSizes[2], 7u);
         }},
        {"stss of 0 entries", emptyStss, -1, true, false, [](const MP4File& f) { EXPECT_EQ(f.track(0).syncCount, 0u); }},
        {"stts of 0 entries", emptyStts, -1, false, true},
        {"a table before any track", box("moov", cat({mvhd(1000), stts({{1, 1}})})), -1, false, true},
        {"a second movie header", box("moov", cat({mvhd(1000), mvhd(1000)})), -1, false, true},
        {"a 32-bit size below its header", cat({Fields().u32(4).code("free"), moov({avcTrack()})}), -1, false, true},
        {"a 64-bit size of 0", cat({Fields().u32(1).code("free").u64(0), moov({avcTrack()})}), -1, false, true},
        {"a 64-bit size below its header", cat({Fields().u32(1).code("free").u64(12), moov({avcTrack()})}), -1, false, true},
        {"a negative 64-bit size", cat({Fields().u32(1).code("free").u64(uint64_t(1) << 63)}), -1, false, true},
        {"a negative 64-bit chunk offset", [] {
             TrackSpec t = avcTrack();
             t.offsets = {uint64_t(1) << 63};
             t.wideOffsets = true;
             return moov({t});
         }(), -1, false, true},
        {"a 64-bit chunk offset", [] {
             TrackSpec t = avcTrack();
             t.offsets = {uint64_t(1) << 40};
             t.wideOffsets = true;
             return moov({t});
         }(), -1, true, false, [](const MP4File& f) { EXPECT_EQ(f.track(0).chunkOffsets[0], uint64_t(1) << 40); }},
        {"chunk-map samples adding up to 16,777,216", [] {
             TrackSpec t = avcTrack();
             t.chunkMap = {{1, 8'388'608, 1}, {2, 8'388'608, 1}};
             return moov({t});
         }(), -1, false, true},
    });
}

TEST(ISOFileParserTest, TablesKeepTheirEntriesAndTheSentinel)
{
    TrackSpec t = avcTrack();
    t.times = {{2, 0x80000001u}, {1, 40}};
    t.composition = {{1, -3}, {2, 5}};
    t.chunkMap = {{1, 2, 1}, {3, 1, 1}};
    t.sizes = {1, 2, 3};
    t.offsets = {10, 20, 30};
    t.sync = {1, 3};
    Parse p(moov({t}), -1);
    ASSERT_TRUE(p.result);
    const MP4Track& track = p.file->track(0);
    EXPECT_EQ(track.decodingTimes[0].sampleDelta, 0u); // a negative delta counts as 0
    EXPECT_EQ(track.decodingTimes[1].sampleDelta, 40u);
    EXPECT_EQ(track.compositionOffsets[0].offset, -3);
    ASSERT_EQ(track.chunkMapCount, 2u);
    EXPECT_EQ(track.chunkMap[1].firstChunk, 2u);
    EXPECT_EQ(track.chunkMap[2].firstChunk, 0xFFFFFFFFu);
    EXPECT_EQ(track.chunkMap[2].samplesPerChunk, 0u);
    EXPECT_EQ(track.timescale, 1000u);
    EXPECT_EQ(track.language, kEnglish);
    EXPECT_EQ(track.syncSamples[1].sampleNumber, 3u);
}

TEST(ISOFileParserTest, ReadUIntWidths)
{
    MemIO io;
    fill(io, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    uint8_t error = 0;
    EXPECT_EQ(ISOFile::readUInt(&io, 0, &error), 0u);
    EXPECT_EQ(ISOFile::readUInt(&io, 3, &error), 0x010203u);
    EXPECT_EQ(ISOFile::readUInt(&io, 9, &error), 0u);
    EXPECT_EQ(error, 1);
    error = 0;
    EXPECT_EQ(ISOFile::readUInt(&io, 8, &error), 0u); // only 6 left
    EXPECT_EQ(error, 1);
}

TEST(ISOFileParserTest, AnInvalidFileStaysInvalidAndAParseStartsOver)
{
    Parse p(box("moov", cat({mvhd(1000), mvhd(1000)})), -1);
    EXPECT_TRUE(p.file->isInvalid());
    fill(*p.io, moov({avcTrack()}));
    EXPECT_FALSE(p.file->parseBoxes(p.io.get(), -1, -1));

    MemIO io;
    fill(io, moov({avcTrack(), aacTrack()}));
    MP4File file;
    ASSERT_TRUE(file.parseBoxes(&io, -1, -1));
    ASSERT_TRUE(file.parseBoxes(&io, -1, -1));
    EXPECT_EQ(file.trackCount(), 2u);
    EXPECT_EQ(file.totalMessageCount(), 1u + 1u + 3u);
}

// Sample descriptions.

TEST(ISOFileDescriptionTest, FormatsUsabilityAndConfigurations)
{
    const Matrix rotated = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
    TrackSpec rotatedTrack = avcTrack();
    rotatedTrack.matrix = rotated;
    rotatedTrack.descriptions = avcTrackDescriptions(640, 480);

    TrackSpec pasp = avcTrack();
    pasp.descriptions = stsd({videoEntry("avc1", 64, 48, cat({box("pasp", Fields().u32(1).u32(1)), avcC(1, 0x4D, 0x1E)}))});

    TrackSpec explicitRate = aacTrack();
    // Object type 2, index 15, then the 24-bit rate 7350 and channel configuration 1.
    const uint32_t rate = 7350;
    explicitRate.descriptions = aacTrackDescriptions(
        {uint8_t(2 << 3 | 7), uint8_t(0x80 | (rate >> 17)), uint8_t(rate >> 9), uint8_t(rate >> 1), uint8_t((rate & 1) << 7 | 1 << 3)});

    TrackSpec timedText;
    timedText.descriptions = stsd({sampleEntry("tx3g", Fields()
        .u32(0x20000000).u8(1).u8(0xFF).u32(0x11223344).u16(1).u16(2).u16(30).u16(40)
        .u16(0).u16(5).u16(7).u8(1).u8(18).u32(0xAABBCCDD)
        .raw(box("ftab", Fields().u16(2).u16(7).u8(5).text("Serif").u16(9).u8(4).text("Sans"))))});

    TrackSpec mp3;
    mp3.descriptions = stsd({audioEntry(".mp3", 1, 22050, {}, 1)});

    TrackSpec badFrameCount = avcTrack();
    badFrameCount.descriptions = stsd({videoEntry("avc1", 64, 48, avcC(), 2)});

    TrackSpec vp6;
    vp6.descriptions = stsd({videoEntry("VP6F", 32, 16)});

    TrackSpec data;
    data.descriptions = stsd({sampleEntry("amf0", {})});

    TrackSpec image;
    image.descriptions = stsd({sampleEntry("png ", {})});

    TrackSpec badAvc = avcTrack();
    badAvc.descriptions = stsd({videoEntry("avc1", 64, 48, avcC(2))});

    TrackSpec otherObjectType = aacTrack();
    otherObjectType.descriptions = aacTrackDescriptions({uint8_t(29 << 3 | 2), 0x10});

    run({
        {"a second AVC and a second AAC track stay unusable", moov({avcTrack(), aacTrack(), avcTrack(), aacTrack()}), -1, true,
         false,
         [](const MP4File& f) {
             EXPECT_TRUE(f.track(0).usable && f.track(1).usable);
             EXPECT_FALSE(f.track(2).usable || f.track(3).usable);
             EXPECT_TRUE(f.track(2).isVideo && f.track(3).isAudio);
             EXPECT_TRUE(f.hasAvc() && f.hasAac() && f.hasVideo() && f.hasAudio());
             EXPECT_EQ(f.avcProfile(), 0x64u);
             EXPECT_EQ(f.avcLevel(), 0x1Fu);
             EXPECT_EQ(f.aacObjectType(), 2u);
             const MP4SampleEntry& aac = f.track(1).descriptions[0];
             EXPECT_EQ(aac.sampleRate, 44100.0);
             EXPECT_EQ(aac.channelCount, 2u);
             EXPECT_EQ(aac.configLength, 2u);
             EXPECT_EQ(f.track(0).descriptions[0].configLength, 7u);
         }},
        {"an avcC behind a pasp box", moov({pasp}), -1, true, false,
         [](const MP4File& f) {
             EXPECT_TRUE(f.track(0).usable);
             EXPECT_EQ(f.avcProfile(), 0x4Du);
         }},
        {"a rotated 640 by 480 track", moov({rotatedTrack}), -1, true, false,
         [](const MP4File& f) {
             EXPECT_EQ(f.track(0).descriptions[0].width, -479);
             EXPECT_EQ(f.track(0).descriptions[0].height, 640);
             EXPECT_EQ(f.width(), -479);
             EXPECT_EQ(f.height(), 640);
         }},
        {"a tx3g with two fonts", moov({timedText}), -1, true, false,
         [](const MP4File& f) {
             const MP4SampleEntry& e = f.track(0).descriptions[0];
             EXPECT_TRUE(f.track(0).usable && f.track(0).isText && f.hasTextTrack());
             EXPECT_EQ(e.displayFlags, 0x20000000u);
             EXPECT_EQ(e.verticalJustification, 0xFFu);
             EXPECT_EQ(e.backgroundColor, 0x11223344u);
             EXPECT_EQ(e.boxTop, 1u);
             EXPECT_EQ(e.boxLeft, 2u);
             EXPECT_EQ(e.boxBottom, 30u);
             EXPECT_EQ(e.boxRight, 40u);
             EXPECT_EQ(e.styleEnd, 5u);
             EXPECT_EQ(e.fontId, 7u);
             EXPECT_EQ(e.fontSize, 18u);
             EXPECT_EQ(e.textColor, 0xAABBCCDDu);
             ASSERT_EQ(e.fontCount, 2u);
             EXPECT_EQ(e.fonts[0].id, 7u);
             EXPECT_STREQ(e.fonts[0].name, "Serif");
             EXPECT_EQ(e.fonts[1].id, 9u);
             EXPECT_STREQ(e.fonts[1].name, "Sans");
         }},
        {"an AAC configuration of frequency index 15", moov({explicitRate}), -1, true, false,
         [](const MP4File& f) {
             EXPECT_EQ(f.track(0).descriptions[0].sampleRate, 7350.0);
             EXPECT_EQ(f.track(0).descriptions[0].channelCount, 1u);
         }},
        {"an AAC object type other than 1, 2 and 5", moov({otherObjectType}), -1, true, false,
         [](const MP4File& f) {
             EXPECT_FALSE(f.track(0).usable);
             EXPECT_EQ(f.track(0).descriptions[0].sampleRate, 44100.0);
             EXPECT_EQ(f.aacObjectType(), 29u);
         }},
        {"MP3 of version 1, VP6, data and image tracks", moov({mp3, vp6, data, image}), -1, true, false,
         [](const MP4File& f) {
             for (uint32_t i = 0; i < 4; ++i)
                 EXPECT_TRUE(f.track(i).usable) << i;
             EXPECT_EQ(f.track(0).descriptions[0].sampleRate, 22050.0);
             EXPECT_TRUE(f.hasAudio() && f.hasVideo() && f.hasDataTrack() && f.hasImageTrack());
             EXPECT_FALSE(f.hasAvc());
         }},
        {"a video description of two frames a sample", moov({badFrameCount}), -1, true, false,
         [](const MP4File& f) {
             EXPECT_FALSE(f.track(0).usable);
             EXPECT_EQ(f.track(0).descriptions[0].configLength, 0u);
         }},
        {"an avcC of version 2", moov({badAvc}), -1, false, true},
        {"an stsd of 0 descriptions", [] {
             TrackSpec t = avcTrack();
             t.descriptions = fullBox("stsd", 0, 0, Fields().u32(0));
             return moov({t});
         }(), -1, false, true},
    });
}

// A memory source that counts the reads made of it.
class CountingIO final : public BaseIO {
public:
    explicit CountingIO(const Bytes& bytes) { fill(m_io, bytes); }
    bool open() override { return true; }
    bool seek(int64_t offset, int whence, int64_t* position) override { return m_io.seek(offset, whence, position); }
    bool read(void* destination, uint32_t length, uint32_t* got) override
    {
        ++reads;
        return m_io.read(destination, length, got);
    }
    bool write(const void*, uint32_t) override { return false; }
    bool tell(int64_t* position) override { return m_io.tell(position); }
    bool size(int64_t* size) override { return m_io.size(size); }
    bool isOpen() override { return true; }

    uint64_t reads = 0;

private:
    MemIO m_io;
};

TEST(ISOFileDescriptionTest, TheScanEndsWhereTheDataDoes)
{
    TrackSpec t = avcTrack();
    Bytes entry = videoEntry("avc1", 64, 48, Bytes(8, 0));
    entry[0] = 0xFF; // claims about 4 GiB
    t.descriptions = stsd({entry});
    const Bytes bytes = moov({t});
    auto io = std::make_unique<CountingIO>(bytes);
    MP4File file;
    EXPECT_TRUE(file.parseBoxes(io.get(), -1, -1));
    EXPECT_FALSE(file.track(0).usable);
    EXPECT_LT(io->reads, 4 * bytes.size());
}

// Metadata boxes.

TEST(ISOFileMetadataTest, ItemsAssetStringsChaptersAndDownloadHints)
{
    const Bytes integerItem = box("tmpo", dataChild(21, {1, 2, 3, 4, 5, 6}));
    const Bytes egid = box("egid", dataChild(0, Fields().text("ab")));
    const Bytes purl = box("purl", dataChild(21, Fields().text("http://x")));
    const Bytes trkn4 = box("trkn", dataChild(0, {0, 3, 0, 12}));
    const Bytes trkn8 = box("trkn", dataChild(0, {0, 0, 0, 3, 0, 12, 0, 0}));
    const Bytes title = box("\xA9nam", dataChild(1, Fields().text("Tone")));
    const Bytes cover = box("covr", dataChild(13, {0xFF, 0xD8, 0xFF}));
    const Bytes unread = box("xxxx", cat({box("mean", Fields().text("x")), dataChild(7, {1})}));

    Bytes many;
    for (int i = 0; i < 257; ++i)
        many = cat({many, box("tmpo", dataChild(21, {0, 0, uint8_t(i >> 8), uint8_t(i)}))});

    const Bytes chpl = fullBox("chpl", 0, 0, Fields().u8(2).u64(0).u8(5).text("First").u64(15'000'000).u8(6).text("Second"));
    const Bytes pdin = fullBox("pdin", 0, 0, Fields().u32(8000).u32(3).u32(16000).u32(1));

    run({
        {"ilst items", moov({aacTrack()}, udta(meta(box("ilst", cat({integerItem, egid, purl, trkn4, trkn8, title, cover, unread}))))),
         -1, true, false,
         [](const MP4File& f) {
             ASSERT_EQ(f.itemCount(), 7u);
             EXPECT_EQ(f.item(0).dataType, 21u);
             ASSERT_EQ(f.item(0).valueCount, 2u);
             EXPECT_EQ(f.item(0).values[0], 0x01020304);
             EXPECT_EQ(f.item(0).values[1], 0x0506);
             EXPECT_EQ(f.item(1).dataType, 1u);
             EXPECT_STREQ(f.item(1).text, "ab");
             EXPECT_EQ(f.item(2).dataType, 1u);
             EXPECT_STREQ(f.item(2).text, "http://x");
             ASSERT_EQ(f.item(3).valueCount, 1u);
             EXPECT_EQ(f.item(3).values[0], 0x0003000C);
             ASSERT_EQ(f.item(4).valueCount, 2u);
             EXPECT_EQ(f.item(4).values[0], 3);
             EXPECT_EQ(f.item(4).values[1], 12);
             EXPECT_EQ(f.item(5).key, fourCC("\xA9nam"));
             EXPECT_STREQ(f.item(5).text, "Tone");
             EXPECT_EQ(f.item(6).dataType, 13u);
             ASSERT_EQ(f.item(6).binaryLength, 3u);
             EXPECT_EQ(f.item(6).binary[1], 0xD8);
         }},
        {"the 257th item", moov({aacTrack()}, udta(meta(box("ilst", many)))), -1, true, false,
         [](const MP4File& f) {
             ASSERT_EQ(f.itemCount(), 256u);
             EXPECT_EQ(f.item(255).values[0], 255);
         }},
        {"an English titl", moov({aacTrack()}, udta(fullBox("titl", 0, 0, Fields().u16(kEnglish).text("Hello")))), -1, true,
         false,
         [](const MP4File& f) {
             ASSERT_EQ(f.itemCount(), 1u);
             EXPECT_EQ(f.item(0).key, fourCC("titl"));
             EXPECT_EQ(f.item(0).dataType, 1u);
             EXPECT_EQ(f.item(0).language, kEnglish);
             EXPECT_STREQ(f.item(0).text, "Hello");
         }},
        {"a chpl of 2 chapters", moov({aacTrack()}, udta(chpl)), -1, true, false,
         [](const MP4File& f) {
             ASSERT_EQ(f.chapterCount(), 2u);
             EXPECT_EQ(f.chapters()[0].startTime, 0u);
             EXPECT_STREQ(f.chapters()[0].title, "First");
             EXPECT_EQ(f.chapters()[1].startTime, 15'000'000u);
             EXPECT_STREQ(f.chapters()[1].title, "Second");
         }},
        {"a chpl before any track", udta(chpl), -1, false, true},
        {"a chapter title cut short", moov({aacTrack()}, udta(fullBox("chpl", 0, 0, Fields().u8(1).u64(0).u8(200).text("x")))),
         -1, false, true},
        {"pdin", cat({ftyp(), pdin, moov({aacTrack()})}), -1, true, false,
         [](const MP4File& f) {
             ASSERT_EQ(f.downloadCount(), 2u);
             EXPECT_EQ(f.downloads()[1].rate, 16000u);
             EXPECT_EQ(f.downloads()[1].initialDelay, 1u);
         }},
        {"a second pdin", cat({ftyp(), pdin, pdin, moov({aacTrack()})}), -1, false, true},
        {"a pdin of no entries", cat({ftyp(), fullBox("pdin", 0, 0, {}), moov({aacTrack()})}), -1, false, true},
    });
}

// The message sequence.

std::vector<MP4MessageInfo> messagesOf(MP4File& file)
{
    std::vector<MP4MessageInfo> out;
    MP4MessageInfo m{};
    while (out.size() < 1000 && file.getNextMessage(&m))
        out.push_back(m);
    return out;
}

// For configuration messages `offset` names the record instead: the AVC profile byte
// (the second of "avcC") or the first AudioSpecificConfig byte found at the offset.
struct Expected {
    uint8_t kind;
    uint8_t track;
    int32_t time;
    uint8_t flags;
    uint64_t offset;
    uint32_t size;
    int32_t composition = 0;
};

TEST(ISOFileSequenceTest, MessagesInDecodeOrder)
{
    struct SequenceCase {
        const char* name;
        Bytes bytes;
        uint64_t total; // the count the parse gives
        std::vector<Expected> expected;
    };

    TrackSpec video = fourSamples(avcTrack());
    video.sync = {1, 3};
    TrackSpec audio = fourSamples(aacTrack());
    audio.timescale = 2000;
    audio.times = {{4, 200}};
    audio.offsets = {9000, 9500};

    // Two descriptions, chunks switching between them: 1, 2, 1.
    TrackSpec switching = avcTrack();
    switching.descriptions = stsd({videoEntry("avc1", 64, 48, avcC()), videoEntry("avc1", 32, 24, avcC(1, 0x42, 0x0D))});
    switching.times = {{3, 100}};
    switching.chunkMap = {{1, 1, 1}, {2, 1, 2}, {3, 1, 1}};
    switching.sizes = {5, 6, 7};
    switching.offsets = {100, 200, 300};

    TrackSpec big = aacTrack();
    big.times = {{2, 1000}};
    big.chunkMap = {{1, 2, 1}};
    big.sizes = {20'000'000, 8};
    big.offsets = {64};

    TrackSpec composed = avcTrack();
    composed.times = {{2, 1000}};
    composed.composition = {{1, -512}, {1, 2000}};
    composed.chunkMap = {{1, 2, 1}};
    composed.sizes = {3, 4};
    composed.offsets = {0};

    // Chunk 1 comes before the first map entry, chunk 3 holds no samples.
    TrackSpec gaps = fourSamples(TrackSpec{});
    gaps.descriptions = stsd({sampleEntry("amf0", {})});
    gaps.chunkMap = {{2, 2, 1}, {3, 0, 1}, {4, 2, 1}};
    gaps.offsets = {10, 20, 30, 40};

    const std::vector<SequenceCase> cases = {
        {"AVC then AAC, ties to the lower track, no sync table", moov({video, audio}), 11,
         {{6, 0, 0, 1, 0x64, 7}, {5, 0, 0, 1, 1000, 10}, {9, 1, 0, 2, 0x12, 2}, {10, 1, 0, 0, 9000, 10},
          {5, 0, 100, 0, 1010, 20}, {10, 1, 100, 0, 9010, 20}, {5, 0, 200, 1, 5000, 30}, {10, 1, 200, 0, 9500, 30},
          {5, 0, 300, 0, 5030, 40}, {10, 1, 300, 0, 9530, 40}, {7, 0, 400, 1, 0, 0}}},
        // One configuration is counted per file.
        {"a configuration at each description switch", moov({switching}), 5,
         {{6, 0, 0, 1, 0x64, 7}, {5, 0, 0, 0, 100, 5}, {6, 0, 100, 1, 0x42, 7}, {5, 0, 100, 0, 200, 6},
          {6, 0, 200, 1, 0x64, 7}, {5, 0, 200, 0, 300, 7}, {7, 0, 300, 1, 0, 0}}},
        {"a 20,000,000-byte sample of unknown file length", moov({big}), 3,
         {{9, 0, 0, 2, 0x12, 2}, {10, 0, 0, 0, 64, 16'777'216}, {10, 0, 1000, 0, 20'000'064, 8}}},
        {"composition offsets of -512 and 2000 units", moov({composed}), 4,
         {{6, 0, 0, 1, 0x64, 7}, {5, 0, 0, 0, 0, 3, -512}, {5, 0, 1000, 0, 3, 4, 2000}, {7, 0, 2000, 1, 0, 0}}},
        {"chunks before the first map entry and a chunk of no samples", moov({gaps}), 4,
         {{1, 0, 0, 0, 20, 10}, {1, 0, 100, 0, 30, 20}, {1, 0, 200, 0, 40, 30}, {1, 0, 300, 0, 70, 40}}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Parse p(c.bytes, -1);
        ASSERT_TRUE(p.result);
        EXPECT_EQ(p.file->totalMessageCount(), c.total);
        const auto got = messagesOf(*p.file);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const Expected& e = c.expected[i];
            EXPECT_EQ(got[i].kind, e.kind);
            EXPECT_EQ(got[i].track, e.track);
            EXPECT_EQ(got[i].time, e.time);
            EXPECT_EQ(got[i].flags, e.flags);
            EXPECT_EQ(got[i].size, e.size);
            EXPECT_EQ(got[i].compositionOffset, e.composition);
            if (e.kind == MP4MessageAvcConfig)
                EXPECT_EQ(c.bytes.at(got[i].offset + 1), e.offset);
            else if (e.kind == MP4MessageAacConfig)
                EXPECT_EQ(c.bytes.at(got[i].offset), e.offset);
            else
                EXPECT_EQ(got[i].offset, e.offset);
        }
        MP4MessageInfo after{};
        EXPECT_FALSE(p.file->getNextMessage(&after));
    }
}

TEST(ISOFileSequenceTest, SyncEntriesGetTheirTimesAndOffsets)
{
    TrackSpec t = fourSamples(avcTrack());
    t.sync = {1, 3, 9};
    Parse p(moov({t}), -1);
    ASSERT_TRUE(p.result);
    const MP4Track& track = p.file->track(0);
    EXPECT_EQ(track.syncSamples[0].decodeTime, 0u);
    EXPECT_EQ(track.syncSamples[0].offset, 1000u);
    EXPECT_EQ(track.syncSamples[1].decodeTime, 200u);
    EXPECT_EQ(track.syncSamples[1].offset, 5000u);
    EXPECT_EQ(track.syncSamples[2].decodeTime, 0u); // beyond the track
    EXPECT_EQ(track.syncSamples[2].offset, 0u);
}

} // namespace
} // namespace media
