// The mailbox's listener table and message slot over a segment in memory, with a clock
// the test sets.
#include "net/localconnection/LcdAccessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vello;

namespace {

class MemoryAccessor final : public CoreLcdAccessor {
public:
    MemoryAccessor() : m_segment(LcdLayout::kSegmentSize, 0xAB) { attach(m_segment.data(), true); }
    int lock() override { return 1; }
    void unlock() override {}
    uint32_t currentTick() override { return tick; }
    uint32_t staleTickLimit() override { return 300; }

    uint32_t word(size_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, m_segment.data() + offset, sizeof value);
        return value;
    }
    const uint8_t* table() const { return m_segment.data() + LcdLayout::kTable; }
    std::vector<uint8_t>& segment() { return m_segment; }

    uint32_t tick = 1000;

private:
    std::vector<uint8_t> m_segment;
};

// An AMF0 string: the target name at the head of a body, followed by some payload.
std::vector<uint8_t> bodyFor(const std::string& target)
{
    std::string body = {'\x02', char(target.size() >> 8), char(target.size())};
    body += target;
    body += std::string("\x02\x00\x01m", 4);
    return std::vector<uint8_t>(body.begin(), body.end());
}

void writeTable(MemoryAccessor& accessor, const std::vector<std::string>& strings)
{
    uint8_t* at = accessor.segment().data() + LcdLayout::kTable;
    for (const std::string& s : strings) {
        std::memcpy(at, s.c_str(), s.size() + 1);
        at += s.size() + 1;
    }
    *at = 0;
}

} // namespace

TEST(LcdAccessor, FreshSegmentHasItsWordsAndAnEmptyTable)
{
    MemoryAccessor accessor;
    EXPECT_TRUE(accessor.isValid());
    EXPECT_EQ(accessor.word(LcdLayout::kMarker), 1u);
    EXPECT_EQ(accessor.word(LcdLayout::kSecondWord), 1u);
    EXPECT_EQ(accessor.word(LcdLayout::kTimeStamp), 0u);
    EXPECT_EQ(accessor.word(LcdLayout::kLength), 0u);
    EXPECT_EQ(accessor.table()[0], 0);
    EXPECT_EQ(LcdLayout::kTable, 40976u);

    accessor.segment()[0] = 2;
    EXPECT_FALSE(accessor.isValid());
}

TEST(LcdAccessor, AddedEntryIsNameVersionAndSandboxStrings)
{
    MemoryAccessor accessor;
    ASSERT_TRUE(accessor.addListener("x", 0, 0, '3'));
    const uint8_t expected[] = {'x', 0, ':', ':', '3', 0, ':', ':', '1', 0, 0};
    EXPECT_EQ(std::memcmp(accessor.table(), expected, sizeof expected), 0);
    EXPECT_EQ(accessor.getListenerVersion("x", 0), 3);
}

TEST(LcdAccessor, LocalWithFileAndNetworkContentKeepApartNameSpaces)
{
    MemoryAccessor accessor;
    ASSERT_TRUE(accessor.addListener("x", 0, 0, '3'));      // a remote listener
    EXPECT_FALSE(accessor.addListener("x", 0, 0, '3'));     // a remote caller sees it
    EXPECT_FALSE(accessor.addListener("x", 2, 2, '3'));     // so does local-with-network
    EXPECT_EQ(accessor.getListenerVersion("x", 1), 0);      // local-with-file does not
    ASSERT_TRUE(accessor.addListener("x", 1, 1, '3'));
    EXPECT_EQ(accessor.getListenerVersion("x", 1), 3);
    EXPECT_FALSE(accessor.addListener("x", 0, 0, '3'));

    // A trusted caller sees both and removes both.
    EXPECT_EQ(accessor.getListenerVersion("x", 3), 3);
    EXPECT_TRUE(accessor.removeListener("x", 3));
    EXPECT_TRUE(accessor.removeListener("x", 3));
    EXPECT_FALSE(accessor.removeListener("x", 3));
    EXPECT_EQ(accessor.table()[0], 0);
}

