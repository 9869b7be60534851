// The message record and the chunk-stream record: header layouts, copies, growth and
// the media kinds.
#include "net/rtmp/RtmpChunkStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace vello;
using media::newQKMessage;
using media::releaseQKMessage;

TEST(QKMessageRecord, TimestampSplitsIntoTheFieldAndItsExtension)
{
    QKMessage* message = newQKMessage(0);
    message->setTimestamp(0x1234'5678);
    EXPECT_EQ(message->header()[4], 0x34);
    EXPECT_EQ(message->header()[5], 0x56);
    EXPECT_EQ(message->header()[6], 0x78);
    EXPECT_EQ(message->header()[7], 0x12);
    EXPECT_EQ(message->timestamp(), 0x1234'5678u);
    EXPECT_EQ(message->option1(), -1);
    EXPECT_EQ(message->option2(), -1);
    EXPECT_EQ(message->link1(), nullptr);
    EXPECT_EQ(message->link2(), nullptr);
    EXPECT_EQ(message->flags(), 0);
    releaseQKMessage(message);
    releaseQKMessage(nullptr);
}

TEST(QKMessageRecord, MediaKinds)
{
    const std::vector<std::pair<uint8_t, int>> cases = {{9, 1}, {41, 1}, {8, 0}, {40, 0}, {23, 3}, {18, 2}, {20, 2}, {0, 2}};
    for (const auto& [type, kind] : cases) {
        QKMessage message(0);
        message.setType(type);
        EXPECT_EQ(message.mediaKind(), kind) << int(type);
    }
}

TEST(QKMessageRecord, CopyToCopiesTheWholeCapacityAndTheHeaderOnly)
{
    QKMessage* source = newQKMessage(100);
    for (int i = 0; i < 100; ++i)
        source->payload()[i] = uint8_t(i + 1);
    source->reserve(10);
    source->setType(9);
    source->setTimestamp(77);
    source->setStreamId(5);
    source->setOption1(3);
    QKMessage* copy = source->copyTo(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->capacity(), 100u);
    EXPECT_EQ(std::memcmp(copy->payload(), source->payload(), 100), 0);
    EXPECT_EQ(copy->header(), source->header());
    EXPECT_EQ(copy->option1(), -1);
    EXPECT_EQ(copy->payload()[100], 0) << "guard";

    QKMessage* small = newQKMessage(4);
    small->setOption2(8);
    small->setFlags(3);
    EXPECT_EQ(source->copyTo(small), small);
    EXPECT_EQ(small->capacity(), 100u);
    EXPECT_EQ(std::memcmp(small->payload(), source->payload(), 100), 0);
    EXPECT_EQ(small->option2(), 8);
    EXPECT_EQ(small->flags(), 3);
    releaseQKMessage(small);
    releaseQKMessage(copy);
    releaseQKMessage(source);
}

TEST(QKMessageRecord, ReserveAppendAndResize)
{
    QKMessage* message = newQKMessage(10);
    ASSERT_TRUE(message->reserve(5));
    EXPECT_EQ(message->capacity(), 10u);
    EXPECT_EQ(message->dataSize(), 5u);
    std::vector<uint8_t> bytes(20, 0xAB);
    ASSERT_TRUE(message->append(bytes.data(), 20));
    EXPECT_EQ(message->capacity(), 25u);
    EXPECT_EQ(message->dataSize(), 25u);
    EXPECT_EQ(message->payload()[24], 0xAB);
    EXPECT_EQ(message->payload()[25], 0) << "guard";
    releaseQKMessage(message);

    QKMessage shrinking(10);
    shrinking.reserve(10);
    ASSERT_TRUE(shrinking.resize(4));
    EXPECT_EQ(shrinking.capacity(), 4u);
    EXPECT_EQ(shrinking.dataSize(), 10u) << "the data size is the caller's";
}

TEST(RtmpChunkStreamRecord, StoredHeaderTimestampsAndFields)
{
    RtmpChunkStream stream;
    EXPECT_EQ(stream.m_weight, 1u);
    stream.setHeaderTimestamp(0xFF'FFFE);
    EXPECT_EQ(std::vector<uint8_t>(stream.storedHeader(), stream.storedHeader() + 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(std::vector<uint8_t>(stream.storedHeader() + 11, stream.storedHeader() + 15), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_FALSE(stream.hasExtendedTimestamp());
    stream.setHeaderTimestamp(0xFF'FFFF);
    EXPECT_EQ(std::vector<uint8_t>(stream.storedHeader(), stream.storedHeader() + 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(stream.storedHeader() + 11, stream.storedHeader() + 15),
              (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(stream.hasExtendedTimestamp());
    EXPECT_EQ(stream.timestampValue(), 0xFF'FFFFu);

    stream.setMessageLength(0x010203);
    stream.setMessageType(0x90);
    stream.setHeaderStreamId(0x0A0B0C0D);
    EXPECT_EQ(stream.messageLength(), 0x010203u);
    EXPECT_EQ(stream.messageType(), int8_t(0x90));
    EXPECT_EQ(stream.headerStreamId(), 0x0A0B0C0Du);
    EXPECT_EQ(stream.storedHeader()[7], 0x0D) << "little-endian";
}

TEST(RtmpChunkStreamRecord, AnEmptyPullMarksTheRecordIdle)
{
    RtmpChunkStream stream;
    int calls = 0;
    stream.setPull(
        [](void* argument, void*, int32_t* streamId, int32_t* timestamp) -> QKMessage* {
            *streamId = 4;
            *timestamp = 9;
            return ++*static_cast<int*>(argument) == 1 ? newQKMessage(1) : nullptr;
        },
        &calls);
    QKMessage* message = stream.pull();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(stream.m_messageStreamId, 4);
    EXPECT_EQ(stream.m_messageTimestamp, 9);
    EXPECT_FALSE(stream.isIdle());
    releaseQKMessage(message);
    EXPECT_EQ(stream.pull(), nullptr);
    EXPECT_TRUE(stream.isIdle());
    stream.clearIdle();
    EXPECT_FALSE(stream.isIdle());
}

} // namespace
