// The clip actions of a placement: blocks read in both flag widths, the records an event
// queues and on which list, the end of a block at a bad record size, the load and unload
// test of a neutralisation, and the trigger's event masks.
#include "player/display/ClipActions.h"

#include "DisplayTestFixture.h"

#include "net/http/security/SecurityContext.h"
#include "player/display/ActionList.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vello {
namespace {

class ListedPlayer : public CorePlayer {
public:
    explicit ListedPlayer(Gelmo::GC* gc)
        : CorePlayer(gc)
    {
        makeActionLists();
    }
};

// One clip-action record: its events, a KeyPress key code (or -1), its action bytes, and
// a record size to write in place of the true one (or -1).
struct Record {
    uint32_t events;
    int32_t key;
    std::vector<uint8_t> actions;
    int64_t size = -1;
};

// A CLIPACTIONS block in the flag width of `version`.
std::vector<uint8_t> block(int32_t version, const std::vector<Record>& records)
{
    const int width = version < 6 ? 2 : 4;
    std::vector<uint8_t> out{0, 0};
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    uint32_t all = 0;
    for (const Record& record : records)
        all |= record.events;
    put(all, width);
    for (const Record& record : records) {
        put(record.events, width);
        const uint32_t trueSize = uint32_t(record.actions.size() + (record.key >= 0 ? 1 : 0));
        put(record.size >= 0 ? uint32_t(record.size) : trueSize, 4);
        if (record.key >= 0)
            out.push_back(uint8_t(record.key));
        out.insert(out.end(), record.actions.begin(), record.actions.end());
    }
    put(0, width);
    return out;
}

class ClipActionsTest : public test::PlayerDisplayTest<ListedPlayer> {
protected:
    ClipActionsTest()
    {
        movie.swfVersion = 10;
        movie.securityContext = context;
        thread.player = &movie;
    }

    void add(const std::vector<uint8_t>& bytes, int32_t version, int32_t position = 0)
    {
        addClipActionBlock(*thread.clipActions(), bytes.data(), bytes.data() + bytes.size(), position, version,
                           nullptr);
    }
    // The first action byte of each record on `list`, and the list emptied.
    static std::vector<int> taken(ActionList* list)
    {
        std::vector<int> out;
        for (ActionRecord* record = list->head.value(); record; record = record->next.value())
            out.push_back(record->actions[0]);
        list->clear();
        return out;
    }