TEST(LcdAccessor, VisibilityOfEverySandboxPair)
{
    // caller type, listener type, hidden
    const struct { int caller; int listener; bool hidden; } cases[] = {
        {1, 0, true}, {1, 2, true}, {1, 1, false}, {1, 3, false}, {1, 5, false},
        {0, 1, true}, {2, 1, true}, {0, 2, false}, {2, 0, false}, {0, 4, false},
        {3, 0, false}, {3, 1, false}, {4, 1, false}, {5, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lcdEntryInvisible(c.caller, char('1' + c.listener)), c.hidden)
            << "caller " << c.caller << " listener " << c.listener;
    }
}

TEST(LcdAccessor, NamesAreComparedWithoutCase)
{
    MemoryAccessor accessor;
    ASSERT_TRUE(accessor.addListener("Name", 0, 0, '3'));
    EXPECT_EQ(accessor.getListenerVersion("name", 0), 3);
    EXPECT_FALSE(accessor.addListener("NAME", 0, 0, '3'));
    EXPECT_TRUE(accessor.removeListener("nAmE", 0));
}

TEST(LcdAccessor, BareAndPartialEntriesAreSeenByEveryCaller)
{
    MemoryAccessor accessor;
    writeTable(accessor, {"bare", "half", "::2", "tail", "::3", "::1"});
    for (int caller = 0; caller <= 5; ++caller) {
        EXPECT_EQ(accessor.getListenerVersion("bare", caller), 1) << caller;
        EXPECT_EQ(accessor.getListenerVersion("half", caller), 2) << caller;
    }
    EXPECT_EQ(accessor.getListenerVersion("tail", 1), 0);

    // Removing the partial entry takes its one suffix string and keeps the next entry.
    EXPECT_TRUE(accessor.removeListener("half", 0));
    EXPECT_EQ(accessor.getListenerVersion("tail", 0), 3);
    const std::vector<const char*> names = accessor.listListeners(nullptr, nullptr);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0], "bare");
    EXPECT_STREQ(names[1], "tail");
    EXPECT_EQ(accessor.listListeners("T", "L").size(), 1u);
}

TEST(LcdAccessor, PostIntoABusySlotChangesNothing)
{
    MemoryAccessor accessor;
    ASSERT_TRUE(accessor.addListener("rx", 0, 0, '3'));
    const std::vector<uint8_t> first = bodyFor("rx");
    ASSERT_EQ(accessor.postMessage(first.data(), first.size(), 8, 3, 0), LcdPostResult::Status);
    const std::vector<uint8_t> before = accessor.segment();

    accessor.tick += 5;
    const std::vector<uint8_t> second = bodyFor("other");
    EXPECT_EQ(accessor.postMessage(second.data(), second.size(), 8, 3, 0), LcdPostResult::Busy);
    EXPECT_EQ(accessor.segment(), before);

    const uint8_t* body = nullptr;
    size_t length = 0;
    ASSERT_TRUE(accessor.peekMessage(body, length));
    EXPECT_EQ(std::vector<uint8_t>(body, body + length), first);
    char target[16];
    ASSERT_TRUE(accessor.getMessageTarget(target, sizeof target));
    EXPECT_STREQ(target, "rx");
}

TEST(LcdAccessor, PostResultsBySenderVersionAndListener)
{
    // target, sender SWF version, expected listener version, result, message left in the slot
    const struct {
        const char* target;
        int swfVersion;
        int expectedVersion;
        LcdPostResult result;
        bool kept;
    } cases[] = {
        {"nobody", 10, 3, LcdPostResult::Error, false},
        {"rx", 8, 2, LcdPostResult::Status, true},
        {"rx", 10, 3, LcdPostResult::Status, true},
        {"rx", 10, 2, LcdPostResult::Error, true},
        {"rx", 11, 2, LcdPostResult::Error, false},
        {"rx", 11, 3, LcdPostResult::Status, true},
    };
    for (const auto& c : cases) {
        MemoryAccessor accessor;
        ASSERT_TRUE(accessor.addListener("rx", 0, 0, '3'));
        const std::vector<uint8_t> body = bodyFor(c.target);
        EXPECT_EQ(accessor.postMessage(body.data(), body.size(), c.swfVersion, c.expectedVersion, 0), c.result)
            << c.target << " swf " << c.swfVersion;
        EXPECT_EQ(accessor.word(LcdLayout::kLength) != 0, c.kept) << c.target << " swf " << c.swfVersion;
        if (c.kept) {
            EXPECT_EQ(accessor.word(LcdLayout::kTimeStamp), accessor.tick);
        }
    }
}

