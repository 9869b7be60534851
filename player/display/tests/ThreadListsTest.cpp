// The lists the frame loop walks and the safety of walks while elements go.
#include "DisplayTestFixture.h"

#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"
#include "player/display/ThreadLists.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vello {
namespace {

class ThreadListsTest : public test::DisplayTest {};

std::vector<ScriptThread*> walkAll(NewScriptThreadList& list)
{
    std::vector<ScriptThread*> out;
    NewScriptThreadList::Iterator iterator(list);
    while (ScriptThread* thread = static_cast<ScriptThread*>(iterator.next()))
        out.push_back(thread);
    iterator.done();
    return out;
}

TEST_F(ThreadListsTest, NewTimelinesCompactOnlyWhenNoWalkIsRegistered)
{
    struct Row {
        const char* name;
        int removed;
        bool compacted;
    };
    const Row rows[] = {
        {"10 slots, 3 holes", 3, true},
        {"10 slots, 2 holes", 2, false},
    };
    for (const Row& row : rows) {
        std::array<ScriptThread, 10> threads;
        NewScriptThreadList list;
        for (ScriptThread& thread : threads)
            list.add(&thread);
        EXPECT_EQ(threads[0].newThreadSlot, 1u) << "slot 0 is never used";
        NewScriptThreadList::Iterator iterator(list);
        for (int i = 0; i < row.removed; ++i)
            list.remove(&threads[size_t(i) * 3]);
        list.compact();
        EXPECT_EQ(list.length(), 11u) << row.name << ": a registered walk keeps the slots";
        EXPECT_EQ(list.count(), 10u - row.removed) << row.name;
        iterator.done();
        EXPECT_EQ(list.length(), row.compacted ? 11u - row.removed : 11u) << row.name;
        std::vector<ScriptThread*> expected;
        for (size_t i = threads.size(); i-- > 0;) {
            if (i % 3 != 0 || int(i / 3) >= row.removed)
                expected.push_back(&threads[i]);
        }
        EXPECT_EQ(walkAll(list), expected) << row.name << ": newest first";
        for (ScriptThread* thread : expected)
            list.remove(thread);
        EXPECT_EQ(list.count(), 0u) << row.name << ": the slots stayed true after compaction";
    }
}

TEST_F(ThreadListsTest, TheFirstTimelineIsRemovedAndNeverVisitedAfter)
{
    NewScriptThreadList list;
    ScriptThread first;
    ScriptThread second;
    list.add(&first);
    list.add(&second);
    NewScriptThreadList::Iterator iterator(list);
    EXPECT_EQ(iterator.next(), &second);
    list.remove(&first);
    EXPECT_EQ(first.newThreadSlot, 0u);
    EXPECT_EQ(iterator.next(), nullptr);
    EXPECT_EQ(iterator.next(), nullptr) << "an exhausted walk keeps answering null";
    iterator.done();
    list.remove(&first);
    EXPECT_EQ(list.count(), 1u) << "removing an unlisted timeline does nothing";

    ScriptThread stranger;
    stranger.newThreadSlot = 1;
    list.remove(&stranger);
    EXPECT_EQ(list.count(), 1u) << "a slot number naming another timeline's slot";

    list.clear();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(second.newThreadSlot, 0u);
    EXPECT_EQ(list.capacity(), 128u);
}

TEST_F(ThreadListsTest, TheNewTimelineSlotsGrowByHalfFrom128)
{
    std::vector<ScriptThread> threads(128);
    NewScriptThreadList list;
    EXPECT_EQ(list.capacity(), 128u);
    for (ScriptThread& thread : threads)
        list.add(&thread);
    EXPECT_EQ(list.capacity(), 192u);
    EXPECT_EQ(walkAll(list).size(), 128u);
}

TEST_F(ThreadListsTest, ATimelineListWalkStepsPastARemovedElement)
{
    ScriptThread a, b, c;
    ScriptThreadList list;
    for (ScriptThread* thread : {&a, &b, &c})
        list.add(thread);
    ScriptThreadList::Iterator iterator(list);
    ScriptThreadList::Iterator other(list);
    EXPECT_EQ(iterator.next(), &c) << "newest first";
    list.remove(&b);
    EXPECT_EQ(iterator.next(), &a) << "the removed element's successor";
    EXPECT_EQ(other.next(), &c);
    EXPECT_EQ(other.next(), &a);
    EXPECT_EQ(iterator.next(), nullptr);
    EXPECT_EQ(iterator.next(), nullptr);
    iterator.done();
    other.done();
    list.remove(&b);
    list.remove(&a);
    list.remove(&c);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(ThreadListsTest, ChangingTheDisplayListsEndsEveryWalk)
{
    auto* manager = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        DisplayListManager(gc());
    DisplayList* const first = DisplayList::create(nullptr, gc());
    DisplayList* const second = DisplayList::create(nullptr, gc());
    DisplayList* const third = DisplayList::create(nullptr, gc());
    manager->add(first);
    manager->add(second);
    {
        DisplayListManager::Cursor outer(*manager);
        EXPECT_EQ(outer.next(), second);
        {
            // A walk started inside another leaves the outer one where it was.
            DisplayListManager::Cursor inner(*manager);
            EXPECT_EQ(inner.next(), second);
            EXPECT_EQ(inner.next(), first);
            EXPECT_EQ(inner.next(), nullptr);
        }
        EXPECT_EQ(outer.next(), first);
    }
    {
        DisplayListManager::Cursor walk(*manager);
        manager->add(third);
        EXPECT_EQ(walk.next(), nullptr) << "adding ends the walk";
        EXPECT_EQ(walk.next(), nullptr);
    }
    {
        DisplayListManager::Cursor walk(*manager);
        manager->remove(second);
        EXPECT_EQ(walk.next(), nullptr) << "removing ends the walk";
    }
    manager->remove(third);
    std::vector<DisplayList*> left;
    DisplayListManager::Cursor walk(*manager);
    while (DisplayList* list = walk.next())
        left.push_back(list);
    EXPECT_EQ(left, std::vector<DisplayList*>{first});
    manager->remove(third);
    delete manager;
}

} // namespace
} // namespace vello
