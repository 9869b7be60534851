#include "player/core/CString.h"
#include "player/core/SParser.h"
#include "player/core/SParserBuffer.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace player {
namespace {

class CountingCollector : public ExternalMemoryAccount {
public:
    void addExternalMemory(size_t bytes) override { m_held += static_cast<int64_t>(bytes); }
    void removeExternalMemory(size_t bytes) override
    {
        m_held -= static_cast<int64_t>(bytes);
        ++m_removals;
    }
    int64_t m_held = 0;
    int m_removals = 0;
};

uint8_t* ownedBlock(size_t size)
{
    return static_cast<uint8_t*>(systemAlloc(size, Gelmo::AllocFlags::Zero));
}

TEST(SParserBuffer, LastReleaseFreesOwnedDataAndGivesItsLengthBack)
{
    struct Case {
        const char* name;
        int32_t length;
        bool owned;
        bool withCollector;
        int64_t heldAfter;
        int removals;
    };
    const std::vector<Case> cases = {
        {"owned with a collector", 64, true, true, 0, 1},
        {"owned and unbounded reports nothing held", SParserBuffer::kUnbounded, true, true, 64, 1},
        {"owned without a collector", 64, true, false, 64, 0},
        {"borrowed data is neither freed nor reported", 64, false, true, 64, 0},
    };
    for (const auto& c : cases) {
        CountingCollector collector;
        collector.addExternalMemory(64);
        uint8_t* data = c.owned ? ownedBlock(64) : nullptr;
        static const uint8_t borrowed[64] = {};
        SParserBuffer* record = SParserBuffer::create(c.owned ? data : borrowed, c.length, c.owned,
                                                      c.withCollector ? &collector : nullptr);
        record->retain();
        record->release();
        EXPECT_EQ(collector.m_removals, 0) << c.name << ": a held record stays";
        record->release();
        EXPECT_EQ(collector.m_held, c.heldAfter) << c.name;
        EXPECT_EQ(collector.m_removals, c.removals) << c.name;
    }
}

TEST(SParser, ReattachReleasesTheOldRecordAndKeepsItsCollector)
{
    CountingCollector collector;
    const uint8_t other[4] = {1, 2, 3, 4};
    SParser timeline;
    timeline.attach(other, 0, 4);
    timeline.buffer()->collector = &collector;
    timeline.attach(other, 1, 4);
    EXPECT_EQ(timeline.buffer()->collector, &collector);
    EXPECT_EQ(timeline.buffer()->references, 1);
    EXPECT_EQ(timeline.getByte(), 2);
    EXPECT_EQ(collector.m_removals, 0) << "borrowed bytes are not reported";
}

TEST(SParser, AttachWithANegativeLengthIsUnbounded)
{
    const uint8_t data[3] = {7, 8, 9};
    SParser parser;
    parser.attach(data, 1, -1);
    EXPECT_TRUE(parser.buffer()->isUnbounded());
    EXPECT_EQ(parser.tagEnd(), SParser::kUnboundedTagEnd);
    EXPECT_EQ(parser.getByte(), 8);

    parser.attach(data, 0, 3);
    EXPECT_EQ(parser.tagEnd(), 3);
}

TEST(SParser, ByteReadsStopAtTheEndOfTheRange)
{
    const uint8_t data[2] = {0x11, 0x22};
    SParser parser;
    parser.attach(data, 1, 2);
    EXPECT_EQ(parser.getByte(), 0x22);
    EXPECT_FALSE(parser.readPastEnd());
    EXPECT_EQ(parser.getByte(), 0);
    EXPECT_TRUE(parser.readPastEnd());
    EXPECT_EQ(parser.pos(), 2);

    SParser negative;
    negative.attach(data, -1, 2);
    EXPECT_EQ(negative.getByte(), 0);
    EXPECT_TRUE(negative.readPastEnd());

    SParser detached;
    EXPECT_EQ(detached.getByte(), 0);
    EXPECT_TRUE(detached.readPastEnd());
}

TEST(FreeCString, AcceptsNullAndFreesHeapText)
{
    freeCString(nullptr);
    char* text = static_cast<char*>(systemAlloc(6));
    std::memcpy(text, "tarmo", 6);
    freeCString(text); // the sanitizer build reports a leak or a bad free
}

} // namespace
} // namespace player
