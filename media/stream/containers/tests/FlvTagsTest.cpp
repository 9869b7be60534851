#include "media/stream/containers/FlvTags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace media {
namespace {

struct Released {
    void operator()(QKMessage* m) const { releaseQKMessage(m); }
};
using MessagePtr = std::unique_ptr<QKMessage, Released>;

MessagePtr message(uint8_t type, std::vector<uint8_t> payload, uint32_t time = 0)
{
    MessagePtr m(newQKMessage(uint32_t(payload.size())));
    m->setType(type);
    m->setDataSize(uint32_t(payload.size()));
    m->setTimestamp(time);
    if (!payload.empty())
        std::memcpy(m->payload(), payload.data(), payload.size());
    return m;
}

TEST(FlvTagsTest, PayloadTestsFollowTheFrameAndCodecBytes)
{
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<uint8_t> payload;
        uint32_t time;
        // key, avc, avc(0), avc(2), avc(-1), command frame, 1 ms marker
        std::vector<bool> answers;
    };
    const Case cases[] = {
        {"AVC key sequence header", 9, {0x17, 0x00, 0, 0, 0, 1}, 0, {1, 1, 1, 0, 1, 0, 0}},
        {"AVC inter NAL units", 9, {0x27, 0x01, 0, 0, 0}, 0, {0, 1, 0, 0, 0, 0, 0}},
        {"AVC end of sequence", 9, {0x17, 0x02}, 0, {1, 1, 0, 1, 1, 0, 0}},
        {"AVC with no packet type byte", 9, {0x17}, 0, {1, 1, 0, 0, 0, 0, 0}},
        {"filtered video key frame", 0x29, {0x12, 0x00}, 0, {1, 0, 0, 0, 0, 0, 0}},
        {"audio whose codec nibble is 7", 8, {0x17, 0x00}, 0, {0, 1, 1, 0, 1, 0, 0}},
        {"command frame", 9, {0x52, 0x00}, 0, {0, 0, 0, 0, 0, 1, 0}},
        {"command frame at 1 ms", 9, {0x52, 0x03}, 1, {0, 0, 0, 0, 0, 1, 1}},
        {"filtered command frame at 1 ms", 0x29, {0x52, 0x03}, 1, {0, 0, 0, 0, 0, 0, 1}},
        {"command frame with no command byte", 9, {0x52}, 1, {0, 0, 0, 0, 0, 0, 1}},
        {"empty video tag", 9, {}, 1, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessagePtr m = message(c.type, c.payload, c.time);
        const std::vector<bool> answers = {isKeyFrame(m.get()),
                                           isAvcMessage(m.get()),
                                           isAvcPacketType(m.get(), 0),
                                           isAvcPacketType(m.get(), 2),
                                           isAvcPacketType(m.get(), -1),
                                           isVideoCommandFrame(m.get()),
                                           isOneMillisecondCommandFrame(m.get())};
        EXPECT_EQ(answers, c.answers);
    }
}

TEST(FlvTagsTest, CommandCodesAndTheNullMessage)
{
    const bool expected[5][3] = {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (uint8_t code = 0; code < 5; ++code) {
        SCOPED_TRACE(int(code));
        const MessagePtr m = message(9, {0x52, code});
        EXPECT_EQ(isSeekStartCommand(m.get()), expected[code][0]);
        EXPECT_EQ(isSeekEndCommand(m.get()), expected[code][1]);
        EXPECT_EQ(isCommand4(m.get()), expected[code][2]);
    }
    EXPECT_FALSE(isKeyFrame(nullptr) || isAvcMessage(nullptr) || isAvcPacketType(nullptr, -1)
                 || isVideoCommandFrame(nullptr) || isSeekStartCommand(nullptr) || isSeekEndCommand(nullptr)
                 || isCommand4(nullptr) || isOneMillisecondCommandFrame(nullptr));
}

TEST(FlvTagsTest, BigEndianIntegersOfOneToFourBytes)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(readBigEndian(bytes, 0), 0u);
    EXPECT_EQ(readBigEndian(bytes, -2), 0u);
    EXPECT_EQ(readBigEndian(bytes, 1), 0x12u);
    EXPECT_EQ(readBigEndian(bytes, 3), 0x123456u);
    EXPECT_EQ(readBigEndian(bytes, 4), 0x12345678u);

    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    writeBigEndian(out, 0xAABBCCDD, 0);
    EXPECT_EQ(out[0], 0xEE);
    writeBigEndian(out + 1, 0x00ABCDEF, 3); // the composition-time patch
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xEE, 0xAB, 0xCD, 0xEF}));
    writeBigEndian(out, 0xAABBCCDD, 4);
    EXPECT_EQ(readBigEndian(out, 4), 0xAABBCCDDu);
}

} // namespace
} // namespace media
