#include "media/stream/containers/ByteStream.h"

#include "FlvBuilder.h"

#include <gtest/gtest.h>

#include <functional>

namespace media {
namespace {

using testing::Bytes;
using testing::FlvFile;
using testing::Message;
using testing::RecordingOwner;
using testing::SeekPoint;

const Bytes kAudio = {0x2F, 0xAA, 0xBB};
const Bytes kSparkKey = {0x12, 0x01, 0x02, 0x03};
const Bytes kSparkInter = {0x22, 0x04, 0x05};
const Bytes kScript = {0x02, 0x00, 0x02, 'h', 'i'};

Bytes avc(uint8_t frame, uint8_t packetType, const Bytes& body = {})
{
    Bytes out(5 + body.size());
    out[0] = frame;
    out[1] = packetType;
    std::copy(body.begin(), body.end(), out.begin() + 5);
    return out;
}

// What the recording owner saw, whole and in one-byte slices alike.
struct Seen {
    std::vector<Message> messages;
    std::vector<SeekPoint> seekPoints;
};

Seen run(const Bytes& bytes, size_t slice, bool appendedBytesMode = true)
{
    RecordingOwner owner;
    owner.appendedBytesMode = appendedBytesMode;
    ByteStream stream(owner);
    testing::appendInSlices(stream, bytes, slice);
    // Only a partial tag header, or bytes a skip still waits for, outlive an append.
    const auto* flv = static_cast<const ByteStreamFormatFLV*>(stream.selectedFormat());
    EXPECT_TRUE(stream.keptBytes() < 11 || (flv && stream.keptBytes() < flv->skipCount())) << stream.keptBytes();
    return {owner.messages, owner.seekPoints};
}

std::vector<uint8_t> typesOf(const std::vector<Message>& messages)
{
    std::vector<uint8_t> types;
    for (const Message& m : messages)
        types.push_back(m.type);
    return types;
}

TEST(FlvParserTest, TagsBecomeMessagesWithTheirSeekPoints)
{
    struct Case {
        const char* name;
        FlvFile file;
        std::vector<uint8_t> types; // of the messages, in order
        std::vector<size_t> seekTags; // indexes of the tags that are seek points
    };
    std::vector<Case> cases;
    cases.push_back({"video bit set: only type-9 key frames",
                     std::move(FlvFile(0x05).tag(18, 0, kScript).tag(8, 0, kAudio).tag(9, 0, kSparkKey)
                                   .tag(9, 40, kSparkInter).tag(8, 50, kAudio).tag(9, 80, kSparkKey)),
                     {18, 8, 9, 9, 8, 9}, {2, 5}});
    cases.push_back({"no video bit: every tag until the first video tag",
                     std::move(FlvFile(0x04).tag(18, 0, kScript).tag(8, 0, kAudio).tag(8, 26, kAudio)
                                   .tag(9, 40, kSparkInter).tag(8, 52, kAudio).tag(9, 80, kSparkKey)),
                     {18, 8, 8, 9, 8, 9}, {0, 1, 2, 5}});
    cases.push_back({"no video bit: a first video key frame is a seek point itself",
                     std::move(FlvFile(0x04).tag(8, 0, kAudio).tag(9, 10, kSparkKey).tag(8, 20, kAudio)),
                     {8, 9, 8}, {0, 1}});
    cases.push_back({"a filtered video tag sets has-video and is never a seek point",
                     std::move(FlvFile(0x04).tag(8, 0, kAudio).tag(0x29, 10, kSparkKey).tag(8, 20, kAudio)
                                   .tag(9, 30, kSparkKey)),
                     {8, 0x29, 8, 9}, {0, 3}});
    cases.push_back({"DataOffset 13 skips 8 bytes",
                     std::move(FlvFile(0x04, 13).tag(8, 0, kAudio).tag(8, 26, kAudio)), {8, 8}, {0, 1}});
    cases.push_back({"DataSize 0 gives an empty payload",
                     std::move(FlvFile(0x04).tag(8, 0, {}).tag(8, 26, kAudio)), {8, 8}, {0, 1}});
    cases.push_back({"a DataOffset below 5 stops the messages",
                     std::move(FlvFile(0x04, 4).tag(8, 0, kAudio)), {}, {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen whole = run(c.file.bytes, c.file.bytes.size());
        EXPECT_EQ(typesOf(whole.messages), c.types);
        std::vector<SeekPoint> expected;
        for (size_t tag : c.seekTags) {
            const Bytes& b = c.file.bytes;
            const size_t at = c.file.positions[tag];
            const uint32_t time = uint32_t(b[at + 4]) << 16 | uint32_t(b[at + 5]) << 8 | b[at + 6];
            expected.push_back({time / 1000.0, double(at)});
        }
        EXPECT_EQ(whole.seekPoints, expected);
        for (size_t i = 0; i < whole.messages.size(); ++i) {
            const size_t at = c.file.positions[i];
            const uint32_t size = uint32_t(c.file.bytes[at + 1]) << 16 | uint32_t(c.file.bytes[at + 2]) << 8
                                | c.file.bytes[at + 3];
            EXPECT_EQ(whole.messages[i].payload, Bytes(c.file.bytes.begin() + long(at) + 11,
                                                       c.file.bytes.begin() + long(at + 11 + size)));
        }
        const Seen bytewise = run(c.file.bytes, 1);
        EXPECT_EQ(bytewise.messages, whole.messages);
        EXPECT_EQ(bytewise.seekPoints, whole.seekPoints);
    }
}

TEST(FlvParserTest, TimeStreamIdAndPositionComeFromTheTagHeader)
{
    FlvFile file(0x04);
    file.tag(8, 0x01020304, kAudio, 0x0A0B0C);
    const Seen seen = run(file.bytes, 5);
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0].time, 0x01020304u);
    EXPECT_EQ(seen.messages[0].streamId, 0x0A0B0Cu);
    ASSERT_EQ(seen.seekPoints.size(), 1u);
    EXPECT_EQ(seen.seekPoints[0].position, 13.0);
    EXPECT_DOUBLE_EQ(seen.seekPoints[0].seconds, 0x01020304 / 1000.0);
}

TEST(FlvParserTest, HeaderWaitsForItsNinthByteAndRefusesOtherSignatures)
{
    FlvFile file(0x04);
    file.tag(8, 0, kAudio);
    {
        RecordingOwner owner;
        ByteStream stream(owner);
        stream.append(file.bytes.data(), 8);
        EXPECT_TRUE(stream.isDetectingFormat());
        EXPECT_EQ(stream.keptBytes(), 8u);
        stream.append(file.bytes.data() + 8, 1);
        EXPECT_FALSE(stream.isDetectingFormat());
        stream.append(file.bytes.data() + 9, uint32_t(file.bytes.size() - 9));
        EXPECT_EQ(owner.messages.size(), 1u);
    }
    {
        Bytes other = file.bytes;
        other[2] = 'W';
        RecordingOwner owner;
        ByteStream stream(owner);
        stream.append(other.data(), uint32_t(other.size()));
        EXPECT_TRUE(stream.hasNoFormat());
        EXPECT_EQ(stream.keptBytes(), 0u);
        stream.append(file.bytes.data(), uint32_t(file.bytes.size()));
        EXPECT_TRUE(owner.messages.empty());
        stream.reset(true);
        stream.append(file.bytes.data(), uint32_t(file.bytes.size()));
        EXPECT_EQ(typesOf(owner.messages), (std::vector<uint8_t>{8, 8})); // the restart, the tag
    }
}

TEST(AvcSequenceHeaderFilterTest, RepeatsAreDroppedUntilAnEndOfSequence)
{
    const Bytes a = avc(0x17, 0, {1, 2, 3, 4});
    const Bytes b = avc(0x17, 0, {1, 2, 3, 5});
    FlvFile file(0x05);
    file.tag(9, 0, a)                 // stored
        .tag(9, 10, a)                // repeat: dropped
        .tag(9, 20, b)                // different: replaces the copy
        .tag(9, 30, b)                // dropped
        .tag(9, 40, avc(0x27, 0, {1, 2, 3, 5})) // not a key frame: passes
        .tag(9, 50, avc(0x17, 0, {9}))          // DataSize 6: passes, the copy stays
        .tag(9, 60, b)                          // dropped
        .tag(9, 70, avc(0x17, 2))               // end of sequence: clears the copy
        .tag(9, 80, b);                         // passes again
    struct Case {
        const char* name;
        bool appendedBytesMode;
        std::vector<uint32_t> times;
    };
    const Case cases[] = {
        {"appended bytes", true, {0, 20, 40, 50, 70, 80}},
        {"another mode filters nothing", false, {0, 10, 20, 30, 40, 50, 60, 70, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOwner owner;
        owner.appendedBytesMode = c.appendedBytesMode;
        ByteStream stream(owner);
        stream.append(file.bytes.data(), uint32_t(file.bytes.size()));
        std::vector<uint32_t> times;
        for (const Message& m : owner.messages)
            times.push_back(m.time);
        EXPECT_EQ(times, c.times);
        EXPECT_EQ(owner.store.length, c.appendedBytesMode ? 4u : 0u);
    }
}

// The three actions and the timeline they keep.
TEST(AppendedBytesTest, ActionsAndTimestampRebasing)
{
    struct Case {
        const char* name;
        std::function<void(ByteStream&, RecordingOwner&)> steps;
        std::vector<Message> tail; // the last messages the owner took
        int dataEnded = 0;
    };
    auto append = [](ByteStream& stream, const FlvFile& file) {
        stream.append(file.bytes.data(), uint32_t(file.bytes.size()));
    };
    const FlvFile firstFile = std::move(FlvFile(0x04).tag(8, 0, kAudio).tag(8, 5000, kAudio));
    const Message restartAt5000 = {8, 5000, 7, 1, {}};
    const Case cases[] = {
        {"after resetSeek a tag at 60,000 ms continues at 5,000",
         [&](ByteStream& s, RecordingOwner&) {
             append(s, firstFile);
             s.resetSeek();
             append(s, std::move(FlvFile::tagsOnly().tag(8, 60'000, kAudio).tag(8, 60'040, kAudio)));
         },
         {restartAt5000, {8, 5000, 0, 0, kAudio}, {8, 5040, 0, 0, kAudio}}},
        {"a time below the base gives 0",
         [&](ByteStream& s, RecordingOwner&) {
             append(s, firstFile);
             s.resetSeek();
             append(s, std::move(FlvFile::tagsOnly().tag(8, 60'000, kAudio).tag(8, 54'000, kAudio)));
         },
         {{8, 5000, 0, 0, kAudio}, {8, 0, 0, 0, kAudio}}},
        {"resetBegin expects a new header and keeps the timeline",
         [&](ByteStream& s, RecordingOwner&) {
             append(s, firstFile);
             s.reset(true);
             append(s, std::move(FlvFile(0x04).tag(8, 100, kAudio)));
         },
         {restartAt5000, {8, 5000, 0, 0, kAudio}}},
        {"a reset drops the part of a tag that was pending",
         [&](ByteStream& s, RecordingOwner&) {
             append(s, firstFile);
             s.append(firstFile.bytes.data() + 13, 7); // part of a tag header
             s.resetSeek();
             append(s, std::move(FlvFile::tagsOnly().tag(8, 9000, kAudio)));
         },
         {restartAt5000, {8, 5000, 0, 0, kAudio}}},
        {"endSequence after AVC: the end of sequence, then an empty audio message",
         [&](ByteStream& s, RecordingOwner&) {
             append(s, std::move(FlvFile(0x05).tag(9, 0, avc(0x17, 0, {1, 2}), 3).tag(9, 40, avc(0x27, 1, {8}), 3)));
             s.endSequence();
         },
         {{9, 40, 3, 0, {0x17, 0x02, 0, 0, 0, 0}}, {8, 40, 7, 0, {}}}, 1},
        {"endSequence after other video: only the empty audio message",
         [&](ByteStream& s, RecordingOwner&) {
             append(s, std::move(FlvFile(0x05).tag(9, 0, kSparkKey).tag(9, 40, kSparkInter)));
             s.endSequence();
         },
         {{9, 40, 0, 0, kSparkInter}, {8, 40, 7, 0, {}}}, 1},
        {"bytes not beginning FLV are ignored until resetBegin",
         [&](ByteStream& s, RecordingOwner&) {
             const Bytes junk = {'X', 'Y', 'Z', 1, 2, 3, 4, 5, 6, 7};
             s.append(junk.data(), uint32_t(junk.size()));
             append(s, firstFile);
             s.endSequence();
             s.reset(true);
             append(s, std::move(FlvFile(0x04).tag(8, 30, kAudio)));
         },
         {{8, 0, 7, 1, {}}, {8, 30, 0, 0, kAudio}}},
        {"an append from inside an append is ignored",
         [&](ByteStream& s, RecordingOwner& owner) {
             owner.onSeek = [&] { append(s, std::move(FlvFile::tagsOnly().tag(8, 777, kAudio))); };
             append(s, firstFile);
         },
         {{8, 0, 0, 0, kAudio}, {8, 5000, 0, 0, kAudio}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOwner owner;
        ByteStream stream(owner);
        c.steps(stream, owner);
        ASSERT_GE(owner.messages.size(), c.tail.size());
        const std::vector<Message> tail(owner.messages.end() - long(c.tail.size()), owner.messages.end());
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(owner.dataEnded, c.dataEnded);
    }
}

} // namespace
} // namespace media