    test::TestSecurityContexts contexts{player()};
    SecurityContext* const context = contexts.make(kSandboxRemote, 10);
    ScriptPlayer movie;
    ScriptThread thread;
};

TEST_F(ClipActionsTest, EventsQueueTheirRecordsOnTheChosenList)
{
    const std::vector<uint8_t> older = block(6, {{0x2, -1, {0xB1}}, {0x2, -1, {0xB2}, 0x80000000}, {0x2, -1, {0xB3}}});
    const std::vector<uint8_t> newer = block(6, {{0x200, -1, {0xA1}},
                                                 {0x2, -1, {0xA2}},
                                                 {0x20040, 13, {0xA3}},
                                                 {0x10, -1, {0xA4}},
                                                 {0x10, -1, {0xA5}, 100}});
    add(older, 6, 1000);
    add(newer, 6, 2000);
    const ClipActionHolder& holder = *thread.clipActionHolder();
    ASSERT_EQ(holder.head->next, holder.tail) << "newest first";
    EXPECT_EQ(holder.eventMask(), 0x20252u);

    ActionList* const explicitList = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ActionList();
    ActionList* const initList = player().initActions();
    ActionList* const normal = player().actions();
    ActionList* const late = player().deferredActions();
    struct Row {
        const char* name;
        uint32_t event;
        int32_t key;
        bool late;
        bool explicitGiven;
        ActionList* list;
        std::vector<int> queued;
        bool matched;
        int32_t fontMarks;
    };
    // Every walk of the newer block meets its last record's size past the block.
    const Row rows[] = {
        {"Initialize goes to the initialize list though late", 0x200, 0, true, false, initList, {0xA1}, true, 1},
        {"EnterFrame of both blocks, the older ending at its bad size", 0x2, 0, false, false, normal, {0xA2, 0xB1},
         true, 2},
        {"late", 0x2, 0, true, false, late, {0xA2, 0xB1}, true, 2},
        {"an explicit list wins over late", 0x2, 0, true, true, explicitList, {0xA2, 0xB1}, true, 2},
        {"KeyPress of the record's key", 0x20000, 13, false, false, normal, {0xA3}, true, 1},
        {"KeyPress of another key", 0x20000, 65, false, false, normal, {}, false, 1},
        {"KeyDown of any key by the KeyPress record's flags", 0x40, 65, false, false, normal, {0xA3}, true, 1},
        {"a record past its block ends the block after the earlier ones", 0x10, 0, false, false, normal, {0xA4},
         true, 1},
        {"no record of the event", 0x8, 0, false, false, normal, {}, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t marks = player().render().fontsChangedMarks();
        EXPECT_EQ(queueClipActions(player(), holder, row.event, row.key, row.late,
                                   row.explicitGiven ? explicitList : nullptr),
                  row.matched);
        EXPECT_EQ(player().render().fontsChangedMarks() - marks, row.fontMarks);
        if (!row.queued.empty()) {
            ActionRecord* const first = row.list->head.value();
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->thread.value(), &thread);
            EXPECT_EQ(first->securityContext, context);
            EXPECT_EQ(first->length, ActionRecord::kToEndAction);
            // The bytes' place in the movie's whole stream.
            EXPECT_EQ(first->startOffset, 2000 + int32_t(first->actions - newer.data()));
        }
        EXPECT_EQ(taken(row.list), row.queued);
        for (ActionList* each : {initList, normal, late, explicitList})
            EXPECT_TRUE(each->isEmpty());
    }

    // Without its list a record counts as matched and nothing is queued.
    std::unique_ptr<ActionList> kept = std::move(player().m_actionLists[2]);
    EXPECT_TRUE(queueClipActions(player(), holder, 0x10, 0, false, nullptr));
    player().m_actionLists[2] = std::move(kept);
    EXPECT_TRUE(normal->isEmpty());
    delete explicitList;
}

TEST_F(ClipActionsTest, AnOlderMovieReadsSixteenBitFlags)
{
    const std::vector<uint8_t> bytes = block(5, {{0x1, -1, {0xC1}}, {0x10, -1, {0xC2}}});
    add(bytes, 5);
    const ClipActionBlock& only = *thread.clipActionHolder()->head;
    EXPECT_EQ(only.allEvents, 0x11u);
    EXPECT_EQ(only.records, bytes.data() + 4);
    EXPECT_TRUE(queueClipActions(player(), *thread.clipActionHolder(), 0x10, 0, false, nullptr));
    EXPECT_EQ(taken(player().actions()), std::vector<int>{0xC2});
    // Read as 32-bit flags the same bytes are other records.
    ClipActionParser parser{bytes.data() + 4, bytes.data() + bytes.size()};
    EXPECT_EQ(readClipEventFlags(6, parser), 0x10001u);
    EXPECT_EQ(parser.pos, bytes.data() + 8);
}

TEST_F(ClipActionsTest, ABlockNeverReadsPastItsTag)
{
    ClipActionHolder holder;
    const uint8_t bytes[] = {0, 0, 0x10};
    addClipActionBlock(holder, bytes, bytes + sizeof bytes, 0, 6, nullptr);
    EXPECT_EQ(holder.head, nullptr) << "no display object, no block";
    holder.thread = &thread;
    addClipActionBlock(holder, bytes, bytes + sizeof bytes, 0, 6, nullptr);
    ASSERT_NE(holder.head, nullptr);
    EXPECT_EQ(holder.head->allEvents, 0x10u);
    EXPECT_EQ(holder.head->remaining, 0);
    EXPECT_EQ(holder.securityContext, context) << "the context of the display object's movie";
    EXPECT_FALSE(queueClipActions(player(), holder, 0x10, 0, false, nullptr));
    EXPECT_FALSE(hasLoadOrUnloadActionAt(holder, bytes, -1));
}

TEST_F(ClipActionsTest, LoadAndUnloadWorkIsFoundByItsBytes)
{
    const std::vector<uint8_t> bytes =
        block(6, {{0x10, -1, {0xD0}}, {0x1, -1, {0xD1}}, {0x20004, 13, {0xD2}}, {0x2, -1, {0xD3}}});
    add(bytes, 6);
    const ClipActionHolder& holder = *thread.clipActionHolder();
    const uint8_t* const base = bytes.data();
    struct Row {
        const char* name;
        const uint8_t* actions;
        int32_t mode;
        bool found;
    };
    const Row rows[] = {
        {"a Load record", base + 6 + 9 + 8, -1, true},
        {"an Unload record after its key code", base + 6 + 18 + 8 + 1, -1, true},
        {"its key code", base + 6 + 18 + 8, -1, false},
        {"a MouseDown record", base + 6 + 8, -1, false},
        {"an EnterFrame record", base + 6 + 28 + 8, -1, false},
        {"the load method", nullptr, 0, true},
        {"the unload method", nullptr, 2, true},
        {"another method", nullptr, 5, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(hasLoadOrUnloadActionAt(holder, row.actions, row.mode), row.found) << row.name;
}

TEST(ClipEventMasks, LifecycleEventsOnceInteractiveEveryTimeHighBitsNever)
{
    struct Row {
        const char* name;
        uint32_t mask;
        uint32_t event;
        bool triggered;
    };
    const Row rows[] = {
        {"EnterFrame already fired", 0x2, 0x2, true},
        {"EnterFrame not yet", 0x1, 0x2, false},
        {"Construct fired", 0x40000, 0x40000, true},
        {"MouseDown fired every time", 0xFFFFFFFF, 0x10, false},
        {"bit 21 is interactive", 0xFFFFFFFF, 1u << 21, false},
        {"bit 22 never fires", 0, 1u << 22, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(eventAlreadyTriggered(row.mask, row.event), row.triggered) << row.name;

    EXPECT_EQ(eventBitIndex(3), -1);
    EXPECT_EQ(eventBitIndex(0), -1);
    EXPECT_EQ(eventBitIndex(1), 0);
    EXPECT_EQ(eventBitIndex(1u << 21), 21);
    EXPECT_EQ(eventBitIndex(1u << 22), -1);

    uint32_t mask = 0x1;
    addEventBits(mask, 0x30);
    EXPECT_EQ(mask, 0x31u);
    ClipActionBlock older{nullptr, 0, 0x30, 0, 0, 0, 6, nullptr, nullptr};
    ClipActionBlock newer{nullptr, 0, 0x201, 0, 0, 0, 6, nullptr, &older};
    EXPECT_EQ(clipActionEventUnion(&newer), 0x231u);
    EXPECT_EQ(clipActionEventUnion(nullptr), 0u);
}

} // namespace
} // namespace vello