TEST(LcdAccessor, MessageGoesStaleAfterThreeHundredTicksWithItsTargetsEntries)
{
    MemoryAccessor accessor;
    ASSERT_TRUE(accessor.addListener("rx", 0, 0, '3'));
    ASSERT_TRUE(accessor.addListener("rx", 1, 1, '3'));
    ASSERT_TRUE(accessor.addListener("keep", 0, 0, '3'));
    const std::vector<uint8_t> body = bodyFor("RX");
    ASSERT_EQ(accessor.postMessage(body.data(), body.size(), 10, 3, 0), LcdPostResult::Status);

    accessor.tick += 300;
    EXPECT_FALSE(accessor.expireStaleMessage());
    EXPECT_NE(accessor.word(LcdLayout::kLength), 0u);
    accessor.tick += 1;
    EXPECT_TRUE(accessor.expireStaleMessage());
    EXPECT_EQ(accessor.word(LcdLayout::kLength), 0u);
    EXPECT_EQ(accessor.getListenerVersion("rx", 3), 0);
    EXPECT_EQ(accessor.getListenerVersion("keep", 3), 3);
    EXPECT_FALSE(accessor.expireStaleMessage());
}

TEST(LcdAccessor, ForeignContentsStayInsideTheSegment)
{
    // A length beyond the body: no target, no body, until it goes stale and is cleared.
    MemoryAccessor accessor;
    const uint32_t tooLong = 40961;
    std::memcpy(accessor.segment().data() + LcdLayout::kLength, &tooLong, sizeof tooLong);
    std::memcpy(accessor.segment().data() + LcdLayout::kTimeStamp, &accessor.tick, sizeof accessor.tick);
    char target[64];
    EXPECT_FALSE(accessor.getMessageTarget(target, sizeof target));
    const uint8_t* body = nullptr;
    size_t length = 0;
    EXPECT_FALSE(accessor.peekMessage(body, length));
    const std::vector<uint8_t> mine = bodyFor("rx");
    EXPECT_EQ(accessor.postMessage(mine.data(), mine.size(), 10, 3, 0), LcdPostResult::Busy);
    accessor.tick += 301;
    EXPECT_TRUE(accessor.expireStaleMessage());
    EXPECT_EQ(accessor.word(LcdLayout::kLength), 0u);

    // A table without its closing zero ends at the segment's end; adding then fails.
    std::memset(accessor.segment().data() + LcdLayout::kTable, 'a', LcdLayout::kTableSize);
    EXPECT_EQ(accessor.getListenerVersion("a", 0), 0);
    EXPECT_FALSE(accessor.addListener("b", 0, 0, '3'));
    EXPECT_TRUE(accessor.listListeners(nullptr, nullptr).empty());
}

TEST(LcdAccessor, FullTableRefusesAnEntryThatDoesNotFit)
{
    MemoryAccessor accessor;
    // One long name that leaves exactly room for an entry of a one-letter name.
    const std::string filler(LcdLayout::kTableSize - 20, 'f');
    ASSERT_TRUE(accessor.addListener(filler.c_str(), 0, 0, '3'));
    EXPECT_TRUE(accessor.addListener("a", 0, 0, '3'));
    EXPECT_FALSE(accessor.addListener("b", 0, 0, '3'));
    EXPECT_EQ(accessor.getListenerVersion("a", 0), 3);
}

TEST(LcdMailboxNames, SharedAndPerUserKeysAndSemaphores)
{
    EXPECT_EQ(lcdSharedMailbox().key, int32_t(0x77385C17));
    EXPECT_EQ(lcdSharedMailbox().semaphore, "BrakemoorSemaphoreDig");
    EXPECT_EQ(lcdPerUserMailbox(0).semaphore, "1");
    EXPECT_EQ(lcdPerUserMailbox(0).key, 1);
    EXPECT_EQ(lcdPerUserMailbox(4000000000u).semaphore, "4000000000");
    // Values worked out apart from the code.
    EXPECT_EQ(lcdUserHash(0), 3071522579u);
    EXPECT_EQ(lcdUserHash(1000), 3418588408u);
    EXPECT_EQ(lcdUserHash(501), 59918130u);
}
