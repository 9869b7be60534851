#include "player/core/CString.h"
#include "player/core/ExternalMemory.h"
#include "player/core/SParser.h"
#include "player/core/SParserBuffer.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Gelmo;

namespace vello {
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

TEST(SParserBuffer, OwnedDataIsReportedAndGivenBackAtTheLastRelease)
{
    struct Case {
        const char* name;
        int32_t length;
        bool owned;
        bool withCollector;
        int64_t heldWhileAlive;
        int removals;
    };
    const std::vector<Case> cases = {
        {"owned with a collector", 64, true, true, 64, 1},
        {"owned and unbounded reports nothing held", SParserBuffer::kUnbounded, true, true, 0, 1},
        {"owned without a collector", 64, true, false, 0, 0},
        {"borrowed data is neither freed nor reported", 64, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        CountingCollector collector;
        uint8_t* data = c.owned ? ownedBlock(64) : nullptr;
        static const uint8_t borrowed[64] = {};
        SParserBuffer* record = SParserBuffer::create(c.owned ? data : borrowed, c.length, 64, c.owned,
                                                      c.withCollector ? &collector : nullptr);
        EXPECT_EQ(collector.m_held, c.heldWhileAlive) << c.name;
        record->retain();
        record->release();
        EXPECT_EQ(collector.m_removals, 0) << c.name << ": a held record stays";
        record->release();
        EXPECT_EQ(collector.m_held, 0) << c.name;
        EXPECT_EQ(collector.m_removals, c.removals) << c.name;
    }
}

TEST(SParserBuffer, CollectorAccountMovesTheCollectorsOutsideMemoryFigure)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    ASSERT_TRUE(Gelmo::GCHeap::create({}));
    {
        Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
        CollectorMemoryAccount account(&gc);
        const size_t before = gc.externalMemory();
        SParserBuffer* record = SParserBuffer::create(ownedBlock(4096), 4096, 4096, true, &account);
        EXPECT_EQ(gc.externalMemory(), before + 4096);
        record->retain();
        record->release();
        EXPECT_EQ(gc.externalMemory(), before + 4096);
        record->release();
        EXPECT_EQ(gc.externalMemory(), before);

        SParserBuffer* unbounded = SParserBuffer::create(ownedBlock(16), SParserBuffer::kUnbounded, 16, true, &account);
        EXPECT_EQ(gc.externalMemory(), before) << "an unbounded range counts as 0";
        unbounded->release();
        EXPECT_EQ(gc.externalMemory(), before);
    }
    Gelmo::GCHeap::destroy();
}

TEST(SParser, ReattachReleasesTheOldRecordAndKeepsItsCollector)
{
    CountingCollector collector;
    const uint8_t other[4] = {1, 2, 3, 4};
    SParser timeline;
    timeline.attach(other, 0, 4, sizeof other);
    timeline.buffer()->collector = &collector;
    timeline.attach(other, 1, 4, sizeof other);
    EXPECT_EQ(timeline.buffer()->collector, &collector);
    EXPECT_EQ(timeline.buffer()->references, 1);
    EXPECT_EQ(timeline.getByte(), 2);
    EXPECT_EQ(collector.m_removals, 0) << "borrowed bytes are not reported";
}

TEST(SParser, AttachWithANegativeLengthIsUnbounded)
{
    const uint8_t data[3] = {7, 8, 9};
    SParser parser;
    parser.attach(data, 1, -1, sizeof data);
    EXPECT_TRUE(parser.buffer()->isUnbounded());
    EXPECT_EQ(parser.tagEnd(), SParser::kUnboundedTagEnd);
    EXPECT_EQ(parser.getByte(), 8);

    parser.attach(data, 0, 3, sizeof data);
    EXPECT_EQ(parser.tagEnd(), 3);
}

TEST(FreeCString, AcceptsNullAndFreesHeapText)
{
    freeCString(nullptr);
    char* text = static_cast<char*>(systemAlloc(6));
    std::memcpy(text, "tarmo", 6);
    freeCString(text); // the sanitizer build reports a leak or a bad free
}

} // namespace
} // namespace vello
